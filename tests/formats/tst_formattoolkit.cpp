/*
 * Unit tests for the format toolkit's helpers, driven by Qt Test. They cover number formatting and
 * parsing, JSON value reading, line splitting, bounded reads, atomic writes and copies, export
 * file naming, dataset image path resolution, image probing, class list and YOLO data.yaml
 * handling, and train/valid/test split counts. Each slot builds its own QTemporaryDir, so no test
 * sees another's files. QmTest::FileSizeCap is held in a scope to make writes run out of room, and
 * it ends before the results are read back.
 */
#include "FileSizeCap.h"
#include "QmTest.h"

#include "FormatTestSupport.h"

#include "formats/ClassListFile.h"
#include "formats/DatasetImagePath.h"
#include "formats/ExportNames.h"
#include "formats/ExportSplit.h"
#include "formats/ImageExtensions.h"
#include "formats/ImageProbe.h"
#include "formats/NumberFormat.h"
#include "formats/SafeRead.h"
#include "formats/SafeWrite.h"
#include "formats/YoloDataYaml.h"
#include "model/RegularFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Quillmark;
using namespace FormatTest;

// Each private slot is one test case; a slot ending in _data fills a table of rows, and the slot
// of the same name without the suffix runs once per row, reading its columns with QFETCH.
class TestFormatToolkit : public QObject {
    Q_OBJECT
private slots:
    void general6_data();
    void general6();
    void general6IgnoresProcessLocale();
    void fixedAndRounding();
    void parseNumbers_data();
    void parseNumbers();
    void jsonValues();
    void lineRules();
    void readWholeFileBounds();
    void atomicWriteKeepsOldFileOnFailure();
    void writesThatRunOutOfRoomKeepOldFile();
    void copyIntoPlace_data();
    void copyIntoPlace();
    void copyAcrossFileSystems();
    void staleTemporaryIsReplacedNotFollowed();
    void xmlSafeTextDropsForbiddenCharacters();
    void exportStems_data();
    void exportStems();
    void exportStemsScaleLinearly();
    void exportFileNames();
    void datasetImagePaths_data();
    void datasetImagePaths();
    void imageExtensionsList();
    void probeImageSize();
    void classListFile();
    void dataYamlNames_data();
    void dataYamlNames();
    void dataYamlLargeClassList();
    void dataYamlKeypointShape();
    void findDataYaml();
    void yamlScalarQuoting_data();
    void yamlScalarQuoting();
    void yamlQuotedListReadsBack();
    void splitCounts_data();
    void splitCounts();
};

// Rows expect six significant digits in the style of C's %g: 0.123456789 becomes 0.123457,
// 12345678 becomes 1.23457e+07, 0.00001 switches to exponent form, and trailing zeros are dropped
// (120.0 gives "120").
void TestFormatToolkit::general6_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("quarter") << 0.25 << QByteArray("0.25");
    QTest::newRow("integral") << 120.0 << QByteArray("120");
    QTest::newRow("six digits") << 0.123456789 << QByteArray("0.123457");
    // double(0.1f) is slightly above 0.1, but six significant digits round it back to "0.1", so
    // float-derived values write cleanly.
    QTest::newRow("float of 0.1") << double(0.1f) << QByteArray("0.1");
    QTest::newRow("small exponent") << 0.00001 << QByteArray("1e-05");
    QTest::newRow("large exponent") << 12345678.0 << QByteArray("1.23457e+07");
    QTest::newRow("negative") << -0.5 << QByteArray("-0.5");
    QTest::newRow("nan written as 0") << std::nan("") << QByteArray("0");
}

// The comparison is byte for byte, so any extra padding, sign or exponent digit fails the row.
void TestFormatToolkit::general6()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(formatGeneral6(value), text);
}

void TestFormatToolkit::general6IgnoresProcessLocale()
{
    // Passing nullptr only queries the current LC_NUMERIC name, so it can be restored afterwards.
    const char *old = setlocale(LC_NUMERIC, nullptr);
    // setlocale may return null; "C" is the fallback to restore in that case.
    const QByteArray saved = old ? QByteArray(old) : QByteArray("C");
    // A German numeric locale uses a comma as the decimal separator, so a formatter that follows
    // the process locale would produce "0,25" here.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("no German locale installed");
    const QByteArray text = formatGeneral6(0.25);
    // The locale is restored before QCOMPARE because a failing QCOMPARE returns from the slot,
    // which would leave the German locale in place for every later test.
    setlocale(LC_NUMERIC, saved.constData());
    QCOMPARE(text, QByteArray("0.25"));
}

// formatFixed2 always gives two decimals. roundHalfAwayFromZero sends .5 away from zero (40.5 to
// 41, -0.5 to -1), gives 0 for NaN, and clamps values beyond qint64 to its limits.
void TestFormatToolkit::fixedAndRounding()
{
    QCOMPARE(formatFixed2(12.5), QStringLiteral("12.50"));
    QCOMPARE(formatFixed2(40.5), QStringLiteral("40.50"));
    QCOMPARE(roundHalfAwayFromZero(40.5), 41);
    QCOMPARE(roundHalfAwayFromZero(-0.5), -1);
    QCOMPARE(roundHalfAwayFromZero(60.4), 60);
    QCOMPARE(roundHalfAwayFromZero(std::nan("")), 0);
    QCOMPARE(roundHalfAwayFromZero(1e300), std::numeric_limits<qint64>::max());
    QCOMPARE(roundHalfAwayFromZero(-1e300), std::numeric_limits<qint64>::min());
}

