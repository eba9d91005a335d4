/*
 * Writes JSON text into a growable buffer that is either flushed to a QIODevice or left in the
 * caller's QByteArray, copying QJsonDocument's indented layout for numbers, strings and nesting.
 * Each write reserves room for the most a token can take, writes straight into it with the static
 * helpers and commits the end pointer; makeRoom flushes or grows the buffer when a reserve falls
 * short. m_hasMembers is a stack with one entry per open container, recording whether that
 * container already holds an item. That entry decides the leading comma, and the stack's size
 * decides the indentation, or the compact form beyond indentedLevels. m_afterKey lets the value
 * after a key skip the member prefix.
 */
#include "model/JsonIndentedWriter.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Quillmark {

namespace {

// A device is handed the text in chunks of about this size.
constexpr qsizetype flushThreshold = 1 << 20;
// A writer into memory starts with at least this much room and doubles it.
constexpr qsizetype initialMemoryRoom = 1 << 16;
// Doubles that are whole numbers up to 2^53 are written as integers.
constexpr double largestExactInteger = 9007199254740992.0;
// The most a number takes: the shortest digits of a double with sign,
// point and exponent, or an integer up to 2^53.
constexpr qsizetype numberRoom = 32;
// The blanks of the deepest indentation.
constexpr int indentWidth = 4;
// One run of blanks as long as the deepest indentation (16 levels of 4, so 64). Callers copy all
// of it and keep only the prefix they need: at depth 3, twelve blanks count.
const std::array<char, JsonIndentedWriter::indentedLevels * indentWidth> blanks = [] {
    std::array<char, JsonIndentedWriter::indentedLevels * indentWidth> spaces{};
    spaces.fill(' ');
    return spaces;
}();

char hexDigit(unsigned value)
{
    // Callers mask the value to 0..15, so 10 to 15 become the lower-case letters a to f.
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// Always six bytes: a backslash, u and four hex digits, highest nibble first.
char *writeEscapedUnit(char *out, char16_t unit)
{
    *out++ = '\\';
    *out++ = 'u';
    *out++ = hexDigit((unit >> 12) & 0xf);
    *out++ = hexDigit((unit >> 8) & 0xf);
    *out++ = hexDigit((unit >> 4) & 0xf);
    *out++ = hexDigit(unit & 0xf);
    return out;
}

char *writeAscii(char *out, char16_t unit)
{
    char escaped = 0;
    switch (unit) {
    case u'"': escaped = '"'; break;
    case u'\\': escaped = '\\'; break;
    case u'\b': escaped = 'b'; break;
    case u'\f': escaped = 'f'; break;
    case u'\n': escaped = 'n'; break;
    case u'\r': escaped = 'r'; break;
    case u'\t': escaped = 't'; break;
    default: break;
    }
    if (escaped) {
        *out++ = '\\';
        *out++ = escaped;
        return out;
    }
    // Control characters without a short escape take the six-byte form, so 0x01 becomes a
    // backslash, u0001.
    if (unit < 0x20)
        return writeEscapedUnit(out, unit);
    *out++ = char(unit);
    return out;
}

char *writeUtf8(char *out, char32_t code)
{
    // Only code points from 0x80 up arrive here, so there is a lead byte and one to three
    // continuation bytes: U+00E9 gives 0xC3 0xA9, U+20AC three bytes, and anything above 0xFFFF
    // four.
    if (code < 0x800) {
        *out++ = char(0xc0 | (code >> 6));
    } else if (code < 0x10000) {
        *out++ = char(0xe0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3f));
    } else {
        *out++ = char(0xf0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3f));
        *out++ = char(0x80 | ((code >> 6) & 0x3f));
    }
    *out++ = char(0x80 | (code & 0x3f));
    return out;
}

// Whether the unit goes out as it is: printable ASCII but the quote and the
// backslash.
bool plainAscii(char16_t unit)
{
    return unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\';
}

} // namespace

JsonIndentedWriter::JsonIndentedWriter(QIODevice *device) : m_device(device), m_buffer(&m_own)
{
    // The buffer holds the flush threshold plus some slack, so a reserve made near the threshold
    // usually fits without growing.
    m_own.resize(flushThreshold + 4096);
    m_data = m_own.data();
    m_room = m_own.size();
}

