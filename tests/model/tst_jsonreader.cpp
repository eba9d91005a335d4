/*
 * Checks a JSON reading layer against Qt's reader and a strict reference. Text goes in as a
 * JsonText or as a byte view with a stated number of readable bytes after it. JsonParser::parse
 * hands the root JsonValue to a callback, which walks it with forEachElement or forEachMember and
 * reads values through accessors that return a fallback on a type mismatch. parse's result tells
 * whether the whole text was JSON, including parts the callback never read. Other tests cover file
 * loading limits, mapping of large files, pooled strings, bulk number reading and the
 * JsonLineReader that splits JSON Lines files into views parsed in place.
 */
#include "DamagedJson.h"
#include "QmTest.h"

#include "formats/SafeRead.h"
#include "model/JsonLineReader.h"
#include "model/JsonParser.h"
#include "model/JsonStringPool.h"
#include "model/JsonText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <random>

#include <sys/stat.h>

using namespace Quillmark;

// Qt Test runs each slot in turn; a slot ending in _data supplies the rows that QFETCH reads in
// the slot of the same name.
class TestJsonReader : public QObject {
    Q_OBJECT
private slots:
    void agreesWithQt_data();
    void agreesWithQt();
    void damagedTextsAgreeWithStrictJson();
    void unreadValuesAreChecked_data();
    void unreadValuesAreChecked();
    void lenientAccessors_data();
    void lenientAccessors();
    void numbersAsTheQtReadersHaveThem();
    void valuesAreReadOnce();
    void pooledStrings();
    void numbersReadAtOnce_data();
    void numbersReadAtOnce();
    void valuesAsQtValues();
    void pieceOfLargerBuffer();
    void loadsOnlyRegularFiles();
    void loadBounds();
    void mapsLargeFiles();
    void lineReader_data();
    void lineReader();
    void lineReaderAcrossChunks();
    void overlongLines();
};