void TestFormatToolkit::parseNumbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isDouble");
    QTest::addColumn<double>("doubleValue");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<int>("intValue");
    // Each row checks both parsers: parseDouble accepts any finite decimal, while parseInt accepts
    // only values that are integral and fit in int, so "3.0" gives 3 but "0.5" and "99999999999"
    // are refused.
    QTest::newRow("int") << QByteArray("7") << true << 7.0 << true << 7;
    QTest::newRow("plus sign") << QByteArray("+0.5") << true << 0.5 << false << 0;
    QTest::newRow("leading point") << QByteArray(".5") << true << 0.5 << false << 0;
    QTest::newRow("exponent") << QByteArray("1e-3") << true << 0.001 << false << 0;
    QTest::newRow("integral real") << QByteArray("3.0") << true << 3.0 << true << 3;
    QTest::newRow("negative int") << QByteArray("-1") << true << -1.0 << true << -1;
    QTest::newRow("inf") << QByteArray("inf") << false << 0.0 << false << 0;
    QTest::newRow("nan") << QByteArray("nan") << false << 0.0 << false << 0;
    QTest::newRow("overflow") << QByteArray("1e999") << false << 0.0 << false << 0;
    // A 1 followed by 400 zeros is 1e400, beyond the largest double (about 1.8e308), so it is
    // refused like "1e999".
    QTest::newRow("long overflow") << QByteArray("1" + QByteArray(400, '0')) << false << 0.0 << false << 0;
    QTest::newRow("underflow") << QByteArray("-1e-999") << true << 0.0 << true << 0;
    // This is 1e-401, below the smallest positive double, so it parses to 0 and is accepted, as an
    // integer too.
    QTest::newRow("long underflow") << QByteArray("0." + QByteArray(400, '0') + "1") << true << 0.0 << true << 0;
    QTest::newRow("int overflow") << QByteArray("99999999999") << true << 99999999999.0 << false << 0;
    QTest::newRow("trailing junk") << QByteArray("1.5x") << false << 0.0 << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0.0 << false << 0;
    QTest::newRow("comma decimal") << QByteArray("0,5") << false << 0.0 << false << 0;
}

void TestFormatToolkit::parseNumbers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isDouble);
    QFETCH(double, doubleValue);
    QFETCH(bool, isInt);
    QFETCH(int, intValue);
    // Starting at -42 means a parser that reported success without storing its value would fail
    // the compare; on failure the output is not checked.
    double d = -42;
    QCOMPARE(parseDouble(QByteArrayView(text), &d), isDouble);
    if (isDouble)
        QCOMPARE(d, doubleValue);
    int i = -42;
    QCOMPARE(parseInt(QByteArrayView(text), &i), isInt);
    if (isInt)
        QCOMPARE(i, intValue);
    // The QString forms agree with the byte forms.
    QCOMPARE(parseDouble(QStringView(QString::fromLatin1(text)), &d), isDouble);
    // floatOr gives the parsed value as float, or the fallback -1.0f whenever parseDouble refuses
    // the text.
    QCOMPARE(floatOr(QByteArrayView(text), -1.0f), isDouble ? float(doubleValue) : -1.0f);
}

void TestFormatToolkit::jsonValues()
{
    const QJsonObject o = QJsonDocument::fromJson(
        R"({"small": 5, "big": 5000000000, "real": 2.5, "text": "7", "huge": 1e300, "whole": 4.0})").object();
    // jsonInt takes only numbers that are integral and fit in int. 5000000000 exceeds 2147483647
    // and gives the fallback, though jsonInt64 reads it. 2.5, the string "7", 1e300 and a missing
    // key also give the fallback, while 4.0 counts as 4.
    QCOMPARE(jsonInt(o.value("small"), -1), 5);
    QCOMPARE(jsonInt(o.value("big"), -1), -1);
    QCOMPARE(jsonInt64(o.value("big"), -1), 5000000000LL);
    QCOMPARE(jsonInt(o.value("real"), -1), -1);
    QCOMPARE(jsonInt(o.value("whole"), -1), 4);
    QCOMPARE(jsonInt(o.value("text"), -1), -1);
    QCOMPARE(jsonInt64(o.value("huge"), -1), -1);
    QCOMPARE(jsonInt(o.value("missing"), -1), -1);
    QCOMPARE(jsonDouble(o.value("real"), 0), 2.5);
    QCOMPARE(jsonDouble(o.value("text"), 9), 9.0);
    QCOMPARE(jsonString(o.value("text")), QStringLiteral("7"));
    // jsonString returns the fallback for a value that is not a string rather than converting the
    // number.
    QCOMPARE(jsonString(o.value("small"), QStringLiteral("x")), QStringLiteral("x"));
}

void TestFormatToolkit::lineRules()
{
    auto lines = [](QByteArrayView text) {
        QList<QByteArray> out;
        forEachLine(text, [&out](QByteArrayView line) { out.append(line.toByteArray()); });
        return out;
    };
    // The leading escaped bytes do not appear in the first line. CRLF and LF both end a line, an
    // empty middle line is kept, and a final newline adds no empty line after "c".
    QCOMPARE(lines("\xEF\xBB\xBF"
                   "a\r\n\nb\nc\n"),
             (QList<QByteArray>{"a", "", "b", "c"}));
    QCOMPARE(lines("x"), QList<QByteArray>{"x"});
    // A lone newline is one empty line, while empty input yields no lines at all.
    QCOMPARE(lines("\n"), QList<QByteArray>{""});
    QCOMPARE(lines(""), QList<QByteArray>{});
}