JsonIndentedWriter::JsonIndentedWriter(QByteArray &text) : m_device(nullptr), m_buffer(&text)
{
    // The caller's existing capacity, or at least 64 KiB, becomes room, and writing starts at its
    // first byte; finish() cuts the array back to what was written.
    text.resize(std::max(text.capacity(), initialMemoryRoom));
    m_data = text.data();
    m_room = text.size();
}

char *JsonIndentedWriter::makeRoom(qsizetype bytes)
{
    // For a device, buffered text is written out first, so the buffer grows only when a single
    // reserve is larger than all of its room.
    if (m_device && m_used > 0)
        finish();
    if (m_room - m_used < bytes) {
        // Shrinking to m_used first means the grow copies only written bytes. With 65536 bytes of
        // room, 65000 used and a 2000-byte reserve, the new size is max(131072, 67000) = 131072.
        m_buffer->resize(m_used);
        m_buffer->resize(std::max(2 * m_room, m_used + bytes));
        m_data = m_buffer->data();
        m_room = m_buffer->size();
    }
    return m_data + m_used;
}

void JsonIndentedWriter::append(const char *bytes, qsizetype size)
{
    char *out = reserve(size);
    std::memcpy(out, bytes, size_t(size));
    commit(out + size);
}

char *JsonIndentedWriter::writeDouble(char *out, double number)
{
    // NaN and the infinities have no JSON form, so they are written as null.
    if (!std::isfinite(number)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    // Whole numbers up to 2^53 in size are written without point or exponent: 3.0 gives 3, and
    // -0.0 gives 0.
    if (number == std::floor(number) && std::fabs(number) <= largestExactInteger)
        return std::to_chars(out, out + numberRoom, qint64(number)).ptr;
    // Shortest round-trip digits in the shorter of the fixed and the scientific
    // form, fixed on a tie. That is what the plain conversion gives, except that
    // it writes the exact digits of large whole numbers where the fixed form
    // must be the shortest digits padded with zeros.
    char *end = std::to_chars(out, out + numberRoom, number).ptr;
    // Anything here below 2^53 has a fraction, and its to_chars text stands; the same holds when
    // to_chars already chose the exponent. Only a fixed-form whole number at or above 2^53 is
    // redone.
    if (std::fabs(number) < largestExactInteger || std::memchr(out, 'e', size_t(end - out)))
        return end;
    return writeLargeDouble(out, number);
}

char *JsonIndentedWriter::writeLargeDouble(char *out, double number)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, number, std::chars_format::scientific);
    const bool negative = text[0] == '-';
    const char *begin = text + (negative ? 1 : 0);
    const QByteArray scientific(begin, result.ptr - begin);
    const qsizetype e = scientific.indexOf('e');
    QByteArray digits = scientific.left(e);
    digits.replace(".", "");
    // Example 2^60: to_chars gives 1.152921504606847e+18, so digits is 1152921504606847 (16 of
    // them) and decimalPoint is 18 + 1 = 19.
    const int decimalPoint = scientific.mid(e + 1).toInt() + 1;
    const int count = int(digits.size());

    QByteArray fixed;
    // Continuing the example: 19 is at least 16, so three zeros are padded to give
    // 1152921504606847000, 19 characters against 21 for the scientific text.
    if (decimalPoint >= count)
        fixed = digits + QByteArray(decimalPoint - count, '0');
    else
        fixed = digits.left(decimalPoint) + '.' + digits.mid(decimalPoint);
    if (negative)
        *out++ = '-';
    // The sign was taken off both forms before they are compared, and on equal length the fixed
    // form wins.
    const QByteArray &shorter = fixed.size() <= scientific.size() ? fixed : scientific;
    std::memcpy(out, shorter.constData(), size_t(shorter.size()));
    return out + shorter.size();
}