namespace {

// The document as our reader walks it, rebuilt as a Qt tree.
QJsonValue rebuild(JsonValue &value)
{
    // Recurses through the whole value, so each element and member is read exactly once by one
    // accessor; the fallbacks passed are never seen for well-typed values.
    switch (value.type()) {
    case JsonValue::Type::Null:
        // Null has no accessor used here, so skip() passes over it explicitly before returning a
        // Qt null.
        value.skip();
        return QJsonValue(QJsonValue::Null);
    case JsonValue::Type::Bool:
        return value.toBool(false);
    case JsonValue::Type::Number:
        return value.toDouble(0.0);
    case JsonValue::Type::String:
        return value.toString();
    case JsonValue::Type::Array: {
        QJsonArray array;
        // Element order is kept because QJsonArray::append follows the walk order.
        value.forEachElement([&](JsonValue &element) { array.append(rebuild(element)); });
        return array;
    }
    case JsonValue::Type::Object: {
        QJsonObject object;
        value.forEachMember([&](std::string_view key, JsonValue &member) {
            // QJsonObject::insert replaces an existing key, so for repeated keys the member walked
            // last wins, which is what the "repeated key" row expects from both readers.
            object.insert(JsonValue::keyText(key), rebuild(member));
        });
        return object;
    }
    // An invalid value falls through to Undefined below, so it cannot quietly match a real Qt
    // value.
    case JsonValue::Type::Invalid:
        break;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// Numbers as doubles: Qt keeps integers apart, the comparison should not.
QJsonValue canonical(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(canonical(element));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(it.key(), canonical(it.value()));
        return object;
    }
    return value;
}

// Result of one reader on one text; tree is only meaningful when ok is true, and callers compare
// trees only then.
struct Reading {
    bool ok = false;
    QJsonValue tree;
};

// The tree is filled inside the callback, so it may hold a walk of a text that parse still refuses
// afterwards; ok is the parse result, not whether the callback ran.
Reading readOurs(const QByteArray &text)
{
    JsonParser parser;
    Reading reading;
    reading.ok = parser.parse(JsonText(text), [&](JsonValue &root) { reading.tree = rebuild(root); });
    return reading;
}

Reading readQt(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    Reading reading;
    // Only an object or array counts as accepted here, so scalars at the top, empty text and
    // blanks all come out as refusals on the Qt side.
    reading.ok = error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
    if (reading.ok)
        reading.tree = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    return reading;
}

QByteArray printable(const QByteArray &text)
{
    // Keeps at most 200 bytes and percent-encodes everything except letters, digits, the usual
    // unreserved marks, space and JSON punctuation, so damaged bytes print readably in failure
    // messages.
    return text.left(200).toPercentEncoding(" {}[]\":,");
}

QByteArray nested(int depth)
{
    // For example nested(3) gives "[[[]]]"; the depth rows use it to probe the nesting limit at
    // 1024, 1025 and 1030 levels.
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// One document exercising every escape, signed and exponent numbers beyond both int64 and double
// precision, a tiny exponent, all literals, deep empty containers, raw UTF-8, a surrogate pair, an
// escaped key and a repeated key.
const QByteArray kRich =
    R"({"name": "caf\u00e9 \"q\" \\ \/ \b\f\n\r\t", "n": [0, -0, 1.5e3, -2.25E-2, 12345678901234567890123,
 9223372036854775807, 9223372036854775808, 1e-300], "t": true, "f": false, "z": null,
 "deep": {"a": [{"b": {"c": []}}, {}, [[], [{}]]]}, "utf8": "çiçek 🌼", "pair": "\ud83c\udf3c",
 "k\u0065y": 1, "dup": 1, "dup": [2]})";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written; for an empty array that is 0 ==
    // 0, so empty files are written too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// How our reading of a text relates to Qt's: the same, or, where Qt's reader
// strays from the JSON grammar, ours keeps to it.
enum class Relation { Same, QtAlsoTakesInvalid, QtRefusesValid };
// Lets Relation be a QTest column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(Relation)

void TestJsonReader::agreesWithQt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Relation>("relation");
    const Relation same = Relation::Same;
    QTest::newRow("rich document") << kRich << same;
    QTest::newRow("array at the top") << QByteArray("[1, \"a\", {\"b\": null}]") << same;
    // A UTF-8 byte-order mark and mixed whitespace before and after the document are expected to
    // be accepted by both readers alike.
    QTest::newRow("byte-order mark and blanks") << QByteArray("\xEF\xBB\xBF \r\n\t{ \"a\" : [ 1 , 2 ] }\n\n") << same;
    // Lone surrogate escapes are taken by both readers; canonical comparison checks that both turn
    // them into the same QString content.
    QTest::newRow("lone surrogate in a value") << QByteArray(R"({"a": "x\ud800y", "b": "\udc00"})") << same;
    QTest::newRow("lone surrogates in keys")
        << QByteArray(R"({"x\ud800y": 1, "\udc00": {"\ud83d": 2, "\ud7ff\ud800": 3}, "?": 4})") << same;
    // Qt's limit sits between these two depths, and ours must accept and refuse at the same place.
    QTest::newRow("1024 levels") << nested(1024) << same;
    QTest::newRow("1025 levels") << nested(1025) << same;
    QTest::newRow("empty containers") << QByteArray(R"({"a": {}, "b": [], "c": [{}], "": ""})") << same;
    QTest::newRow("repeated key: the last wins") << QByteArray(R"({"a": 1, "b": 2, "a": [3]})") << same;
    QTest::newRow("string at the top") << QByteArray(R"("name")") << same;
    QTest::newRow("number at the top") << QByteArray("1") << same;
    QTest::newRow("null at the top") << QByteArray("null") << same;
    // Empty text and blank-only text are refusals for both readers.
    QTest::newRow("empty text") << QByteArray() << same;
    QTest::newRow("blanks only") << QByteArray(" \n ") << same;
    QTest::newRow("trailing comma in array") << QByteArray(R"({"a":[{},]})") << same;
    QTest::newRow("trailing comma in object") << QByteArray(R"({"a":"b",})") << same;
    QTest::newRow("garbage after the document") << QByteArray(R"({"a":"b"} x)") << same;
    QTest::newRow("second document") << QByteArray(R"({"a":"b"} {})") << same;
    // The explicit length keeps the NUL byte, which a plain C-string constructor would drop at the
    // terminator.
    QTest::newRow("nul after the document") << QByteArray("{}\0", 3) << same;
    QTest::newRow("missing colon") << QByteArray(R"({"a" {}})") << same;
    QTest::newRow("missing comma") << QByteArray(R"({"a":[{} {}]})") << same;
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"abc})") << same;
    QTest::newRow("escape at the very end") << QByteArray("{\"a\":\"abc\\") << same;
    QTest::newRow("bad unicode escape") << QByteArray(R"({"a":"\u12G4"})") << same;
    QTest::newRow("wrong closing bracket") << QByteArray(R"({"a":[{}}})") << same;
    QTest::newRow("unclosed object") << QByteArray(R"({"a":1)") << same;
    QTest::newRow("unclosed array") << QByteArray(R"([1,2)") << same;
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})") << same;
    QTest::newRow("bare minus") << QByteArray(R"({"a":-})") << same;
    QTest::newRow("plus sign") << QByteArray(R"({"a":+1})") << same;
    // A finite-looking exponent that overflows a double is refused by both readers, unlike the
    // underflow row at the end.
    QTest::newRow("number overflow") << QByteArray(R"({"a":1e400})") << same;
    QTest::newRow("invalid literal") << QByteArray(R"({"a":tru})") << same;
    QTest::newRow("literal run on") << QByteArray(R"({"a":truex})") << same;
    QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}") << same;
    QTest::newRow("number glued to a string") << QByteArray(R"({"a":1"x"})") << same;
    QTest::newRow("key not a string") << QByteArray(R"({a:"b"})") << same;
    QTest::newRow("single quotes") << QByteArray(R"({'a':1})") << same;
    // Forms outside the grammar that Qt's reader lets through.
    QTest::newRow("unknown escape") << QByteArray(R"({"a":"\x41"})") << Relation::QtAlsoTakesInvalid;
    QTest::newRow("point without digits") << QByteArray(R"({"a":1.})") << Relation::QtAlsoTakesInvalid;
    QTest::newRow("control character in a string") << QByteArray("{\"a\": \"x\x01y\"}") << Relation::QtAlsoTakesInvalid;
    // A valid number too small for a double: zero, not an error.
    QTest::newRow("number underflow") << QByteArray(R"({"a":1e-400})") << Relation::QtRefusesValid;
}