void TestFormatToolkit::readWholeFileBounds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    QVERIFY(writeFile(path, QByteArray(100, 'x')));
    QByteArray bytes;
    // The limit is inclusive: a 100-byte file reads with a limit of 100 and fails with 99.
    QVERIFY(readWholeFile(path, 100, &bytes));
    QCOMPARE(bytes.size(), 100);
    QVERIFY(!readWholeFile(path, 99, &bytes));
    // A read over the limit leaves the output empty, not partly filled.
    QVERIFY(bytes.isEmpty());
    QVERIFY(!readWholeFile(dir.filePath("missing"), 100, &bytes));
    // readRegularFileHead returns at most the requested count, here the first 10 of 100 bytes.
    QCOMPARE(readRegularFileHead(path, 10).size(), 10);
}

void TestFormatToolkit::atomicWriteKeepsOldFileOnFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("labels.txt");
    QVERIFY(writeFileAtomically(path, "old\n"));
    QVERIFY(writeFileAtomically(path, "new\n"));
    QCOMPARE(readFile(path), QByteArray("new\n"));
    // A folder in the way of the temporary file makes the write fail; the
    // old content stays and nothing else is left behind.
    QVERIFY(QDir().mkpath(path + ".qmtmp"));
    QVERIFY(!writeFileAtomically(path, "newer\n"));
    QCOMPARE(readFile(path), QByteArray("new\n"));
    // writeFileAtomically does not create missing parent folders; ensureFolder does, and fails
    // when the path is an existing file.
    QVERIFY(!writeFileAtomically(dir.filePath("no/such/folder/x.txt"), "x"));
    QVERIFY(ensureFolder(dir.filePath("a/b/c")));
    QVERIFY(!ensureFolder(path));   // a file, not a folder
}

// A write that runs out of room fails and leaves the previous file as it was,
// for the per-image writer and the single-document writer alike.
void TestFormatToolkit::writesThatRunOutOfRoomKeepOldFile()
{
    QTemporaryDir dir;
    const QString labels = dir.filePath("labels.txt");
    const QString document = dir.filePath("annotations.json");
    QVERIFY(writeFileAtomically(labels, "old\n"));
    QVERIFY(writeDocumentFile(document, "old\n"));
    const QByteArray large(4096, 'x');
    {
        // The cap applies only inside this block, so the reads after the closing brace are not
        // limited.
        QmTest::FileSizeCap limit(1024);
        // active confirms the limit took effect; otherwise the failures below would prove nothing.
        QVERIFY(limit.active);
        QVERIFY(!writeFileAtomically(labels, large));
        QVERIFY(!writeDocumentFile(document, large));
    }
    QCOMPARE(readFile(labels), QByteArray("old\n"));
    QCOMPARE(readFile(document), QByteArray("old\n"));
    // Exactly the two original files remain, Hidden included, so neither writer left a temporary
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

namespace {

// Fills a buffer with pseudo-random bytes from the fixed seed 7, so every run copies the same
// content and a failure can be reproduced.
QByteArray randomBytes(qsizetype size)
{
    // Uninitialized skips zero-filling, since the loop overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// A device and inode pair identifies a file whatever name reaches it. It tells a replaced file
// from one kept in place, and a hard link from a copy.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    // The defaulted equality compares both fields, so a {0, 0} identity equals any other failed
    // lookup.
    bool operator==(const FileIdentity &) const = default;
};

// stat follows symbolic links, so a link path gives the identity of the file it points to.
FileIdentity identityOf(const QString &path)
{
    struct stat info {};
    // A path that cannot be stat'ed yields {0, 0}.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino};
}

} // namespace

// Copies of every kind of source: a file is copied byte for byte over the old
// destination; what is no regular file is refused without opening a FIFO or a
// device; a source that yields other bytes than its size says (a /proc file,
// as a file that changes while it is copied) fails. Only a complete copy ever
// takes the destination's place, and no temporary stays behind.
void TestFormatToolkit::copyIntoPlace_data()
{
    QTest::addColumn<QString>("kind");
    // The result is stored and compared as int, so the table column holds a plain int rather than
    // the enum type.
    QTest::addColumn<int>("expected");
    QTest::newRow("small file") << "small" << int(FileCopyResult::Copied);
    QTest::newRow("several megabytes") << "large" << int(FileCopyResult::Copied);
    QTest::newRow("empty file") << "empty" << int(FileCopyResult::Copied);
    QTest::newRow("through a symbolic link") << "symlink" << int(FileCopyResult::Copied);
    QTest::newRow("missing") << "missing" << int(FileCopyResult::NoSource);
    QTest::newRow("folder") << "folder" << int(FileCopyResult::NoSource);
    QTest::newRow("FIFO") << "fifo" << int(FileCopyResult::NoSource);
    // A kind starting with '/' is used directly as the source path; /dev/zero is a character
    // device that would never reach end of file.
    QTest::newRow("/dev/zero") << "/dev/zero" << int(FileCopyResult::NoSource);
    QTest::newRow("size says 0, yields bytes") << "/proc/self/status" << int(FileCopyResult::Failed);
    // The destination is made a hard link to the source, so both names share one inode.
    QTest::newRow("destination is the source") << "hardlink" << int(FileCopyResult::SameFile);
    QTest::newRow("destination folder missing") << "noFolder" << int(FileCopyResult::Failed);
    QTest::newRow("runs out of room") << "capped" << int(FileCopyResult::Failed);
}

void TestFormatToolkit::copyIntoPlace()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QString source = dir.filePath("source.png");
    QString destination = dir.filePath("out/copy.png");
    QVERIFY(QDir().mkpath(dir.filePath("out")));
    QVERIFY(writeFileAtomically(destination, "old\n"));
    // The large case is 5 * 1024 * 1024 + 17 = 5242897 bytes, not a multiple of any power-of-two
    // buffer size, so the last chunk of a copy is always partial.
    QByteArray content = randomBytes(kind == "large" ? 5 * 1024 * 1024 + 17 : kind == "empty" ? 0 : 3000);
    QVERIFY(writeFileAtomically(source, content));

    if (kind == "symlink") {
        QVERIFY(QFile::link(source, dir.filePath("link.png")));
        source = dir.filePath("link.png");
    } else if (kind == "missing") {
        source = dir.filePath("missing.png");
    } else if (kind == "folder") {
        source = dir.filePath("out");
    } else if (kind == "fifo") {
        source = dir.filePath("pipe.png");
        // Opening this FIFO for reading would block with no writer, so the test would hang if the
        // copy opened it.
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    } else if (kind.startsWith('/')) {
        source = kind;
    } else if (kind == "hardlink") {
        // link() fails when the new name already exists, so the pre-filled destination is removed
        // first.
        QVERIFY(QFile::remove(destination));
        QCOMPARE(::link(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()), 0);
    } else if (kind == "noFolder") {
        // The parent folder "none" is never created, so no destination exists before or after.
        destination = dir.filePath("none/copy.png");
    }
    // The identity is taken before copying, so a failed copy can be shown to leave the same file
    // in place, not a rewritten one.
    const FileIdentity before = identityOf(destination);

    FileCopyResult result;
    bool copiedAgain;
    {
        // The optional holds the cap only for the "capped" row and releases it at the closing
        // brace, before any file is read back.
        std::optional<QmTest::FileSizeCap> limit;
        if (kind == "capped")
            QVERIFY(limit.emplace(1024).active);
        result = copyRegularFileAtomically(source, destination);
        copiedAgain = copyFileAtomically(source, destination);
    }
    QCOMPARE(int(result), expected);
    QCOMPARE(copiedAgain, result == FileCopyResult::Copied || result == FileCopyResult::SameFile);

    if (result == FileCopyResult::Copied) {
        QCOMPARE(readFile(destination), content);
        // A real copy has its own inode; a link to the source would match here, and for the
        // symlink row identityOf follows the link to the source.
        QVERIFY(identityOf(destination) != identityOf(source));
    } else if (result == FileCopyResult::SameFile) {
        QCOMPARE(identityOf(destination), before);
        QCOMPARE(readFile(source), content);
    } else if (kind != "noFolder") {
        QCOMPARE(readFile(destination), QByteArray("old\n"));
        QCOMPARE(identityOf(destination), before);
    }
    // "out" must hold only copy.png, with hidden and system entries listed too, so no temporary,
    // FIFO or partial file stays beside it.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"copy.png"});
}

