/*
 * Provides the CSV writing helpers and CsvReader, a byte-level record reader over either an
 * in-memory view or a device read in 256 KiB chunks. next drives the reading: peek and take pull
 * single characters, and fill refills the view when it runs out. readQuoted and readFieldRest each
 * consume part of one field. fail notes the damage with the line the record started on and empties
 * the view, so every later call stops. m_lines counts physical lines as they are consumed and
 * feeds both linesRead and the line named in messages.
 */
#include "formats/CsvText.h"

#include "formats/AnnotationGeometry.h"
#include "formats/ImportFailure.h"
#include "formats/SafeRead.h"
#include "formats/SafeWrite.h"
#include "model/JsonLineReader.h"
#include "model/RegularFile.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace Quillmark {

namespace {

bool needsQuotes(const QString &text)
{
    // An empty field is written bare and reads back as empty.
    if (text.isEmpty())
        return false;
    // Unquoted fields are trimmed by the reader, so white space at either end survives only inside
    // quotes.
    if (text.front().isSpace() || text.back().isSpace())
        return true;
    for (QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return true;
    }
    return false;
}

} // namespace

QString csvDatasetFile(const QString &path, const QString &defaultName)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return path;
    return QDir(path).filePath(defaultName);
}

bool CsvFile::open(const QString &path)
{
    file.close();
    // The lines are counted in a separate pass over the file; a negative count means the file
    // could not be read.
    const qint64 lines = JsonLineReader::countLines(path);
    if (lines < 0 || !openRegularFile(file, path)) {
        ImportFailure::noteCannotOpen(path);
        return false;
    }
    this->path = path;
    folder = QDir(QFileInfo(path).absolutePath());
    // A file of more lines than an int holds reports int's maximum.
    lineCount = int(std::min<qint64>(lines, std::numeric_limits<int>::max()));
    return true;
}

QString csvField(const QString &text)
{
    if (!needsQuotes(text))
        return text;
    QString quoted = text;
    // Inner quotes are doubled: say "hi" becomes "say ""hi""", wrapped in quotes.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray csvRow(const QStringList &fields)
{
    QByteArray row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row.append(',');
        row.append(csvField(fields.at(i)).toUtf8());
    }
    return row;
}

// An in-memory reader starts as already begun, with its byte-order mark skipped here. A device
// reader skips the mark in its first fill.
CsvReader::CsvReader(QByteArrayView text) : m_text(text), m_started(true)
{
    if (m_text.startsWith("\xEF\xBB\xBF"))
        m_text = m_text.sliced(3);
}

CsvReader::CsvReader(QIODevice *device, const QString &fileName) : m_device(device), m_fileName(fileName) {}

int CsvReader::countLines(QByteArrayView text)
{
    // "a\nb" counts 1 break plus the open last line, giving 2; "a\n" gives 1; empty text gives 0.
    const qsizetype breaks = text.count('\n');
    const bool openLast = !text.isEmpty() && !text.endsWith('\n');
    return int(breaks + (openLast ? 1 : 0));
}

bool CsvReader::fill()
{
    // A reader over memory has no device, so reaching the end of the view ends the text. After
    // damage, nothing more is read.
    if (!m_device || m_damage != Damage::None)
        return false;
    // The chunk is allocated once and reused; m_text points into it, so each read replaces the
    // text the previous chunk held.
    constexpr qsizetype chunkBytes = 256 * 1024;
    if (m_chunk.size() != chunkBytes)
        m_chunk.resize(chunkBytes);
    const qint64 n = m_device->read(m_chunk.data(), chunkBytes);
    if (n < 0)
        return fail(Damage::ReadFailed);
    m_text = QByteArrayView(m_chunk.constData(), qsizetype(n));
    m_pos = 0;
    if (!m_started) {
        m_started = true;
        // The byte-order mark is looked for only at the start of the first chunk.
        if (m_text.startsWith("\xEF\xBB\xBF"))
            m_pos = 3;
    }
    // A read of 0 bytes is the end of the device. A chunk that held only the byte-order mark leads
    // straight to another read.
    return n > 0 && (m_pos < m_text.size() || fill());
}

QString CsvReader::damageText(Damage damage)
{
    switch (damage) {
    case Damage::None:
        break;
    case Damage::OpenQuote:
        return QStringLiteral("a quoted field is not closed before the end of the file (damaged CSV).");
    case Damage::FieldTooLong:
        return QStringLiteral("a field is longer than %1 KiB (damaged CSV).").arg(kMaxFieldBytes / 1024);
    case Damage::RecordTooLong:
        return QStringLiteral("a record is longer than %1 MiB or has more than %2 fields (damaged CSV).")
            .arg(kMaxRecordBytes / (1024 * 1024))
            .arg(kMaxRecordFields);
    case Damage::ReadFailed:
        return QStringLiteral("the file could not be read.");
    }
    return QString();
}