void TestJsonReader::agreesWithQt()
{
    QFETCH(QByteArray, text);
    QFETCH(Relation, relation);
    const Reading qt = readQt(text);
    const Reading ours = readOurs(text);
    // Same demands equal acceptance and, when accepted, equal canonical trees; the other two
    // relations only check which side accepts.
    switch (relation) {
    case Relation::Same:
        QCOMPARE(ours.ok, qt.ok);
        if (qt.ok)
            QCOMPARE(canonical(ours.tree), canonical(qt.tree));
        break;
    case Relation::QtAlsoTakesInvalid:
        QVERIFY(qt.ok);
        QVERIFY(!ours.ok);
        break;
    case Relation::QtRefusesValid:
        QVERIFY(!qt.ok);
        QVERIFY(ours.ok);
        // The -1.0 fallback makes a missing or non-number "a" fail the check instead of reading as
        // zero.
        QCOMPARE(ours.tree.toObject().value("a").toDouble(-1.0), 0.0);
        break;
    }
}

// Damaged copies of a rich document, read by us and by Python's json module
// (strict JSON): both must agree on whether each is JSON and on what it holds.
void TestJsonReader::damagedTextsAgreeWithStrictJson()
{
    // QM_PYTHON is a string literal macro, so it joins the QSKIP message by literal concatenation.
    if (!QFileInfo::exists(QM_PYTHON))
        QSKIP("no Python interpreter at " QM_PYTHON);
    const QByteArray alphabet = "{}[],:\"\\ 0123456789.eE+-tfnul\xc3\xa7\xff\x01";
    // 3000 damaged copies of kRich are built from the given alphabet and seed, so the texts are
    // the same on every run.
    const QList<QByteArray> texts = QmTest::damagedCopies({kRich}, 3000, 7u, alphabet);
    // One verdict is expected per text; an accepted one starts with "ok " followed by the
    // reference reader's own JSON output for that text.
    const QList<QByteArray> verdicts = QmTest::strictJsonVerdicts(texts);
    QCOMPARE(verdicts.size(), texts.size());
    int accepted = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const Reading ours = readOurs(texts.at(i));
        // Acceptance must match in both directions: ours refusing strict JSON fails as much as
        // ours taking a text strict JSON refuses.
        const bool strictOk = verdicts.at(i).startsWith("ok ");
        QVERIFY2(ours.ok == strictOk, printable(texts.at(i)).constData());
        if (!strictOk)
            continue;
        ++accepted;
        // The reference tree is reread from the verdict line with Qt, skipping the three-byte "ok
        // " prefix, then compared in canonical form.
        const QJsonDocument reference = QJsonDocument::fromJson(verdicts.at(i).mid(3));
        const QJsonValue tree = reference.isObject() ? QJsonValue(reference.object()) : QJsonValue(reference.array());
        QVERIFY2(canonical(ours.tree) == canonical(tree), printable(texts.at(i)).constData());
    }
    // The damage must leave both kinds of text in good numbers.
    QVERIFY(accepted > 300 && accepted < 2700);
}