// A copy between two file systems, where the kernel refuses its in-kernel
// copy (EXDEV), still arrives whole by reading and writing.
void TestFormatToolkit::copyAcrossFileSystems()
{
    // The XXXXXX is replaced with a unique suffix, which puts the source on a memory-backed file
    // system separate from the default temporary folder.
    QTemporaryDir memory(QStringLiteral("/dev/shm/qmcopy-XXXXXX"));
    QTemporaryDir disk;
    if (!memory.isValid() || !disk.isValid())
        QSKIP("no /dev/shm here");
    const QString source = memory.filePath("source.png");
    const QString destination = disk.filePath("copy.png");
    const QByteArray content = randomBytes(200 * 1024 + 3);
    QVERIFY(writeFileAtomically(source, content));
    // Equal device numbers mean one file system, where the cross-device path would not be
    // exercised, so the test skips.
    if (identityOf(memory.path()).device == identityOf(disk.path()).device)
        QSKIP("/dev/shm and the temporary folder share a file system here");
    QCOMPARE(int(copyRegularFileAtomically(source, destination)), int(FileCopyResult::Copied));
    QCOMPARE(readFile(destination), content);
    // Only the copy is left in the destination folder, so the read-and-write path cleans up its
    // temporary too.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.png"});
}

// A stale temporary of an interrupted run is replaced; one that is a link is
// removed, never written through to the file it points at.
void TestFormatToolkit::staleTemporaryIsReplacedNotFollowed()
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside.txt");
    const QString labels = dir.filePath("labels.txt");
    const QString image = dir.filePath("image.png");
    const QString source = dir.filePath("source.png");
    QVERIFY(writeFileAtomically(outside, "keep\n"));
    QVERIFY(writeFileAtomically(source, "pixels"));
    // A leftover regular temporary for labels.txt, as an interrupted write would leave.
    QVERIFY(writeFileAtomically(labels + ".qmtmp", "stale"));
    // The image's temporary name is a symbolic link to outside.txt; writing through it would
    // overwrite that file.
    QVERIFY(QFile::link(outside, image + ".qmtmp"));
    // An earlier export's picture and label file: they are replaced through
    // the temporary (a file not there yet is written in place).
    QVERIFY(writeFileAtomically(image, "older"));
    QVERIFY(writeFileAtomically(labels, "older\n"));

    QVERIFY(writeFileAtomically(labels, "0 0.5 0.5 1 1\n"));
    QCOMPARE(int(copyRegularFileAtomically(source, image)), int(FileCopyResult::Copied));
    QCOMPARE(readFile(labels), QByteArray("0 0.5 0.5 1 1\n"));
    QCOMPARE(readFile(image), QByteArray("pixels"));
    // outside.txt still reads "keep", so the copy replaced the link instead of following it.
    QCOMPARE(readFile(outside), QByteArray("keep\n"));
    // System is included so a link left behind would be listed; no ".qmtmp" name remains.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"image.png", "labels.txt", "outside.txt", "source.png"}));
}