char *JsonIndentedWriter::writeString(char *out, const QString &text)
{
    *out++ = '"';
    // constData(), not utf16(): that may write to the string, which others
    // may be reading on other threads.
    const char16_t *unit = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = unit + text.size();
    while (unit != end) {
        const char16_t u = *unit++;
        // Printable ASCII is the common case and is copied as one byte, skipping the escape
        // switch.
        if (plainAscii(u)) {
            *out++ = char(u);
            continue;
        }
        if (u < 0x80) {
            out = writeAscii(out, u);
            continue;
        }
        // A unit from 0x80 outside the surrogate range is one code point of two or three UTF-8
        // bytes.
        if (!QChar::isSurrogate(u)) {
            out = writeUtf8(out, u);
            continue;
        }
        // A valid pair becomes one UTF-8 sequence; a lone surrogate is escaped.
        if (QChar::isHighSurrogate(u) && unit != end && QChar::isLowSurrogate(*unit)) {
            out = writeUtf8(out, QChar::surrogateToUcs4(u, *unit));
            ++unit;
            continue;
        }
        out = writeEscapedUnit(out, u);
    }
    *out++ = '"';
    return out;
}

void JsonIndentedWriter::appendDouble(QByteArray &out, double number)
{
    char text[numberRoom + 16];
    out.append(text, writeDouble(text, number) - text);
}

void JsonIndentedWriter::appendString(QByteArray &out, const QString &text)
{
    // Six bytes at most for each unit (an escape), and the quotes.
    const qsizetype before = out.size();
    out.resize(before + 6 * text.size() + 2);
    char *end = writeString(out.data() + before, text);
    // The array was sized for the worst case and is cut back to the bytes writeString used.
    out.resize(end - out.constData());
}

void JsonIndentedWriter::beginValue()
{
    // The value after a key belongs to the member that key() or rawKey() already began; only an
    // array item or the top-level value goes on.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasMembers.empty())
        beginMember();
}

void JsonIndentedWriter::beginMember()
{
    // follows is false only for a container's first item, so only later items get the comma.
    // Non-compact, an item at depth 2 starts with a comma, a newline and eight blanks.
    const bool follows = m_hasMembers.back();
    m_hasMembers.back() = true;
    // Past indentedLevels, items are joined by a bare comma with no newline or blanks.
    if (innermostIsCompact()) {
        if (follows)
            append(",", 1);
        return;
    }
    // The whole run of blanks is copied, a copy of fixed size being cheaper
    // than one of the right size; what is beyond the indentation is room.
    const qsizetype indent = qsizetype(m_hasMembers.size()) * indentWidth;
    // The whole blank run is reserved and copied, but commit stops at the indentation, so the
    // surplus blanks stay as room that later writes overwrite.
    char *out = reserve(qsizetype(blanks.size()) + 2);
    if (follows)
        *out++ = ',';
    *out++ = '\n';
    std::memcpy(out, blanks.data(), blanks.size());
    commit(out + indent);
}

void JsonIndentedWriter::key(const char *latin1Key)
{
    beginMember();
    const qsizetype length = qsizetype(std::strlen(latin1Key));
    // The four extra bytes are the two quotes, the colon and the optional space. The key is copied
    // without escaping, so it must need none.
    char *out = reserve(length + 4);
    *out++ = '"';
    std::memcpy(out, latin1Key, size_t(length));
    out += length;
    *out++ = '"';
    *out++ = ':';
    if (!innermostIsCompact())
        *out++ = ' ';
    commit(out);
    m_afterKey = true;
}

void JsonIndentedWriter::rawKey(const QString &text)
{
    beginMember();
    // Room for the escaped string with its quotes (six bytes per unit plus two), then the colon
    // and the space.
    char *out = reserve(6 * text.size() + 4);
    out = writeString(out, text);
    *out++ = ':';
    if (!innermostIsCompact())
        *out++ = ' ';
    commit(out);
    m_afterKey = true;
}

void JsonIndentedWriter::open(char bracket)
{
    beginValue();
    append(&bracket, 1);
    // The entry is pushed only after the bracket is written, so beginValue placed the bracket as
    // an item of the enclosing container.
    m_hasMembers.push_back(false);
}