void TestJsonReader::unreadValuesAreChecked_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << QByteArray(R"({"a": 1, "b": [1, {"c": "d\n"}], "e": null})") << true;
    QTest::newRow("bad number in an unread member") << QByteArray(R"({"a": 1, "b": [1, 01]})") << false;
    QTest::newRow("bad literal in an unread member") << QByteArray(R"({"a": 1, "b": {"c": nul}})") << false;
    QTest::newRow("bad escape in an unread member") << QByteArray(R"({"a": 1, "b": "\q"})") << false;
    QTest::newRow("trailing comma in an unread member") << QByteArray(R"({"a": 1, "b": [1,]})") << false;
    // 1030 levels exceeds the 1024 accepted in agreesWithQt, here inside a member the callback
    // never reads.
    QTest::newRow("unread member too deep") << QByteArray("{\"a\": 1, \"b\": " + nested(1030) + "}") << false;
}

// A reader that takes one member and leaves the rest must still refuse a text
// that is not JSON, as a reader building the whole tree would.
void TestJsonReader::unreadValuesAreChecked()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    JsonParser parser;
    int a = 0;
    // The callback reads only "a" and ignores every other member, so any refusal must come from
    // the parser's own checking of skipped values.
    const bool ok = parser.parse(JsonText(text), [&](JsonValue &root) {
        root.forEachMember([&](std::string_view key, JsonValue &value) {
            if (key == "a")
                a = value.toInt(0);
        });
    });
    QCOMPARE(ok, valid);
    // Every row puts "a": 1 before the bad part, so the member is read even when parse later
    // refuses the text.
    QCOMPARE(a, 1);
}

void TestJsonReader::lenientAccessors_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<qint64>("asInt64");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<QString>("asString");
    // Distinct fallbacks per accessor show which accessor refused a value rather than returning
    // zero.
    const qint64 noInt64 = -77;
    const int noInt = -7;
    QTest::newRow("integer") << QByteArray("42") << 42.0 << qint64(42) << 42 << "fallback";
    // An integral real or exponent form still converts to an integer; only a fractional value
    // falls back.
    QTest::newRow("integral real") << QByteArray("3.0") << 3.0 << qint64(3) << 3 << "fallback";
    QTest::newRow("exponent") << QByteArray("1e2") << 100.0 << qint64(100) << 100 << "fallback";
    QTest::newRow("fraction") << QByteArray("-1.5") << -1.5 << noInt64 << noInt << "fallback";
    // 2^31 fits an int64 but not an int, so only toInt gives its fallback.
    QTest::newRow("beyond int") << QByteArray("2147483648") << 2147483648.0 << qint64(2147483648LL) << noInt
                                << "fallback";
    QTest::newRow("largest int64") << QByteArray("9223372036854775807") << 9223372036854775807.0
                                   << qint64(9223372036854775807LL) << noInt << "fallback";
    QTest::newRow("beyond int64") << QByteArray("9223372036854775808") << 9223372036854775808.0 << noInt64 << noInt
                                  << "fallback";
    QTest::newRow("smallest int64") << QByteArray("-9223372036854775808") << -9223372036854775808.0
                                    << qint64(std::numeric_limits<qint64>::min()) << noInt << "fallback";
    QTest::newRow("beyond 64 bits") << QByteArray("123456789012345678901234567890") << 1.2345678901234568e29 << noInt64
                                    << noInt << "fallback";
    // As a double this is -2^63 exactly, the smallest int64, as Qt's reader has it too.
    QTest::newRow("just below int64") << QByteArray("-9223372036854775809") << -9223372036854775808.0
                                      << qint64(std::numeric_limits<qint64>::min()) << noInt << "fallback";
    // The next double below -2^63 is -2^63 - 2048, so this value cannot round into int64 range and
    // toInt64 falls back.
    QTest::newRow("far below int64") << QByteArray("-9223372036854777856") << -9223372036854777856.0 << noInt64 << noInt
                                     << "fallback";
    // A string holding digits is not a number: the numeric accessors fall back and only toString
    // returns "7".
    QTest::newRow("string") << QByteArray("\"7\"") << -1.0 << noInt64 << noInt << "7";
    QTest::newRow("escaped string") << QByteArray(R"("a\u00e7\"")") << -1.0 << noInt64 << noInt
                                    << QString::fromUtf8("aç\"");
    QTest::newRow("null") << QByteArray("null") << -1.0 << noInt64 << noInt << "fallback";
    QTest::newRow("true") << QByteArray("true") << -1.0 << noInt64 << noInt << "fallback";
    QTest::newRow("array") << QByteArray("[1]") << -1.0 << noInt64 << noInt << "fallback";
    QTest::newRow("object") << QByteArray(R"({"a":1})") << -1.0 << noInt64 << noInt << "fallback";
}