void TestFormatToolkit::xmlSafeTextDropsForbiddenCharacters()
{
    QCOMPARE(xmlSafeText(QStringLiteral("cat")), QStringLiteral("cat"));
    // The control character U+0001 is dropped while the tab, which XML 1.0 allows, stays.
    QCOMPARE(xmlSafeText(QString::fromUtf8("a\x01" "b\tc")), QStringLiteral("ab\tc"));
    QCOMPARE(xmlSafeText(QString::fromUtf8("çiçek 🐱")), QString::fromUtf8("çiçek 🐱"));
    QString lone = QStringLiteral("x");
    // 0xD800 is a high surrogate with no low surrogate after it.
    lone.append(QChar(0xD800));
    // A lone surrogate cannot be written; it becomes the replacement character.
    QCOMPARE(xmlSafeText(lone), QStringLiteral("x") + QChar(0xFFFD));
}

void TestFormatToolkit::exportStems_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("stems");
    QTest::newRow("no collision") << QStringList{"/a/x.jpg", "/a/y.png", "/b/photo.final.jpg"}
                                  << QStringList{"x", "y", "photo.final"};
    // The first image keeps its stem, and later ones with the same stem get _2, _3 in path order.
    QTest::newRow("same name, two folders") << QStringList{"/cam1/0001.jpg", "/cam2/0001.jpg", "/cam3/0001.jpg"}
                                            << QStringList{"0001", "0001_2", "0001_3"};
    QTest::newRow("same stem, other suffix") << QStringList{"/a/a.jpg", "/a/a.png"} << QStringList{"a", "a_2"};
    // /c/a_2.jpg naturally owns "a_2", so the second "a" skips to "a_3" even though it comes
    // first.
    QTest::newRow("generated name avoids a natural one")
        << QStringList{"/a/a.jpg", "/b/a.jpg", "/c/a_2.jpg"} << QStringList{"a", "a_3", "a_2"};
    // Collisions ignore letter case: "cat" collides with "Cat", which came first, and so becomes
    // "cat_2".
    QTest::newRow("letter case collides") << QStringList{"/a/Cat.jpg", "/b/cat.jpg"} << QStringList{"Cat", "cat_2"};
    // An empty path has no stem, so "image" is used and numbered like any other.
    QTest::newRow("empty path") << QStringList{"", ""} << QStringList{"image", "image_2"};
    // "classes" counts as taken regardless of case, so Classes.jpg cannot keep its stem;
    // "classes_2" is the next image's natural stem, so it moves on to "Classes_3".
    QTest::newRow("the class list's name is taken")
        << QStringList{"/a/Classes.jpg", "/b/classes_2.png"} << QStringList{"Classes_3", "classes_2"};
}

void TestFormatToolkit::exportStems()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, stems);
    QList<ImageEntry> images;
    for (const QString &path : paths)
        images.append(image(path, 10, 10));
    QCOMPARE(uniqueExportStems(images), stems);
}

void TestFormatToolkit::exportStemsScaleLinearly()
{
    // 50000 copies of one path make every image collide with all earlier ones.
    QList<ImageEntry> images(50000, image("/same/name.jpg", 1, 1));
    QElapsedTimer timer;
    timer.start();
    const QStringList stems = uniqueExportStems(images);
    QCOMPARE(stems.size(), 50000);
    // The first keeps "name" and the rest take _2 through _50000, so the last is "name_50000".
    QCOMPARE(stems.last(), QStringLiteral("name_50000"));
    QCOMPARE(QSet<QString>(stems.cbegin(), stems.cend()).size(), 50000);
    // Comparing each new stem with every earlier one would be about 50000 * 50000 / 2 = 1.25e9
    // checks; the 5-second bound catches that.
    QVERIFY2(timer.elapsed() < 5000, "unique stems must not be quadratic");
}

void TestFormatToolkit::exportFileNames()
{
    // The suffix comes from the source path; a source with no suffix ("frame") gets ".png".
    QCOMPARE(exportFileName("a_2", "/x/a.png"), QStringLiteral("a_2.png"));
    QCOMPARE(exportFileName("frame", "frame"), QStringLiteral("frame.png"));
    // Only the last suffix is removed, so "photo.final" keeps its inner dot.
    QCOMPARE(naturalExportStem("/x/photo.final.jpg"), QStringLiteral("photo.final"));
}