bool CsvReader::fail(Damage damage)
{
    // The message names the line the record started on, which may be earlier than where the damage
    // was found inside a multi-line quoted field.
    ImportFailure::note(m_fileName, QStringLiteral("line %1: ").arg(m_recordLine) + damageText(damage));
    m_damage = damage;
    // Clearing the view makes peek call fill, which refuses after damage, so reading stops for
    // good.
    m_text = QByteArrayView();
    m_pos = 0;
    return false;
}

bool CsvReader::next(QStringList *fields)
{
    fields->clear();
    // At the end of the text there is no further record, so a final line end does not produce an
    // extra empty record.
    if (m_damage != Damage::None || peek() < 0)
        return false;
    // Lines are numbered from 1.
    m_recordLine = m_lines + 1;

    QByteArray field;
    qsizetype recordBytes = 0;
    for (;;) {
        // Blanks before an opening quote are no content; before anything
        // else they are trimmed away with the field's other white space.
        while (peek() == ' ' || peek() == '\t') {
            // The blanks are kept for now; an unquoted field loses them when trimmed, and a quoted
            // one clears them below.
            field.append(take());
            if (field.size() > kMaxFieldBytes)
                return fail(Damage::FieldTooLong);
        }
        const bool quoted = peek() == '"';
        if (quoted) {
            field.clear();
            take();
            if (!readQuoted(&field))
                return false;
        }
        // For a quoted field, this reads whatever follows the closing quote up to the comma or the
        // line end.
        const int end = readFieldRest(&field, quoted);
        if (end < 0)
            return fail(Damage::FieldTooLong);
        recordBytes += field.size();
        // The field count is checked before the append, so a record holds at most kMaxRecordFields
        // fields.
        if (recordBytes > kMaxRecordBytes || fields->size() >= kMaxRecordFields)
            return fail(Damage::RecordTooLong);
        const QString text = QString::fromUtf8(field);
        fields->append(quoted ? text : text.trimmed());
        field.clear();
        // End 0 closes the record, so a blank line yields one empty field.
        if (end == 0)
            return true;
    }
}

int CsvReader::readFieldRest(QByteArray *field, bool quoted)
{
    for (int c = peek(); c >= 0; c = peek()) {
        if (c == ',') {
            m_last = take();
            return 1;
        }
        m_last = take();
        if (c == '\n') {
            ++m_lines;
            return 0;
        }
        // A lone "\r" not followed by "\n" is kept as content.
        if (c == '\r' && peek() == '\n') {
            m_last = take();
            ++m_lines;
            return 0;
        }
        // After a closing quote, blanks before the next separator are no content.
        if (!(quoted && (c == ' ' || c == '\t')))
            field->append(char(c));
        if (field->size() > kMaxFieldBytes)
            return -1;
    }
    // When the text ends without a line end, the last line is counted once; setting m_last to '\n'
    // keeps a repeated call from counting it again.
    if (m_last != '\n')
        ++m_lines; // a last line without a line end
    m_last = '\n';
    return 0;
}

bool CsvReader::readQuoted(QByteArray *field)
{
    for (int c = peek(); c >= 0; c = peek()) {
        m_last = take();
        if (c == '"') {
            // A doubled quote is one literal quote: the second is taken here and the first is
            // appended below. A single quote closes the field and is not appended.
            if (peek() != '"')
                return true;
            m_last = take();
        } else if (c == '\n') {
            ++m_lines;
        }
        field->append(char(c));
        if (field->size() > kMaxFieldBytes)
            return fail(Damage::FieldTooLong);
    }
    // If fill already failed on a read, that damage is kept rather than overwritten by OpenQuote.
    return m_damage == Damage::None ? fail(Damage::OpenQuote) : false;
}

void appendCsvRecord(QByteArray &text, const QStringList &fields)
{
    text.append(csvRow(fields)).append(kTextLineEnd);
}

QStringList cornerCells(const PixelBox &box)
{
    return {QString::number(box.left), QString::number(box.top), QString::number(box.right),
            QString::number(box.bottom)};
}

bool readCornerCells(const QStringList &cells, qsizetype first, int corners[4])
{
    // first must be non-negative with four cells from there on. A cell that fails to parse returns
    // false, with the corners before it already written.
    if (first < 0 || cells.size() < first + 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!parseInt(QStringView(cells.at(first + i)), &corners[i]))
            return false;
    }
    return true;
}

} // namespace Quillmark