void TestJsonReader::lenientAccessors()
{
    QFETCH(QByteArray, value);
    QFETCH(double, asDouble);
    QFETCH(qint64, asInt64);
    QFETCH(int, asInt);
    QFETCH(QString, asString);
    // The same value four times, each read by one accessor.
    const QByteArray text = "[" + value + "," + value + "," + value + "," + value + "]";
    JsonParser parser;
    double d = 0;
    qint64 i64 = 0;
    int i = 0;
    QString s;
    int index = 0;
    QVERIFY(parser.parse(JsonText(text), [&](JsonValue &root) {
        root.forEachElement([&](JsonValue &element) {
            // Elements arrive in order, so the post-incremented index picks double, int64, int,
            // then string for the four copies.
            switch (index++) {
            case 0:
                d = element.toDouble(-1.0);
                break;
            case 1:
                i64 = element.toInt64(-77);
                break;
            case 2:
                i = element.toInt(-7);
                break;
            default:
                s = element.toString(QStringLiteral("fallback"));
                break;
            }
        });
    }));
    QCOMPARE(d, asDouble);
    QCOMPARE(i64, asInt64);
    QCOMPARE(i, asInt);
    QCOMPARE(s, asString);
}

// The readers that move onto this layer read numbers through SafeRead's
// QJsonValue accessors today; the layer's accessors must give the same.
void TestJsonReader::numbersAsTheQtReadersHaveThem()
{
    // Covers signs, exponents, both int and int64 edges and one past them, a value needing 54
    // bits, past uint64, large exponents, fractions and four non-number kinds.
    const QList<QByteArray> numbers = {"0",
                                       "-0",
                                       "7",
                                       "-7",
                                       "3.0",
                                       "3.5",
                                       "1e2",
                                       "1E-2",
                                       "2147483647",
                                       "2147483648",
                                       "-2147483648",
                                       "-2147483649",
                                       "9007199254740993",
                                       "9223372036854775807",
                                       "9223372036854775808",
                                       "-9223372036854775808",
                                       "-9223372036854775809",
                                       "18446744073709551615",
                                       "18446744073709551616",
                                       "1e19",
                                       "-1e19",
                                       "1e300",
                                       "123456789012345678901234567890",
                                       "0.1",
                                       "2.5e-3",
                                       "\"5\"",
                                       "null",
                                       "true",
                                       "[]",
                                       "{}"};
    for (const QByteArray &number : numbers) {
        // Three copies of the value, one for each accessor, both in our parser and in Qt's array.
        const QByteArray text = "[" + number + "," + number + "," + number + "]";
        const QJsonArray qt = QJsonDocument::fromJson(text).array();
        QCOMPARE(qt.size(), 3);
        JsonParser parser;
        int index = 0;
        QVERIFY(parser.parse(JsonText(text), [&](JsonValue &root) {
            root.forEachElement([&](JsonValue &element) {
                switch (index++) {
                case 0: {
                    bool ours = false;
                    bool theirs = false;
                    // Both the returned value and the ok flag must match SafeRead's jsonInt64 on
                    // the Qt value.
                    const qint64 value = element.toInt64(-77, &ours);
                    QCOMPARE(value, jsonInt64(qt.at(0), -77, &theirs));
                    QCOMPARE(ours, theirs);
                    break;
                }
                case 1:
                    QCOMPARE(element.toInt(-7), jsonInt(qt.at(1), -7));
                    break;
                default:
                    QCOMPARE(element.toDouble(-1.5), jsonDouble(qt.at(2), -1.5));
                    break;
                }
            });
        }));
        // QCOMPARE inside the lambdas only returns from the lambda, so this check afterwards names
        // the number that failed.
        if (QTest::currentTestFailed())
            qWarning() << "number" << number;
    }
}

void TestJsonReader::valuesAreReadOnce()
{
    JsonParser parser;
    QString first;
    QString second;
    QByteArrayView raw;
    QByteArray bytes;
    // The text outlives the checks below because raw is a view into its bytes.
    const JsonText text(QByteArray(R"({"a": "x", "b": "p\/q", "c": "y\u00e7"})"));
    QVERIFY(parser.parse(text, [&](JsonValue &root) {
        root.forEachMember([&](std::string_view key, JsonValue &value) {
            if (key == "a") {
                first = value.toString();
                // A second read of the same value returns the fallback, so each value can be read
                // only once.
                second = value.toString(QStringLiteral("again"));
            } else if (key == "b") {
                // rawString gives the bytes between the quotes with escapes left as written, here
                // including the backslash.
                raw = value.rawString();
            } else {
                // toUtf8 decodes the escape into UTF-8 bytes rather than a QString.
                bytes = value.toUtf8();
            }
        });
    }));
    QCOMPARE(first, QStringLiteral("x"));
    QCOMPARE(second, QStringLiteral("again"));
    QCOMPARE(raw, QByteArrayView("p\\/q"));
    QCOMPARE(bytes, QByteArray("y\xc3\xa7"));
}