void TestFormatToolkit::datasetImagePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("keepBeside");  // MissingImage::BesideDatasetFile
    QTest::addColumn<QString>("expected"); // below the dataset folder; empty for none
    QTest::newRow("beside the file") << "beside.jpg" << false << "beside.jpg";
    // Backslashes count as separators. shots/moved.jpg does not exist, so the file found under
    // images/ by its file name alone is used.
    QTest::newRow("moved into images, written on Windows") << "shots\\moved.jpg" << false << "images/moved.jpg";
    // The image found in images/ wins even when missing images would be kept beside the file.
    QTest::newRow("moved into images, subfolder") << "shots/moved.jpg" << true << "images/moved.jpg";
    // LabelMe on Windows names the picture relative to the file with "\\".
    QTest::newRow("sibling folder, written on Windows") << "..\\photos\\up.jpg" << true << "../photos/up.jpg";
    QTest::newRow("subfolder, written on Windows") << "shots\\deep\\in.jpg" << false << "shots/deep/in.jpg";
    // CVAT keeps a task's folders below images/.
    QTest::newRow("folders kept below images") << "day/cam1/0001.jpg" << true << "images/day/cam1/0001.jpg";
    // Beside the file, "../beside.jpg" does not exist; only the file name is carried below
    // images/, never the "..".
    QTest::newRow("no way out of images") << "../beside.jpg" << false << "images/beside.jpg";
    // A folder of the image's name is no image: the real file in images/ wins.
    QTest::newRow("folder named as the image") << "folder.jpg" << false << "images/folder.jpg";
    QTest::newRow("folder named as the image, kept beside") << "folder.jpg" << true << "images/folder.jpg";
    // A missing image goes to images/ by file name, or stays as written below the dataset folder
    // when kept beside.
    QTest::newRow("missing, to images") << "missing.jpg" << false << "images/missing.jpg";
    QTest::newRow("missing, kept beside") << "sub/missing.jpg" << true << "sub/missing.jpg";
    // An empty name resolves to an empty string rather than the dataset folder itself.
    QTest::newRow("no name") << "" << true << "";
}

void TestFormatToolkit::datasetImagePaths()
{
    QFETCH(QString, name);
    QFETCH(bool, keepBeside);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QDir base(dir.filePath("set"));
    QVERIFY(writeImage(base.filePath("beside.jpg"), 4, 4));
    QVERIFY(writeImage(dir.filePath("photos/up.jpg"), 4, 4));
    QVERIFY(writeImage(base.filePath("shots/deep/in.jpg"), 4, 4));
    QVERIFY(writeImage(base.filePath("images/day/cam1/0001.jpg"), 4, 4));
    // folder.jpg is made a directory beside the dataset file, to stand in the way of the real
    // image in images/.
    QVERIFY(base.mkpath("images") && base.mkpath("folder.jpg"));
    QVERIFY(writeImage(base.filePath("images/moved.jpg"), 4, 4));
    QVERIFY(writeImage(base.filePath("images/folder.jpg"), 4, 4));
    const MissingImage missing = keepBeside ? MissingImage::BesideDatasetFile : MissingImage::InImagesFolder;
    // cleanPath folds "../photos" in the expected path, matching the cleaned result.
    QCOMPARE(resolveDatasetImagePath(base, name, missing),
             expected.isEmpty() ? QString() : QDir::cleanPath(base.filePath(expected)));
    // An absolute name stands as written, found or not.
    const QString absolute = base.filePath("elsewhere/missing.jpg");
    QCOMPARE(resolveDatasetImagePath(base, absolute, missing), absolute);
}

void TestFormatToolkit::imageExtensionsList()
{
    // The order is compared too, not just the members.
    QCOMPARE(imageExtensions, (QStringList{"jpg", "jpeg", "png", "bmp", "tiff", "tif", "webp"}));
    // The extension check ignores case: ".JPG" counts.
    QVERIFY(hasImageExtension("/a/B.JPG"));
    QVERIFY(!hasImageExtension("/a/b.txt"));
}

void TestFormatToolkit::probeImageSize()
{
    QTemporaryDir dir;
    QVERIFY(writeImage(dir.filePath("a.png"), 37, 21));
    // The namespace is written out because, inside this member function, the unqualified name
    // would find the slot itself.
    QCOMPARE(Quillmark::probeImageSize(dir.filePath("a.png")), QSize(37, 21));
    QVERIFY(writeFile(dir.filePath("broken.jpg"), "not an image"));
    // A file that does not decode, a missing file and an empty path each give QSize(0, 0).
    QCOMPARE(Quillmark::probeImageSize(dir.filePath("broken.jpg")), QSize(0, 0));
    QCOMPARE(Quillmark::probeImageSize(dir.filePath("missing.png")), QSize(0, 0));
    QCOMPARE(Quillmark::probeImageSize(QString()), QSize(0, 0));
}

void TestFormatToolkit::classListFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("classes.txt");
    // Names are trimmed, CRLF ends a line, the empty middle line stays as an empty name, and the
    // final newline adds none.
    QVERIFY(writeFile(path, " cat \r\n\ndog\n"));
    QStringList names;
    QVERIFY(readClassListFile(path, &names));
    QCOMPARE(names, (QStringList{"cat", "", "dog"}));
    QVERIFY(!readClassListFile(dir.filePath("missing.txt"), &names));
    // A failed read leaves the list empty, not holding the previous names.
    QVERIFY(names.isEmpty());
    // Each name is written followed by "\n", the last one included.
    QCOMPARE(classListFileBytes({"cat", "dog"}), QByteArray("cat\ndog\n"));
}