void JsonIndentedWriter::close(char bracket)
{
    // Compactness is taken from the container being closed, before the pop. The bracket then gets
    // the enclosing level's indentation: a container at depth 2 closes after a newline and four
    // blanks. An empty non-compact container still gets that newline.
    const bool compact = innermostIsCompact();
    m_hasMembers.pop_back();
    const qsizetype indent = compact ? 0 : qsizetype(m_hasMembers.size()) * indentWidth;
    char *out = reserve(qsizetype(blanks.size()) + 3);
    if (!compact) {
        *out++ = '\n';
        std::memcpy(out, blanks.data(), blanks.size());
        out += indent;
    }
    *out++ = bracket;
    // Closing the outermost container ends the document with a newline.
    if (m_hasMembers.empty())
        *out++ = '\n';
    commit(out);
}

void JsonIndentedWriter::continueInside(int depth)
{
    // Every level is marked as already holding an item, so the next item starts with a comma; a
    // depth of 0 or less leaves no container open.
    m_hasMembers.assign(size_t(std::max(depth, 0)), true);
    m_afterKey = false;
}

void JsonIndentedWriter::beginObject() { open('{'); }
void JsonIndentedWriter::endObject() { close('}'); }
void JsonIndentedWriter::beginArray() { open('['); }
void JsonIndentedWriter::endArray() { close(']'); }

void JsonIndentedWriter::value(const QString &text)
{
    beginValue();
    char *out = reserve(6 * text.size() + 2);
    commit(writeString(out, text));
}

void JsonIndentedWriter::value(QByteArrayView utf8)
{
    // A text with any byte outside printable ASCII, or with a quote or backslash, goes through the
    // QString path to be escaped; any other text is copied as is.
    const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
        value(QString::fromUtf8(utf8));
        return;
    }
    beginValue();
    char *out = reserve(utf8.size() + 2);
    *out++ = '"';
    std::memcpy(out, utf8.data(), size_t(utf8.size()));
    out += utf8.size();
    *out++ = '"';
    commit(out);
    // Here the buffer goes to the device once it reaches the threshold, not only when a later
    // reserve falls short, so long texts are sent out as they come.
    flushIfLarge();
}

void JsonIndentedWriter::nullValue()
{
    beginValue();
    append("null", 4);
}

void JsonIndentedWriter::value(double number)
{
    beginValue();
    commit(writeDouble(reserve(numberRoom), number));
}

void JsonIndentedWriter::value(int number)
{
    beginValue();
    char *out = reserve(numberRoom);
    commit(std::to_chars(out, out + numberRoom, number).ptr);
}

void JsonIndentedWriter::value(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = json.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            rawKey(it.key());
            value(it.value());
        }
        endObject();
        return;
    }
    case QJsonValue::Array: {
        beginArray();
        const QJsonArray array = json.toArray();
        for (const QJsonValue &element : array)
            value(element);
        endArray();
        return;
    }
    case QJsonValue::String:
        value(json.toString());
        return;
    case QJsonValue::Bool:
        beginValue();
        if (json.toBool())
            append("true", 4);
        else
            append("false", 5);
        return;
    case QJsonValue::Double: {
        // A whole number read or made as one is written with all its digits.
        const QVariant number = json.toVariant();
        // A value that toVariant reports as LongLong is written from that integer, so digits
        // beyond a double's 53 bits are not rounded away; any other number goes through
        // writeDouble.
        if (number.typeId() != QMetaType::LongLong) {
            value(json.toDouble());
            return;
        }
        beginValue();
        char *out = reserve(numberRoom);
        commit(std::to_chars(out, out + numberRoom, number.toLongLong()).ptr);
        return;
    }
    // Null and undefined values both come out as null.
    default:
        nullValue();
        return;
    }
}

void JsonIndentedWriter::flushIfLarge()
{
    if (m_device && m_used >= flushThreshold)
        finish();
}

bool JsonIndentedWriter::finish()
{
    // In memory nothing is sent: the caller's array is cut to the written bytes, and the result is
    // always true.
    if (!m_device) {
        m_buffer->resize(m_used);
        m_room = m_used;
        return true;
    }
    // After one failed write nothing more is sent, yet the buffer is still emptied. Later output
    // is then dropped, and finish keeps returning false.
    if (m_ok && m_used > 0)
        m_ok = m_device->write(m_data, m_used) == m_used;
    m_used = 0;
    return m_ok;
}

} // namespace Quillmark