// Strings read through a pool: equal texts share one string, and every one
// reads as toString() would read it, escapes and lone surrogates included.
void TestJsonReader::pooledStrings()
{
    JsonParser parser;
    JsonStringPool pool;
    QStringList pooled;
    QStringList plain;
    const QByteArray elements = R"("cat", "dog", "cat", "c\u0061t", "\ud800x", "\ud800x", "", 7, "dog")";
    // The nine elements appear twice: the first nine are read through the pool, the last nine with
    // plain toString, so the two lists must match element by element.
    QVERIFY(parser.parse(JsonText("[" + elements + "," + elements + "]"), [&](JsonValue &root) {
        int i = 0;
        root.forEachElement([&](JsonValue &element) {
            if (i++ < 9)
                pooled.append(element.toString(pool, QStringLiteral("none")));
            else
                plain.append(element.toString(QStringLiteral("none")));
        });
    }));
    QCOMPARE(pooled, plain);
    // Equal constData pointers show the two "cat" strings share one buffer rather than merely
    // comparing equal.
    QCOMPARE(pooled.at(0).constData(), pooled.at(2).constData()); // one shared copy
    QCOMPARE(pooled.at(1).constData(), pooled.at(8).constData());
    // The escaped form decodes to "cat"; only the value is checked here, not the sharing.
    QCOMPARE(pooled.at(3), QStringLiteral("cat")); // another text, the same string
    // The lone surrogate is kept as an unpaired UTF-16 unit, as toString would keep it.
    QCOMPARE(pooled.at(4).at(0).unicode(), char16_t(0xD800));
    // The number 7 is not a string, so the pool accessor returns its fallback.
    QCOMPARE(pooled.at(7), QStringLiteral("none"));
}

// Arrays of coordinates read at once: numbers as toDouble() reads them, any
// other element as the fallback; a bad number anywhere still fails the text.
void TestJsonReader::numbersReadAtOnce_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<double>>("numbers");
    QTest::newRow("numbers") << QByteArray("[1, -2.5, 3e2, 0]") << true << QList<double>{1, -2.5, 300, 0};
    QTest::newRow("other elements")
        << QByteArray(R"([1, "2", null, [3], {"a": 4}, true, 1e-400])") << true << QList<double>{1, -1, -1, -1, -1, -1, 0};
    QTest::newRow("empty") << QByteArray("[]") << true << QList<double>{};
    // An object appends nothing yet stays valid; appendNumbers only takes array elements.
    QTest::newRow("not an array") << QByteArray("{\"a\": [1]}") << true << QList<double>{};
    QTest::newRow("bad number") << QByteArray("[1, 01]") << false << QList<double>{};
    QTest::newRow("bad element") << QByteArray("[1, [tru]]") << false << QList<double>{};
    QTest::newRow("number too large") << QByteArray("[1e400]") << false << QList<double>{};
}

void TestJsonReader::numbersReadAtOnce()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(QList<double>, numbers);
    JsonParser parser;
    std::vector<double> read;
    bool after = false;
    // ", true" follows the value so the test can see whether parsing went on past appendNumbers.
    const bool ok = parser.parse(JsonText("[" + value + ", true]"), [&](JsonValue &root) {
        int i = 0;
        root.forEachElement([&](JsonValue &element) {
            // appendNumbers reads the whole array at once into read, using -1.0 for any element
            // that is not a number.
            if (i++ == 0)
                element.appendNumbers(read, -1.0);
            else
                after = element.toBool(false);
        });
    });
    QCOMPARE(ok, valid);
    QCOMPARE(after, valid); // the element after it is read when the text is valid
    if (valid) // otherwise what was read counts as lost
        QCOMPARE(QList<double>(read.begin(), read.end()), numbers);
}

// Members kept whole come out as Qt's reader has them: integers stay
// integers, other numbers are doubles.
void TestJsonReader::valuesAsQtValues()
{
    const QByteArray text = R"({"i": 3, "r": 3.0, "e": 1e2, "big": 18446744073709551615, "s": "x\u00e7",
        "a": [1, null, true, {"k": -0}], "o": {"n": {"m": []}}, "\ud800": {"\udc00k": 1, "k\udbff": 2}})";
    JsonParser parser;
    QJsonObject ours;
    // toQJsonValue converts the whole root in one call, including the lone-surrogate keys.
    QVERIFY(parser.parse(JsonText(text), [&](JsonValue &root) { ours = root.toQJsonValue().toObject(); }));
    const QJsonObject qt = QJsonDocument::fromJson(text).object();
    QCOMPARE(ours, qt);
    // Comparing variant type ids catches an integer turned into a double, which QJsonObject
    // equality might let pass.
    for (const QString &key : qt.keys())
        QCOMPARE(ours.value(key).toVariant().typeId(), qt.value(key).toVariant().typeId());
}