void TestFormatToolkit::dataYamlNames_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QStringList>("names");
    // Single-quoted, double-quoted and plain items are read alike.
    QTest::newRow("inline list") << QByteArray("nc: 3\nnames: ['person', \"car\", bike]\n")
                                 << QStringList{"person", "car", "bike"};
    QTest::newRow("dash list") << QByteArray("names:\n  - person\n  - car\n")
                               << QStringList{"person", "car"};
    QTest::newRow("dash list stops at the next key")
        << QByteArray("names:\n- person\n- car\nextra:\n- not a class\n") << QStringList{"person", "car"};
    QTest::newRow("index map") << QByteArray("names:\n  0: person\n  1: car\n") << QStringList{"person", "car"};
    // Entries are placed by index, not by order, and the gap at index 1 is filled with "class_1".
    QTest::newRow("index map keeps indices") << QByteArray("names:\n  2: car\n  0: person\n")
                                             << QStringList{"person", "class_1", "car"};
    // In single-quoted YAML, '' is one apostrophe; "no" and "1.5" stay strings instead of becoming
    // a boolean and a number.
    QTest::newRow("escaped quote") << QByteArray("names: ['driver''s seat', 'no', '1.5']\n")
                                   << QStringList{"driver's seat", "no", "1.5"};
    QTest::newRow("colon and hash") << QByteArray("names: ['a: b', 'c #d']\n") << QStringList{"a: b", "c #d"};
    QTest::newRow("roboflow layout")
        << QByteArray("train: ../train/images\nval: ../valid/images\n\nnc: 2\nnames: ['cat', 'dog']\n\n"
                      "roboflow:\n  workspace: w\n  project: p\n")
        << QStringList{"cat", "dog"};
    QTest::newRow("no names") << QByteArray("nc: 2\n") << QStringList{};
    // An index of 1000000000 is dropped, leaving only index 0.
    QTest::newRow("huge index ignored") << QByteArray("names:\n  0: a\n  1000000000: b\n") << QStringList{"a"};
    // Invalid YAML still yields the names: they are found by a line scan when the parser fails.
    QTest::newRow("invalid yaml, inline list")
        << QByteArray("path: [unclosed\nnames: [a, b]\n") << QStringList{"a", "b"};
    QTest::newRow("invalid yaml, dash list")
        << QByteArray("bad: : :\n  - x\n names\nnames:\n- a\n- b\n") << QStringList{"a", "b"};
    QTest::newRow("empty file") << QByteArray("") << QStringList{};
    // A scalar under names is no list, so no names are returned.
    QTest::newRow("scalar names") << QByteArray("names: person\n") << QStringList{};
}

void TestFormatToolkit::dataYamlNames()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.yaml");
    QVERIFY(writeFile(path, yaml));
    QCOMPARE(parseYoloYamlNames(path), names);
}

void TestFormatToolkit::dataYamlLargeClassList()
{
    // A class list too large for the YAML parser's node tree is still read,
    // in every form, and an oversized file gives no names.
    QTemporaryDir dir;
    const QString path = dir.filePath("data.yaml");
    QByteArray dashes = "nc: 100000\nnames:\n";
    QByteArray map = "names:\n";
    for (int i = 0; i < 100000; ++i) {
        dashes += "  - 'class number " + QByteArray::number(i) + "'\n";
        map += "  " + QByteArray::number(i) + ": class number " + QByteArray::number(i) + "\n";
    }
    for (const QByteArray &text : {dashes, map}) {
        // Each form is over 2 MiB, larger than the YAML parser's node tree handles.
        QVERIFY(text.size() > 2 * 1024 * 1024);
        QVERIFY(writeFile(path, text));
        const QStringList names = parseYoloYamlNames(path);
        QCOMPARE(names.size(), 100000);
        QCOMPARE(names.first(), QStringLiteral("class number 0"));
        QCOMPARE(names.last(), QStringLiteral("class number 99999"));
    }
    // The list at the top is valid, but the 5 MiB of '#' after it push the file over the size
    // limit, so nothing is read.
    QVERIFY(writeFile(path, "names: [a]\n" + QByteArray(5 * 1024 * 1024, '#')));
    QVERIFY(parseYoloYamlNames(path).isEmpty());
}

void TestFormatToolkit::dataYamlKeypointShape()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.yaml");
    QVERIFY(writeFile(path, "kpt_shape: [17, 3]\nnames: ['person']\n"));
    YoloDataYaml yaml = readYoloDataYaml(path);
    QCOMPARE(yaml.keypointCount, 17);
    QCOMPARE(yaml.keypointDims, 3);
    QVERIFY(writeFile(path, "kpt_shape: [5, 4]\n"));   // no such layout
    QVERIFY(!readYoloDataYaml(path).hasKeypointShape());
    // A negative keypoint count is rejected like an unknown layout.
    QVERIFY(writeFile(path, "kpt_shape: [-1, 3]\n"));
    QVERIFY(!readYoloDataYaml(path).hasKeypointShape());
    QVERIFY(writeFile(path, "names: [a\nkpt_shape: [4, 2]\n"));   // invalid YAML, lenient scan
    yaml = readYoloDataYaml(path);
    QCOMPARE(yaml.keypointCount, 4);
    QCOMPARE(yaml.keypointDims, 2);
    // A missing file gives an empty result rather than an error.
    QVERIFY(readYoloDataYaml(dir.filePath("missing.yaml")).names.isEmpty());
}

void TestFormatToolkit::findDataYaml()
{
    QTemporaryDir dir;
    // A folder without YAML files gives an empty path.
    QCOMPARE(findYoloDataYaml(dir.path()), QString());
    QVERIFY(writeFile(dir.filePath("b.yml"), "nc: 2\n"));
    // The ".yml" suffix is accepted as well as ".yaml".
    QCOMPARE(QFileInfo(findYoloDataYaml(dir.path())).fileName(), QStringLiteral("b.yml"));
    QVERIFY(writeFile(dir.filePath("c.yaml"), "names: [a]\n"));
    QVERIFY(writeFile(dir.filePath("Z.yaml"), "names: [b]\n"));   // after c.yaml, ignoring case
    QCOMPARE(QFileInfo(findYoloDataYaml(dir.path())).fileName(), QStringLiteral("c.yaml"));
    // data.yaml is preferred over the alphabetical first, even though it has no names.
    QVERIFY(writeFile(dir.filePath("data.yaml"), "x: 1\n"));
    QCOMPARE(QFileInfo(findYoloDataYaml(dir.path())).fileName(), QStringLiteral("data.yaml"));
}

void TestFormatToolkit::yamlScalarQuoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("ordinary") << "person" << "person";
    QTest::newRow("spaces inside") << "traffic light" << "traffic light";
    QTest::newRow("posix path") << "/data/out set" << "/data/out set";
    // Backslashes and a drive colon without a following space need no quoting.
    QTest::newRow("windows path") << "C:\\Users\\me\\out" << "C:\\Users\\me\\out";
    QTest::newRow("non-ascii") << QString::fromUtf8("çiçek") << QString::fromUtf8("çiçek");
    QTest::newRow("apostrophe") << "driver's seat" << "driver's seat";
    // Words YAML would read as a boolean, a null or a number are single-quoted so they read back
    // as text.
    QTest::newRow("boolean word") << "no" << "'no'";
    QTest::newRow("capital boolean") << "Yes" << "'Yes'";
    QTest::newRow("null") << "null" << "'null'";
    QTest::newRow("number") << "1.5" << "'1.5'";
    QTest::newRow("integer") << "42" << "'42'";
    QTest::newRow("colon space") << "a: b" << "'a: b'";
    QTest::newRow("hash comment") << "x #1" << "'x #1'";
    // Inside single quotes an apostrophe is doubled, so 'q' becomes '''q'''.
    QTest::newRow("leading quote") << "'q'" << "'''q'''";
    QTest::newRow("flow characters") << "a, b" << "'a, b'";
    QTest::newRow("empty") << "" << "''";
    // Single quotes cannot hold a newline escape, so this case switches to double quotes with \n.
    QTest::newRow("newline") << "a\nb" << "\"a\\nb\"";
}

void TestFormatToolkit::yamlScalarQuoting()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(yamlScalar(text), written);
}

void TestFormatToolkit::yamlQuotedListReadsBack()
{
    const QStringList names = {"cat", "driver's seat", "no", "1.5", "a: b", "x #y", "tab\there", "[x]"};
    // Every item is single-quoted, whether it needs quoting or not.
    QCOMPARE(yamlQuotedList({"cat", "dog"}), QStringLiteral("['cat', 'dog']"));
    QTemporaryDir dir;
    const QString path = dir.filePath("data.yaml");
    // The list round-trips through parseYoloYamlNames, covering apostrophes, a tab, brackets and
    // boolean-like words.
    QVERIFY(writeFile(path, ("names: " + yamlQuotedList(names) + "\n").toUtf8()));
    QCOMPARE(parseYoloYamlNames(path), names);
}

void TestFormatToolkit::splitCounts_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("trainPct");
    QTest::addColumn<int>("validPct");
    QTest::addColumn<QList<int>>("counts");
    // In every row the three counts add up to n. For example, 10 at 70/20 gives 7 train, 2 valid
    // and the remaining 1 test.
    QTest::newRow("10 at 70/20") << 10 << 70 << 20 << QList<int>{7, 2, 1};
    QTest::newRow("5 at 70/20") << 5 << 70 << 20 << QList<int>{4, 1, 0};
    QTest::newRow("3 at 50/50") << 3 << 50 << 50 << QList<int>{2, 1, 0};
    // At 90/20, train takes 9 of 10, so valid gets only the 1 left and test none.
    QTest::newRow("10 at 90/20") << 10 << 90 << 20 << QList<int>{9, 1, 0};
    QTest::newRow("empty") << 0 << 70 << 20 << QList<int>{0, 0, 0};
    QTest::newRow("all train") << 7 << 100 << 0 << QList<int>{7, 0, 0};
    // Percentages out of range still produce a full split, here with all 10 images in train.
    QTest::newRow("out of range percentages") << 10 << 150 << -5 << QList<int>{10, 0, 0};
    QTest::newRow("2 at 70/20") << 2 << 70 << 20 << QList<int>{1, 1, 0};
    QTest::newRow("large n") << 100000 << 70 << 20 << QList<int>{70000, 20000, 10000};
}

void TestFormatToolkit::splitCounts()
{
    QFETCH(int, n);
    QFETCH(int, trainPct);
    QFETCH(int, validPct);
    QFETCH(QList<int>, counts);
    const QList<ExportSplit> splits = computeExportSplits(n, trainPct, validPct);
    QCOMPARE(splits.size(), 3);
    QCOMPARE(splits.at(0).name, QStringLiteral("train"));
    QCOMPARE(splits.at(1).name, QStringLiteral("valid"));
    QCOMPARE(splits.at(2).name, QStringLiteral("test"));
    QCOMPARE((QList<int>{splits.at(0).count, splits.at(1).count, splits.at(2).count}), counts);
    // The splits are consecutive ranges: valid starts where train ends, and test after train and
    // valid.
    QCOMPARE(splits.at(1).start, counts.at(0));
    QCOMPARE(splits.at(2).start, counts.at(0) + counts.at(1));
}

QM_TEST_MAIN(TestFormatToolkit)
#include "tst_formattoolkit.moc"