// A document that is only a piece of a larger buffer, as the lines of a
// JSON Lines file or the pieces of a huge file are: what follows it is not
// part of it, and without room after it the piece is copied.
void TestJsonReader::pieceOfLargerBuffer()
{
    // The first 13 bytes form a full document; the 14 after it are a second, unfinished one.
    const QByteArray buffer = R"({"a": [1, 2]}{"a": 12345678)";
    const QByteArrayView first(buffer.constData(), 13);
    const QByteArrayView second(buffer.constData() + 13, buffer.size() - 13);
    JsonParser parser;
    int count = 0;
    auto countElements = [&](JsonValue &root) {
        root.forEachMember(
            [&](std::string_view, JsonValue &value) { value.forEachElement([&](JsonValue &) { ++count; }); });
    };
    // The second argument is how many readable bytes follow the view; here the 14 bytes of the
    // unfinished document give room, and only the first document is parsed.
    QVERIFY(parser.parse(first, buffer.size() - 13, countElements));
    QCOMPARE(count, 2);
    // With no room after the view the piece is copied, and the result is the same: two more
    // elements.
    QVERIFY(parser.parse(first, 0, countElements));
    QCOMPARE(count, 4);
    // The unfinished second document is refused; nothing after the buffer's end is read as part of
    // it.
    QVERIFY(!parser.parse(second, 0, countElements));
}

void TestJsonReader::loadsOnlyRegularFiles()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.json");
    QVERIFY(writeFile(file, "{\"a\": 1}"));
    JsonText text;
    // 1 << 20 is a 1 MiB size limit, far above this file's 8 bytes.
    QVERIFY(text.load(file, 1 << 20));
    QCOMPARE(text.bytes(), QByteArrayView("{\"a\": 1}"));

    const QString link = dir.filePath("link.json");
    QVERIFY(QFile::link(file, link));
    // A symbolic link to a regular file is followed and loads the same eight bytes.
    QVERIFY(text.load(link, 1 << 20));
    QCOMPARE(text.size(), 8);

    QVERIFY(!text.load(dir.path(), 1 << 20));
    // After a failed load the text is empty rather than holding the previous file.
    QCOMPARE(text.size(), 0);
    QVERIFY(!text.load(dir.filePath("missing.json"), 1 << 20));
    // A named pipe would block the reader until someone writes to it.
    const QString fifo = dir.filePath("pipe.json");
    // The named pipe is created with owner read/write permissions; 0 means mkfifo succeeded.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!text.load(fifo, 1 << 20));
    JsonLineReader lines;
    QVERIFY(!lines.open(fifo));
    // countLines reports -1 for a file it refuses, so callers can tell that from an empty file.
    QCOMPARE(JsonLineReader::countLines(fifo), qint64(-1));
    // /dev/zero is a device, not a regular file, and must be refused before it is read.
    QVERIFY(!text.load(QStringLiteral("/dev/zero"), 1 << 20));
}

void TestJsonReader::loadBounds()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.json");
    QVERIFY(writeFile(file, QByteArray(100, ' ')));
    JsonText text;
    QVERIFY(text.load(file, 100));
    // The size limit is inclusive: a 100-byte file loads with a limit of 100 and fails with 99.
    QVERIFY(!text.load(file, 99));
    QVERIFY(writeFile(file, QByteArray()));
    QVERIFY(text.load(file, 100));
    QCOMPARE(text.size(), 0);
    JsonParser parser;
    // An empty file loads but is no JSON document, as in the "empty text" row of agreesWithQt.
    QVERIFY(!parser.parse(text, [](JsonValue &) {}));
}

// Large files are mapped rather than copied where the padding fits behind the
// end of the file in its last page; elsewhere they are read.
void TestJsonReader::mapsLargeFiles()
{
    QTemporaryDir dir(QDir::currentPath() + "/map-XXXXXX");
    QVERIFY(dir.isValid());
    // base is 64 MiB, a multiple of 4096, so each case's size fixes how many file bytes fall in
    // the last page.
    const qint64 base = 64LL * 1024 * 1024;
    struct Case {
        qint64 size;
        bool mapped;
    };
    // With 4096-byte pages, base+100 leaves 3996 spare bytes in the last page and is mapped;
    // base+4086 leaves only 10, and base+4096 ends on a page boundary with none, so both are read.
    for (const Case &c : {Case{base + 100, true}, Case{base + 4096 - 10, false}, Case{base + 4096, false}}) {
        const QString path = dir.filePath("big.json");
        QByteArray bytes(qsizetype(c.size), ' ');
        // Spaces fill the file between "[" and a "7" placed just before the closing "]", so
        // parsing must reach the last bytes to find the single element.
        bytes[0] = '[';
        bytes[bytes.size() - 3] = '7';
        bytes[bytes.size() - 1] = ']';
        QVERIFY(writeFile(path, bytes));
        JsonText text;
        QVERIFY(text.load(path, c.size, JsonText::Mapping::IfLarge));
        QCOMPARE(text.isMapped(), c.mapped);
        QCOMPARE(text.size(), qsizetype(c.size));
        JsonParser parser;
        int seven = 0;
        QVERIFY(parser.parse(text, [&](JsonValue &root) {
            root.forEachElement([&](JsonValue &element) { seven = element.toInt(0); });
        }));
        QCOMPARE(seven, 7);
    }
}

void TestJsonReader::lineReader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("one line") << QByteArray("{}\n") << QList<QByteArray>{"{}"};
    QTest::newRow("no final line end") << QByteArray("a\nb") << QList<QByteArray>{"a", "b"};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
    // A line end at the very end does not start another line: two line ends give two blank lines,
    // then "a", then the blank line the final pair encloses.
    QTest::newRow("blank lines") << QByteArray("\n\na\n\n") << QList<QByteArray>{"", "", "a", ""};
    QTest::newRow("lone line end") << QByteArray("\n") << QList<QByteArray>{""};
    // A trailing lone carriage return forms a final line of its own, read as empty.
    QTest::newRow("carriage return last") << QByteArray("a\n\r") << QList<QByteArray>{"a", ""};
}

void TestJsonReader::lineReader()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jsonl");
    QVERIFY(writeFile(path, content));
    JsonLineReader reader;
    QVERIFY(reader.open(path));
    QList<QByteArray> read;
    QByteArrayView line;
    while (reader.next(&line))
        read.append(line.toByteArray());
    // hasError is checked after next() returns false, telling a clean end of file from a failed
    // read.
    QVERIFY(!reader.hasError());
    QCOMPARE(read, lines);
    // countLines must agree with the number of lines next() delivers for every row.
    QCOMPARE(JsonLineReader::countLines(path), qint64(lines.size()));
}

// Lines of every length, some far longer than the reader's buffer, each
// parsed in place.
void TestJsonReader::lineReaderAcrossChunks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jsonl");
    std::mt19937 random(3u);
    QByteArray content;
    QList<int> lengths;
    for (int i = 0; i < 400; ++i) {
        // Every 97th line carries 3 MiB plus its index, the rest up to 19999 characters, drawn
        // from a fixed seed so the file is the same each run.
        const int length = i % 97 == 0 ? 3 * (1 << 20) + i : int(random() % 20000);
        lengths.append(length);
        content += "{\"i\": " + QByteArray::number(i) + ", \"s\": \"" + QByteArray(length, 'x') + "\"}";
        // Odd lines end in CRLF and even lines in LF, so both endings occur at every chunk
        // boundary.
        content += i % 2 ? "\r\n" : "\n";
    }
    QVERIFY(writeFile(path, content));
    JsonLineReader reader;
    QVERIFY(reader.open(path));
    JsonParser parser;
    QByteArrayView line;
    int count = 0;
    while (reader.next(&line)) {
        int index = -1;
        qsizetype length = -1;
        // The line is a view into the reader's buffer; passing JsonText::padding relies on the
        // reader keeping that many bytes readable after each line, so it parses in place without a
        // copy.
        QVERIFY(parser.parse(line, JsonText::padding, [&](JsonValue &root) {
            root.forEachMember([&](std::string_view key, JsonValue &value) {
                if (key == "i")
                    index = value.toInt(-1);
                else
                    length = value.rawString().size();
            });
        }));
        QCOMPARE(index, count);
        QCOMPARE(length, qsizetype(lengths.at(count)));
        ++count;
    }
    QCOMPARE(count, 400);
    QCOMPARE(JsonLineReader::countLines(path), qint64(400));
}

void TestJsonReader::overlongLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jsonl");
    QVERIFY(writeFile(path, "short\n" + QByteArray(40, 'x') + "\nend\n" + QByteArray(40, 'y')));
    // With a limit of 16, the 40-byte lines come back as empty lines, while the short lines around
    // them still read normally and the count stays at 4.
    JsonLineReader reader(16);
    QVERIFY(reader.open(path));
    QList<QByteArray> read;
    QByteArrayView line;
    while (reader.next(&line))
        read.append(line.toByteArray());
    QCOMPARE(read, (QList<QByteArray>{"short", "", "end", ""}));
    QCOMPARE(JsonLineReader::countLines(path), qint64(4));
}

// The moc include supplies the meta-object code for the Q_OBJECT class declared in this .cpp file.
QM_TEST_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
