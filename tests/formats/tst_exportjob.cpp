/*
 * Tests the export job that writes a Dataset through a format handler. It covers whole and split
 * exports, image copies, progress reports, result and error texts, the journal a later export uses
 * to clear what an unfinished one left, and copies of pictures rewritten while they are read.
 * Helpers build datasets from real image files on disk, and run() calls runExportJob while
 * collecting every progress call into an Outcome. RecordingHandler stands in for a format and
 * captures the path, class list and image names that each export call receives. Each slot works
 * inside a QTemporaryDir, checks the files written below the output folder, and often reads them
 * back through the format's own importer. Some slots rely on POSIX calls (FIFOs, Unix sockets,
 * hard links, lstat).
 */
#include "QmTest.h"

#include "FormatTestSupport.h"
#include "RewrittenPictures.h"

#include "formats/ExportJob.h"
#include "formats/ExportJournal.h"
#include "formats/FormatRegistry.h"
#include "formats/QpkgHandler.h"
#include "formats/YoloHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Quillmark;
using namespace FormatTest;

namespace {

using Calls = QList<QPair<int, int>>;

// A handler that records what it is given and fails on request.
class RecordingHandler : public IFormatHandler {
public:
    // The tests select this handler with the format string "Recorder" and pass it directly to
    // runExportJob, so it needs no registry entry. Import is refused, so the handler serves only
    // exports.
    QString name() const override { return QStringLiteral("Recorder"); }
    QString extension() const override { return QStringLiteral("rec"); }
    bool canImport(const QString &) const override { return false; }
    bool importDataset(const QString &, Dataset &, ProgressCallback) override { return false; }
    // Appends the target path, the class names and the bare file names to the recorded lists, so a
    // split export leaves one entry per subset in call order. It then reports (i + 1, count) for
    // each image. Its return value comes from counting failAfter down. With failAfter = 2, the
    // first call leaves 1 and succeeds and the second leaves 0 and fails. With -1 the count moves
    // to -2, -3 and so on, and never reaches zero.
    bool exportDataset(const QString &path, const Dataset &dataset, ProgressCallback progress) override
    {
        paths.append(path);
        classLists.append(dataset.classNames());
        QStringList files;
        for (const ImageEntry &e : dataset.images)
            files.append(QFileInfo(e.filePath).fileName());
        imageLists.append(files);
        for (int i = 0; i < dataset.images.size(); ++i) {
            if (progress)
                progress(i + 1, int(dataset.images.size()));
        }
        return --failAfter != 0;
    }

    QStringList paths;
    QList<QStringList> classLists;
    QList<QStringList> imageLists;
    int failAfter = -1;   // the n-th call fails; -1 never
};

// Sets shuffle to false so that subsets take images in dataset order, which makes the checks on
// file placement predictable. Every other field keeps the defaults pinned in defaultConfig:
// 70/20/10, copyImages and generateYaml on, embedBase64 off.
ExportConfig config(const QString &format, const QString &output, bool split)
{
    ExportConfig c;
    c.format = format;
    c.outputPath = output;
    c.split = split;
    c.shuffle = false;
    return c;
}

// Holds everything a run reports: the success flag, the error and result texts written through
// runExportJob's pointers, and each progress call in arrival order.
struct Outcome {
    bool ok = false;
    QString error;
    QString result;
    Calls calls;
};

// Passes the dataset's own image count as the expected total. Each progress callback appends
// (current, total) to outcome.calls, so tests can compare the exact sequence of reports.
Outcome run(IFormatHandler *handler, const ExportConfig &c, const Dataset &dataset, bool handlerWritesImages = false)
{
    Outcome outcome;
    outcome.ok = runExportJob(handler, c, dataset, int(dataset.images.size()), handlerWritesImages,
                              [&](int current, int total) { outcome.calls.append({current, total}); },
                              &outcome.error, &outcome.result);
    return outcome;
}

// Builds the expected progress list for consecutive counts. For example, sequence(1, 3, 3) gives
// {1,3}, {2,3}, {3,3}.
Calls sequence(int from, int to, int total)
{
    Calls calls;
    for (int i = from; i <= to; ++i)
        calls.append({i, total});
    return calls;
}

// Progress that rises to the total and ends there: image copies run beside
// the label files, so counts may be skipped, but they never go back.
bool risesTo(const Calls &calls, int total)
{
    // Rejects an empty list and any list whose last call is not exactly (total, total).
    if (calls.isEmpty() || calls.last() != QPair<int, int>{total, total})
        return false;
    // Starting at 1 makes a first report of 0 fail. For example, {1,5},{3,5},{5,5} passes, and
    // {2,5},{1,5},{5,5} fails on the drop from 2 to 1.
    int previous = 1;
    for (const auto &[current, reportedTotal] : calls) {
        if (reportedTotal != total || current < previous)
            return false;
        previous = current;
    }
    return true;
}

// n real images src/img<i>.png of 10 x 10 with one box each, classes cat and dog.
Dataset petDataset(const QString &folder, int n)
{
    // Even indices get a "cat" box and odd ones a "dog" box, so classNames() gives cat then dog.
    // The hue step of 30 degrees makes each file's bytes differ, so a copy placed under the wrong
    // name shows up when the bytes are compared.
    Dataset dataset;
    for (int i = 0; i < n; ++i) {
        const QString path = QStringLiteral("%1/img%2.png").arg(folder).arg(i);
        writeImage(path, 10, 10, QColor::fromHsv(i * 30 % 360, 255, 255));
        dataset.addImage(image(path, 10, 10, {box(i % 2 ? "dog" : "cat", 0, 0, 5, 5)}));
    }
    return dataset;
}

} // namespace

// Each slot is independent and builds its own temporary folders. The _data slots feed their rows
// to the slot of the same name.
class TestExportJob : public QObject {
    Q_OBJECT
private slots:
    void defaultConfig();
    void targetPaths();
    void wholeExportWithImageCopies();
    void wholeExportInMemoryAndCollidingImages();
    void wholeExportHandlerFailure();
    void yoloWholeExportReadsBackExactly_data();
    void yoloWholeExportReadsBackExactly();
    void yoloFamilyWritesAndDetectsItsOwnLayout_data();
    void yoloFamilyWritesAndDetectsItsOwnLayout();
    void missingPixelsFailTheExport_data();
    void missingPixelsFailTheExport();
    void earlierExportIsReplacedNotMixedIn();
    void unfinishedExportIsClearedByTheNext_data();
    void unfinishedExportIsClearedByTheNext();
    void journalThatIsNoFileIsNotUsed_data();
    void journalThatIsNoFileIsNotUsed();
    void journalLinesNameExactlyWhatTheySay();
    void sourceInsideTheOutputIsKept();
    void unknownSizesAreMeasured();
    void packageImagesAreExported();
    void splitOneFileFormatsWriteInsideTheirFolders();
    void handlerWritingImagesGetsNoCopies();
    void yoloSplitLayout();
    void yoloSplitRoundTripsKeypointsAndPolygons();
    void yoloSplitCollisionsAndInMemoryPixels();
    void emptyYoloSplit();
    void yoloSplitYamlNamesOnlyWrittenFolders();
    void splitPartitions();
    void shuffledSplitIsAPartition();
    void handlerSplitGivesEverySubsetTheClassList();
    void handlerSplitCopiesImagesUnderUniqueNames();
    void splitFailuresNameTheSubset();
    void outputFolderCannotBeCreated();
    void emptyProgressCallback();
    void noPictureFoundWhileCopying();
    void yoloSplitLeavesNoPicturesOutBeforeSplitting();
    void picturesRewrittenInPlaceAreCopiedWhole_data();
    void picturesRewrittenInPlaceAreCopiedWhole();
};

// Pins the defaults that config() and the other tests rely on, such as the 70/20/10 split behind
// the 7/2/1 counts of a ten-image dataset.
void TestExportJob::defaultConfig()
{
    const ExportConfig c;
    QCOMPARE(c.format, QString());
    QCOMPARE(c.outputPath, QString());
    QVERIFY(!c.split);
    QCOMPARE(c.trainPct, 70);
    QCOMPARE(c.validPct, 20);
    QCOMPARE(c.testPct, 10);
    QVERIFY(c.copyImages);
    QVERIFY(c.generateYaml);
    QVERIFY(c.shuffle);
    QVERIFY(!c.embedBase64);
}

void TestExportJob::targetPaths()
{
    // Formats that write one file get that file under the output folder, and the others get the
    // folder itself. The lowercase "coco" falls back to the folder, so the format name is matched
    // with its case.
    QCOMPARE(exportTargetPath("COCO", "/o"), QStringLiteral("/o/annotations.json"));
    QCOMPARE(exportTargetPath("CreateML", "/o"), QStringLiteral("/o/annotations.createml.json"));
    QCOMPARE(exportTargetPath("Florence-2", "/o"), QStringLiteral("/o/annotations.jsonl"));
    QCOMPARE(exportTargetPath("PaliGemma", "/o"), QStringLiteral("/o/_annotations.jsonl"));
    QCOMPARE(exportTargetPath("RetinaNet", "/o"), QStringLiteral("/o/_annotations.csv"));
    QCOMPARE(exportTargetPath("YOLO", "/o"), QStringLiteral("/o"));
    QCOMPARE(exportTargetPath("coco", "/o"), QStringLiteral("/o"));
}

// Three images give six progress steps and then a repeated end. handlerWritingImagesGetsNoCopies
// shows that three images without copies give only 1..3, so the extra steps here come with the
// copies.
void TestExportJob::wholeExportWithImageCopies()
{
    QTemporaryDir dir;
    const Dataset dataset = petDataset(dir.filePath("src"), 3);
    const QString out = dir.filePath("out");
    const Outcome o = run(FormatRegistry::instance().find("COCO"), config("COCO", out, false), dataset);
    QVERIFY2(o.ok, qPrintable(o.error));
    QCOMPARE(o.result, QStringLiteral("Exported 3 images → %1").arg(out));
    QCOMPARE(o.calls, sequence(1, 6, 6) + Calls({{6, 6}}));
    // The pictures lie beside the file that names them.
    QCOMPARE(filesBelow(out), (QStringList{"annotations.json", "img0.png", "img1.png", "img2.png"}));
    // The copy is byte for byte the source, not a re-encoded picture.
    QCOMPARE(readFile(out + "/img1.png"), readFile(dir.filePath("src/img1.png")));
}

// Mixes two files that share a name with two entries that have no file on disk: one whose pixels
// are held in a QImage, and one whose encoded bytes are held in imageData.
void TestExportJob::wholeExportInMemoryAndCollidingImages()
{
    QTemporaryDir dir;
    Dataset dataset;
    writeImage(dir.filePath("cam1/0001.jpg"), 4, 4, Qt::red);
    writeImage(dir.filePath("cam2/0001.jpg"), 4, 4, Qt::blue);
    dataset.addImage(image(dir.filePath("cam1/0001.jpg"), 4, 4, {box("cat", 0, 0, 1, 1)}));
    dataset.addImage(image(dir.filePath("cam2/0001.jpg"), 4, 4, {box("cat", 1, 1, 1, 1)}));
    // The name has no extension and its pixels exist only in memory. The test expects them to be
    // written as clip_frame_000003.png at 6 × 5.
    ImageEntry frame = image("clip_frame_000003", 6, 5, {box("cat", 2, 2, 1, 1)});
    frame.image = QImage(6, 5, QImage::Format_RGB32);
    frame.image.fill(Qt::green);
    dataset.addImage(frame);
    // The path does not exist, but imageData holds PNG bytes. The test expects those bytes to be
    // written unchanged under the name packed.jpg.
    ImageEntry packed = image("/gone/packed.jpg", 3, 3);
    QBuffer buffer(&packed.imageData);
    buffer.open(QIODevice::WriteOnly);
    QImage(3, 3, QImage::Format_RGB32).save(&buffer, "PNG");
    dataset.addImage(packed);

    const QString out = dir.filePath("out");
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, false), dataset);
    QVERIFY2(o.ok, qPrintable(o.error));
    // The second 0001.jpg is written as 0001_2.jpg, and its label file takes the same stem, so
    // each label file stays paired with its picture.
    QCOMPARE(filesBelow(out), (QStringList{"classes.txt", "data.yaml", "images/0001.jpg", "images/0001_2.jpg",
                                           "images/clip_frame_000003.png", "images/packed.jpg", "labels/0001.txt",
                                           "labels/0001_2.txt", "labels/clip_frame_000003.txt", "labels/packed.txt"}));
    // Labels stay with their own pixels.
    QCOMPARE(readFile(out + "/labels/0001_2.txt"), QByteArray("0 0.375 0.375 0.25 0.25\n"));
    // The label compared above is cam2's box (1, 1, 1, 1) on a 4 × 4 picture: centre 1.5 / 4 =
    // 0.375 and size 1 / 4 = 0.25. This line checks that the picture beside that label is cam2's
    // as well.
    QCOMPARE(readFile(out + "/images/0001_2.jpg"), readFile(dir.filePath("cam2/0001.jpg")));
    QCOMPARE(QImage(out + "/images/clip_frame_000003.png").size(), QSize(6, 5));
    QCOMPARE(readFile(out + "/images/packed.jpg"), packed.imageData);
}

void TestExportJob::wholeExportHandlerFailure()
{
    QTemporaryDir dir;
    RecordingHandler handler;
    // Setting failAfter = 1 makes the first and only handler call of a whole export fail.
    handler.failAfter = 1;
    Dataset dataset = petDataset(dir.filePath("src"), 2);
    QString error;
    QString result = QStringLiteral("untouched");
    // The call is made directly, with an empty progress callback, so the test can check that the
    // result string keeps its earlier value.
    QVERIFY(!runExportJob(&handler, config("Recorder", dir.filePath("out"), false), dataset, 2, false, {}, &error,
                          &result));
    QCOMPARE(error, QStringLiteral("Export failed."));
    QCOMPARE(result, QStringLiteral("untouched"));
    // After the handler fails, the test expects no images folder in the output.
    QVERIFY(!QFileInfo::exists(dir.filePath("out/images")));
}

namespace {

// A segmentation dataset whose shapes touch the picture's border: boxes over
// the whole picture and from its corner, polygons with vertices on all four
// edges (the normalised 0 and 1 that keypoint visibilities are made of).
Dataset borderDataset(const QString &folder)
{
    // The shapes sit on the picture's edges, so normalised coordinates of exactly 0 and 1 appear
    // in the label files and must be read back as coordinates.
    Dataset dataset;
    const QString a = folder + "/a.png";
    const QString b = folder + "/b.png";
    writeImage(a, 200, 100);
    writeImage(b, 64, 64);
    // On the 200 × 100 picture the first box covers the whole picture, the second starts at its
    // corner, and the polygons place vertices on all four edges.
    dataset.addImage(image(a, 200, 100,
                           {box("cat", 0, 0, 200, 100), box("dog", 0, 0, 20, 10),
                            polygon("cat", {{0, 0}, {200, 0}, {200, 100}, {0, 100}, {100, 50}}),
                            polygon("dog", {{0, 50}, {100, 0}, {200, 50}, {150, 100}, {50, 100}, {0, 100}, {0, 75}})}));
    // Written as 0 0.5 0 1 0.5 0.5 1 0 1 0 0: the fields where a keypoint line
    // has its visibilities hold 0 and 0.
    dataset.addImage(image(b, 64, 64, {polygon("cat", {{32, 0}, {64, 32}, {32, 64}, {0, 64}, {0, 0}})}));
    return dataset;
}

// A box as a label file that holds outlines gives it back: the outline of
// its four corners, top left first and clockwise.
QList<Annotation> boxesAsOutlines(QList<Annotation> labels)
{
    // Takes the list by value, so the caller's annotations stay unchanged. normalized() gives the
    // same corners for a rectangle with a negative width or height. For example, box (0, 0, 20,
    // 10) becomes (0,0), (20,0), (20,10), (0,10).
    for (Annotation &a : labels) {
        if (a.kind != BoundingBox)
            continue;
        const QRectF r = a.bbox.normalized();
        a.kind = Polygon;
        a.points = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    }
    return labels;
}

// Compares annotations position by position, so their order must match. Coordinates may differ by
// 0.01, which absorbs the rounding of the normalised text. A failing QCOMPARE inside this helper
// returns from the helper and still records the failure.
void compareAnnotations(const QList<Annotation> &actual, const QList<Annotation> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int j = 0; j < expected.size(); ++j) {
        QCOMPARE(actual.at(j).className, expected.at(j).className);
        QCOMPARE(actual.at(j).kind, expected.at(j).kind);
        QVERIFY(pointsClose(actual.at(j).points, expected.at(j).points, 0.01));
        fuzzyCompareRect(actual.at(j).bbox, expected.at(j).bbox, 0.01);
        QCOMPARE(actual.at(j).keypointVis, expected.at(j).keypointVis);
    }
}

} // namespace

// The three rows cover data.yaml on and off, and a keypoint label added beside the polygons with
// the YAML on.
void TestExportJob::yoloWholeExportReadsBackExactly_data()
{
    QTest::addColumn<bool>("yaml");
    QTest::addColumn<bool>("pose");
    QTest::newRow("with data.yaml") << true << false;
    QTest::newRow("without data.yaml") << false << false;
    QTest::newRow("keypoints beside polygons") << true << true;
}

// Exports the border dataset as one whole YOLO folder and then reads it back with YoloHandler, so
// both writer and reader must handle coordinates of exactly 0 and 1.
void TestExportJob::yoloWholeExportReadsBackExactly()
{
    QFETCH(bool, yaml);
    QFETCH(bool, pose);
    QTemporaryDir dir;
    Dataset dataset = borderDataset(dir.filePath("src"));
    if (pose) {
        // The keypoint adds a third class, "person", and three points with three values each, so
        // the YAML gains kpt_shape [3, 3], nc becomes 3, and the names list becomes 'cat', 'dog',
        // 'person'.
        dataset.images[1].labels.append(keypoints("person", {0, 0, 64, 40}, {{0, 0}, {64, 0}, {32, 40}}, {2, 1, 0}));
    }
    const QString out = dir.filePath("out");
    ExportConfig c = config("YOLO", out, false);
    c.generateYaml = yaml;
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), c, dataset);
    QVERIFY2(o.ok, qPrintable(o.error));
    QCOMPARE(o.result, QStringLiteral("Exported 2 images → %1").arg(out));
    QVERIFY(risesTo(o.calls, 2));
    // filesBelow returns sorted paths, so data.yaml is inserted at index 1, right after
    // classes.txt.
    QStringList expected{"classes.txt", "images/a.png", "images/b.png", "labels/a.txt", "labels/b.txt"};
    if (yaml)
        expected.insert(1, "data.yaml");
    QCOMPARE(filesBelow(out), expected);
    // In a whole export, train and val both point at the same images folder.
    if (yaml) {
        // No "path": the folders are relative to the data.yaml.
        QCOMPARE(readFile(out + "/data.yaml"),
                 QStringLiteral("# Dataset root: the folder of this file. The folders below are relative to it.\n"
                                "train: images\nval: images\n\n%1nc: %2\nnames: [%3]\n")
                     .arg(pose ? "kpt_shape: [3, 3]\n" : "", pose ? "3" : "2",
                          pose ? "'cat', 'dog', 'person'" : "'cat', 'dog'")
                     .toUtf8());
    }
    QCOMPARE(readFile(out + "/images/b.png"), readFile(dir.filePath("src/b.png")));

    YoloHandler handler;
    // The exported folder must be recognised by the same format's detection before it is imported.
    QVERIFY(handler.canImport(out));
    Dataset back;
    QVERIFY(handler.importDataset(out, back, {}));
    QCOMPARE(back.images.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Entries come back in export order and under the original file names, because no name
        // collided.
        QCOMPARE(QFileInfo(back.images.at(i).filePath).fileName(), QFileInfo(dataset.images.at(i).filePath).fileName());
        // The boxes, written as their four corners beside the polygons, come
        // back as those outlines.
        compareAnnotations(back.images.at(i).labels, boxesAsOutlines(dataset.images.at(i).labels));
    }
}

// Nine YOLO-family format names, each exported split and whole, make eighteen rows.
void TestExportJob::yoloFamilyWritesAndDetectsItsOwnLayout_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("split");
    for (const char *name : {"YOLO", "YOLOv4 Scaled", "Roboflow YOLO", "YOLOv5 PyTorch", "YOLOv7 PyTorch", "YOLOv8",
                             "YOLOv9", "YOLOv11", "YOLOv12"}) {
        QTest::addRow("%s split", name) << QString::fromLatin1(name) << true;
        QTest::addRow("%s whole", name) << QString::fromLatin1(name) << false;
    }
}

// Each format must write a layout its own canImport accepts, and its importer must recover all ten
// images with their box.
void TestExportJob::yoloFamilyWritesAndDetectsItsOwnLayout()
{
    QFETCH(QString, format);
    QFETCH(bool, split);
    IFormatHandler *handler = FormatRegistry::instance().find(format);
    QVERIFY(handler);
    QTemporaryDir dir;
    const Dataset dataset = petDataset(dir.filePath("src"), 10);
    const QString out = dir.filePath("out");
    const Outcome o = run(handler, config(format, out, split), dataset);
    QVERIFY2(o.ok, qPrintable(o.error));

    const QStringList files = filesBelow(out);
    // With shuffle off, ten images at 70/20/10 put img7 and img8 in valid, so a split export is
    // probed with img8 under valid/. Whole exports are probed with img3, which is expected at the
    // top of the output folder except for YOLOv4 Scaled, which is expected under train/.
    const QString set = split ? "valid/" : format == "YOLOv4 Scaled" ? "train/" : "";
    const QString image = split ? "img8" : "img3";
    QVERIFY2(files.contains(set + "labels/" + image + ".txt"), qPrintable(files.join(' ')));
    QVERIFY2(files.contains(set + "images/" + image + ".png"), qPrintable(files.join(' ')));
    QVERIFY(files.contains("classes.txt"));
    const QByteArray yaml = readFile(out + "/data.yaml");
    // The roboflow block naming the output folder "out" as project is expected in every format
    // except plain YOLO and YOLOv4 Scaled.
    QCOMPARE(yaml.contains("\nroboflow:\n  project: out\n"), format != "YOLO" && format != "YOLOv4 Scaled");

    QVERIFY2(handler->canImport(out), "the format detects its own output");
    Dataset back;
    QVERIFY(handler->importDataset(out, back, {}));
    QCOMPARE(back.images.size(), 10);
    for (const ImageEntry &e : std::as_const(back.images)) {
        QVERIFY2(e.filePath.endsWith(".png"), qPrintable(e.filePath));
        QCOMPARE(e.labels.size(), 1);
        // Each image's single box was written from (0, 0, 5, 5) on 10 × 10, so it must read back
        // as that rectangle in pixels.
        fuzzyCompareRect(e.labels.first().bbox, QRectF(0, 0, 5, 5));
    }
}

// The rows cover job copies, whole and split, and two formats that write their own images, where
// run() is told so through formatWritesOwnImages.
void TestExportJob::missingPixelsFailTheExport_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("split");
    QTest::newRow("YOLO") << "YOLO" << false;
    QTest::newRow("YOLO split") << "YOLO" << true;
    QTest::newRow("COCO") << "COCO" << false;
    QTest::newRow("Pascal VOC split") << "Pascal VOC" << true;
    QTest::newRow("Multiclass, writing its own images") << "Multiclass" << false;
    QTest::newRow("YOLOv8 OBB split, writing its own images") << "YOLOv8 OBB" << true;
}

void TestExportJob::missingPixelsFailTheExport()
{
    QFETCH(QString, format);
    QFETCH(bool, split);
    QTemporaryDir dir;
    Dataset dataset = petDataset(dir.filePath("src"), 3);
    // The fourth entry names a file that was never written.
    dataset.addImage(image(dir.filePath("gone/missing.jpg"), 10, 10, {box("cat", 0, 0, 1, 1)}));
    const QString out = dir.filePath("out");
    const bool ownImages = formatWritesOwnImages(format);
    Outcome o = run(FormatRegistry::instance().find(format), config(format, out, split), dataset, ownImages);
    QVERIFY(!o.ok);
    // The path in the message uses the platform's native separators.
    QCOMPARE(o.error, QStringLiteral("Export failed: the image %1 cannot be found.")
                          .arg(QDir::toNativeSeparators(dir.filePath("gone/missing.jpg"))));
    QVERIFY(o.result.isEmpty());
    // The failure must come before anything is written, since the output folder holds no files at
    // all.
    QCOMPARE(filesBelow(out), QStringList()); // nothing half-written

    // Several are counted and the first ones named.
    for (int i = 0; i < 6; ++i)
        dataset.addImage(image(QStringLiteral("/gone/%1.jpg").arg(i), 10, 10));
    // Six more missing files make seven in all. The message counts them instead of naming just
    // one.
    o = run(FormatRegistry::instance().find(format), config(format, out, split), dataset, ownImages);
    QVERIFY(!o.ok);
    QVERIFY2(o.error.startsWith("Export failed: 7 images cannot be found:\n"), qPrintable(o.error));
    // Seven missing images give an error of seven lines in all: the header and six after it.
    QCOMPARE(o.error.count('\n'), 6);

    // Without image copies the labels need no pixels.
    if (ownImages)
        return;
    ExportConfig labelsOnly = config(format, out, split);
    // With copyImages off, the same seven missing files no longer fail the export.
    labelsOnly.copyImages = false;
    o = run(FormatRegistry::instance().find(format), labelsOnly, dataset);
    QVERIFY2(o.ok, qPrintable(o.error));
}

// Two exports go into the same folder. The second uses pictures of the same names at a different
// size, so any stale file would show up either by its bytes or by a label made for the wrong size.
void TestExportJob::earlierExportIsReplacedNotMixedIn()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    Dataset first;
    Dataset second;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("img%1.png").arg(i);
        writeImage(dir.filePath("old/" + name), 10, 10, Qt::red);
        writeImage(dir.filePath("new/" + name), 20, 20, Qt::blue);
        first.addImage(image(dir.filePath("old/" + name), 10, 10, {box("cat", 0, 0, 5, 5)}));
        second.addImage(image(dir.filePath("new/" + name), 20, 20, {box("cat", 0, 0, 5, 5)}));
    }
    for (const QString &format : {QStringLiteral("YOLO"), QStringLiteral("Pascal VOC")}) {
        ExportConfig c = config(format, out + "/" + format, true);
        // At 50/50 the four images split two and two, and test receives none.
        c.trainPct = 50;
        c.validPct = 50;
        QVERIFY(run(FormatRegistry::instance().find(format), c, first).ok);
        QVERIFY(run(FormatRegistry::instance().find(format), c, second).ok);
        // Every picture is the new one, beside labels made for its size.
        const QString train = out + "/" + format + "/train";
        const QString picture = format == "YOLO" ? train + "/images/img1.png" : train + "/img1.png";
        // The label checked below comes from box (0, 0, 5, 5) on the new 20 × 20 picture: centre
        // 2.5 / 20 = 0.125 and size 5 / 20 = 0.25. The old 10 × 10 picture would have given 0.25
        // and 0.5.
        QCOMPARE(readFile(picture), readFile(dir.filePath("new/img1.png")));
        if (format == "YOLO")
            QCOMPARE(readFile(train + "/labels/img1.txt"), QByteArray("0 0.125 0.125 0.25 0.25\n"));
        else
            QVERIFY(readFile(train + "/img1.xml").contains("<width>20</width>"));
        // Neither run may leave a .qmtmp temporary behind.
        QVERIFY(!filesBelow(out).join(' ').contains(".qmtmp"));
    }
}

// Each row names where a split folder's pictures lie for the format, and a path where the export
// writes late. A folder placed at that path makes the first export fail after the pictures are
// already copied.
void TestExportJob::unfinishedExportIsClearedByTheNext_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("pictures"); // where a split folder's pictures lie
    QTest::addColumn<QString>("blocker");  // a folder where the export writes late
    // For YOLOv8, classes.txt is the late file, and its pictures lie under train/images.
    QTest::newRow("YOLOv8") << "YOLOv8" << "/images" << "classes.txt";
    QTest::newRow("Pascal VOC") << "Pascal VOC" << "" << "train/img5.xml";
    QTest::newRow("LabelMe") << "LabelMe" << "" << "train/img5.json";
    QTest::newRow("COCO") << "COCO" << "" << "train/annotations.json";
}

// An export that ends before it is complete (here it fails late; a kill is
// the same) put pictures and annotation files into folders the next export,
// split otherwise, does not write: they go, with the temporaries and the
// cut-off picture a kill leaves, and every file of the user's stays.
void TestExportJob::unfinishedExportIsClearedByTheNext()
{
    // The first export sends all six images to train and fails. The second splits them three and
    // three, so train keeps img0..img2 only, and anything named img3..img5 left in train must be
    // cleared by the journal.
    QFETCH(QString, format);
    QFETCH(QString, pictures);
    QFETCH(QString, blocker);
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    const Dataset dataset = petDataset(dir.filePath("src"), 6);
    const QString train = out + "/train" + pictures;
    // These are files the export never wrote. img7.xml follows the export's naming, but no image
    // has index 7, so the journal does not list it.
    writeImage(train + "/mine.png", 4, 4, Qt::green);
    QVERIFY(writeFile(out + "/train/notes.txt", "the user's"));
    QVERIFY(writeFile(out + "/train/img7.xml", "the user's"));
    // A folder where the export needs a file.
    QVERIFY(QDir().mkpath(out + "/" + blocker));
    IFormatHandler *handler = FormatRegistry::instance().find(format);
    ExportConfig c = config(format, out, true);
    // With 100% train, every picture of the failing export lands in train.
    c.trainPct = 100;
    c.validPct = 0;
    QVERIFY(!run(handler, c, dataset).ok);
    // The failed export leaves its journal, which lists what it wrote.
    QVERIFY(QFileInfo::exists(out + "/" + ExportJournal::fileName()));
    // What a kill during the copies leaves: a cut-off picture, a temporary.
    QVERIFY(QFile::resize(train + "/img3.png", 20));
    QVERIFY(writeFile(train + "/img4.png" + ".qmtmp", "cut"));
    // A journal is read as hostile: nothing outside the folder is touched.
    QVERIFY(QFile::link(dir.filePath("src"), out + "/link"));
    QFile journal(out + "/" + ExportJournal::fileName());
    QVERIFY(journal.open(QIODevice::Append));
    // The appended lines point outside the output folder: through "..", through the link, by an
    // absolute path, and at the link itself. After the next export the test expects the sources
    // and the link to be untouched.
    journal.write("../src/img0.png\nlink/img1.png\n" + dir.filePath("src/img2.png").toUtf8() + "\nlink\n");
    journal.close();
    // Removing the blocker lets the second export run to its end.
    QVERIFY(QDir().rmdir(out + "/" + blocker));

    // At 50/50, images 0..2 go to train and 3..5 to valid.
    c.trainPct = 50;
    c.validPct = 50;
    const Outcome second = run(handler, c, dataset);
    QVERIFY2(second.ok, qPrintable(second.error));
    const QStringList files = filesBelow(out);
    for (const QString &file : files) {
        // No file named img3, img4 or img5 may remain under train.
        QVERIFY2(!file.startsWith("train/") || !QRegularExpression("img[345]\\.").match(file).hasMatch(),
                 qPrintable(file + " of the unfinished export stayed"));
        QVERIFY2(!file.endsWith(".qmtmp"), qPrintable(file));
    }
    QVERIFY(!QFileInfo::exists(out + "/" + ExportJournal::fileName()));
    for (int i = 0; i < 6; ++i) {
        // Images 0..2 come from train and 3..5 from valid, each compared byte for byte with its
        // source.
        const QString folder = out + (i < 3 ? "/train" : "/valid") + pictures;
        QCOMPARE(readFile(QStringLiteral("%1/img%2.png").arg(folder).arg(i)),
                 readFile(dataset.images.at(i).filePath));
    }
    QVERIFY(QFileInfo::exists(train + "/mine.png"));
    QCOMPARE(readFile(out + "/train/notes.txt"), QByteArray("the user's"));
    QCOMPARE(readFile(out + "/train/img7.xml"), QByteArray("the user's"));
    // The journal's lines pointing at src/img0..img2 must not have removed them.
    for (int i = 0; i < 3; ++i)
        QVERIFY(QFileInfo::exists(dataset.images.at(i).filePath));
    // The link itself is still a link, not removed and not replaced.
    QVERIFY(QFileInfo(out + "/link").isSymLink());
}

// Each row puts something other than a regular journal file at the journal's name.
void TestExportJob::journalThatIsNoFileIsNotUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("FIFO with a reader") << "read fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a file") << "link";
    QTest::newRow("second name of a file") << "hard link";
}

// Something at the journal's name that is no journal of ours (a pipe, a
// socket, a folder, a link, a file with another name elsewhere) is neither
// read nor written, and never waited on: the export runs to its end without a
// journal, and what is there stays as it was. An export that hangs fails here
// in bounded time: the pipe's other end is then opened to let it go.
void TestExportJob::journalThatIsNoFileIsNotUsed()
{
    // The export runs on a worker thread so that the main thread can notice a hang and free it.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkpath(out));
    const Dataset dataset = petDataset(dir.filePath("src"), 4);
    QVERIFY(writeFile(out + "/mine.txt", "the user's"));
    // The user's file that a link leads to: a journal naming mine.txt.
    const QString elsewhere = dir.filePath("notes.txt");
    const QByteArray notes = "mine.txt\n";
    QVERIFY(writeFile(elsewhere, notes));
    const QString journalPath = out + "/" + ExportJournal::fileName();
    const QByteArray name = QFile::encodeName(journalPath);
    // Both descriptors stay -1 when unused, which is why the cleanup below tests for >= 0.
    int reader = -1;
    int socket = -1;
    if (kind.endsWith("fifo")) {
        // A FIFO with no reader makes a blocking open for write wait.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        if (kind == "read fifo")
            QVERIFY((reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    } else if (kind == "socket") {
        // A Unix socket bound at the path makes a socket file exist there.
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must fit in sun_path with room left for the terminating zero that the
        // zero-initialised address provides.
        QVERIFY(socket >= 0 && size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(journalPath));
    } else if (kind == "link") {
        QVERIFY(QFile::link(elsewhere, journalPath));
    } else {
        // A hard link gives the user's notes file a second name, so the journal path is a regular
        // file whose link count is 2.
        QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
    }

    Outcome outcome;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        outcome = run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, false), dataset);
        done = true;
    });
    // The export gets 15 seconds before the test assumes it is stuck.
    QDeadlineTimer deadline(15000);
    while (!done && !deadline.hasExpired())
        QThread::msleep(5);
    const bool waited = !done;
    if (waited) {
        // Opening the read end frees a writer blocked in open. Draining the pipe keeps its writes
        // from blocking, and the loop repeats until the worker is done.
        const int release = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char drained[4096];
        while (!done) {
            while (release >= 0 && ::read(release, drained, sizeof drained) > 0) {
            }
            QThread::msleep(5);
        }
        if (release >= 0)
            ::close(release);
    }
    // The thread always finishes before its captured locals go out of scope, whether or not the
    // export hung.
    worker.join();
    QByteArray written;
    // Collects anything the export wrote into the FIFO through the non-blocking reader.
    if (reader >= 0) {
        char got[4096];
        ssize_t n;
        while ((n = ::read(reader, got, sizeof got)) > 0)
            written.append(got, n);
        ::close(reader);
    }
    if (socket >= 0)
        ::close(socket);
    // The checks come after all descriptors are closed and the thread is joined, because a failing
    // QVERIFY returns at once.
    QVERIFY2(!waited, "the export waited on what lies at the journal's name");
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(readFile(out + QStringLiteral("/images/img%1.png").arg(i)), readFile(dataset.images.at(i).filePath));
    // Nothing may have been written into the FIFO.
    QCOMPARE(written, QByteArray());
    // The notes file reached through the link must be unchanged.
    QCOMPARE(readFile(elsewhere), notes);
    QCOMPARE(readFile(out + "/mine.txt"), QByteArray("the user's"));
    struct stat info;
    // lstat does not follow links, so the test sees the entry itself and not its target.
    QCOMPARE(::lstat(name.constData(), &info), 0);
    // The entry must still be of the kind the row created. The hard-link row must remain a regular
    // file with two names.
    const bool sameKind = kind.endsWith("fifo")  ? S_ISFIFO(info.st_mode)
                          : kind == "socket"    ? S_ISSOCK(info.st_mode)
                          : kind == "folder"    ? S_ISDIR(info.st_mode)
                          : kind == "link"      ? S_ISLNK(info.st_mode)
                                                : S_ISREG(info.st_mode) && info.st_nlink == 2;
    QVERIFY(sameKind);
}

// A journal is read as hostile: a line names a file only when it is exactly
// the line an export writes for it. A line too long to be one (not taken in
// pieces), one with a NUL in it, raw or encoded, one padded with blanks or
// ended by a carriage return, one spelled otherwise than it is written, and a
// last line cut off without its end name nothing; the lines around them do.
void TestExportJob::journalLinesNameExactlyWhatTheySay()
{
    // Builds a journal by hand, then lets an ExportJournal opened on the folder clear it. Only the
    // lines written exactly as an export writes them may remove files.
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    // These names are reached through percent-encoded lines: a space as %20, ü as its UTF-8 bytes,
    // and % as %25. Each file and its .qmtmp must be removed.
    const QStringList named = {"a.txt", "sub/b c.txt", QStringLiteral("sub/\u00fc.txt"), "sub/100%.txt", "z.txt"};
    // Each of these names sits only in a line that must be rejected, so each file and its .qmtmp
    // must stay.
    const QStringList kept = {"long.txt", "nul.txt", "encoded-nul.txt", "padded.txt",
                              "crlf.txt", "dot.txt", "cut.txt"};
    // Every name gets both the file and its .qmtmp temporary, and both are checked.
    for (const QString &file : named + kept) {
        QVERIFY(writeFile(out + "/" + file, "x"));
        QVERIFY(writeFile(out + "/" + file + ".qmtmp", "x"));
    }
    QByteArray journal;
    // Names of nothing, enough that the long line crosses the end of a read.
    for (int i = 0; i < 14000; ++i)
        journal += "gone/" + QByteArray::number(i) + ".txt\n";
    // kMaxLineBytes - 1 x's plus "long.txt" exceed kMaxLineBytes. If the line were taken in
    // pieces, its tail would name long.txt.
    journal += QByteArray(ExportJournal::kMaxLineBytes - 1, 'x') + "long.txt\n";
    journal += "a.txt\n";
    // The length 13 keeps the NUL byte and ".png" that follow it inside the array.
    journal += QByteArray("nul.txt\0.png\n", 13);
    journal += "encoded-nul.txt%00.png\n";
    journal += "sub/b%20c.txt\n";
    journal += "  padded.txt\n padded.txt \npadded.txt\t\n";
    journal += "crlf.txt\r\n";
    // The dot is percent-encoded here, although the export writes it plainly, so this spelling
    // must name nothing.
    journal += "dot%2Etxt\n";
    journal += "sub/%C3%BC.txt\n";
    journal += "sub/100%25.txt\n";
    journal += "z.txt\n";
    // The last line has no newline, so it counts as cut off.
    journal += "cut.txt";
    QVERIFY(writeFile(out + "/" + ExportJournal::fileName(), journal));

    { ExportJournal next(out); }
    QStringList stayed;
    QStringList removed;
    for (const QString &file : named) {
        for (const QString &path : {file, file + ".qmtmp"}) {
            if (QFileInfo::exists(out + "/" + path))
                stayed.append(path);
        }
    }
    for (const QString &file : kept) {
        for (const QString &path : {file, file + ".qmtmp"}) {
            if (!QFileInfo::exists(out + "/" + path))
                removed.append(path);
        }
    }
    // Both lists empty means each named file was removed and each kept file stayed.
    QCOMPARE(stayed, QStringList());
    QCOMPARE(removed, QStringList());
    QVERIFY(!QFileInfo::exists(out + "/" + ExportJournal::fileName()));
}

void TestExportJob::sourceInsideTheOutputIsKept()
{
    // Exporting into the folder the pictures come from: the copy lands on the
    // picture itself (under its own name or another spelling of its path),
    // which must survive whole.
    QTemporaryDir dir;
    // The pictures live in out/images, the very folder a YOLO export copies images into.
    const QString out = dir.filePath("out");
    Dataset dataset;
    for (int i = 0; i < 2; ++i) {
        const QString path = QStringLiteral("%1/images/p%2.png").arg(out).arg(i);
        writeImage(path, 30, 20, i ? Qt::green : Qt::blue);
        dataset.addImage(image(path, 30, 20, {box("cat", 1, 1, 5, 5)}));
    }
    // The second picture's path passes through "..", so a plain string comparison would not see
    // that source and target are the same file.
    dataset.images[1].filePath = out + "/images/../images/p1.png";
    const QByteArray first = readFile(out + "/images/p0.png");
    const QByteArray second = readFile(out + "/images/p1.png");
    // COCO puts its copies at the top of the output folder, not in images/, so the two formats
    // land on the pictures differently.
    for (const QString &format : {QStringLiteral("YOLO"), QStringLiteral("COCO")}) {
        const Outcome o = run(FormatRegistry::instance().find(format), config(format, out, false), dataset);
        QVERIFY2(o.ok, qPrintable(o.error));
        QCOMPARE(readFile(out + "/images/p0.png"), first);
        QCOMPARE(readFile(out + "/images/p1.png"), second);
    }
    // An export that stops on the way leaves its journal; the pictures it
    // found in place are not among its files for the next export to clear.
    QVERIFY(QFile::remove(out + "/classes.txt") && QDir().mkpath(out + "/classes.txt"));
    QVERIFY(!run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, false), dataset).ok);
    QVERIFY(QFileInfo::exists(out + "/" + ExportJournal::fileName()));
    QVERIFY(QDir().rmdir(out + "/classes.txt"));
    // The following export clears what the journal lists. The pictures found in place were never
    // listed, so their bytes must survive.
    QVERIFY(run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, false), dataset).ok);
    QCOMPARE(readFile(out + "/images/p0.png"), first);
    QCOMPARE(readFile(out + "/images/p1.png"), second);
}

void TestExportJob::unknownSizesAreMeasured()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("src/wide.png");
    QVERIFY(writeImage(path, 200, 100));
    Dataset dataset;
    // Width and height 0 mark the size as unknown, so the export must read it from the file.
    dataset.addImage(image(path, 0, 0, {box("cat", 30, 40, 40, 20), polygon("cat", {{0, 0}, {200, 0}, {100, 100}})}));
    ImageEntry frame = image("frame_000001", 0, 0, {box("cat", 0, 0, 8, 4)});
    frame.image = QImage(16, 8, QImage::Format_RGB32);
    frame.image.fill(Qt::white);
    dataset.addImage(frame);
    const QString out = dir.filePath("out");
    // The box on wide.png is (30, 40, 40, 20) on a measured 200 × 100: 30 / 200 = 0.15, 40 / 100 =
    // 0.4, 70 / 200 = 0.35 and 60 / 100 = 0.6. The polygon becomes 0 0, 1 0 and 0.5 1.
    QVERIFY(run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, false), dataset).ok);
    // The box beside a polygon is written as its four corners, and so is
    // every box of the dataset that holds it, normalised by the size measured.
    QCOMPARE(readFile(out + "/labels/wide.txt"),
             QByteArray("0 0.15 0.4 0.35 0.4 0.35 0.6 0.15 0.6\n0 0.0 0.0 1.0 0.0 0.5 1.0\n"));
    // The frame's size comes from its 16 × 8 QImage, so box (0, 0, 8, 4) gives corners at 0.5 and
    // 0.5.
    QCOMPARE(readFile(out + "/labels/frame_000001.txt"), QByteArray("0 0.0 0.0 0.5 0.0 0.5 0.5 0.0 0.5\n"));

    QVERIFY(run(FormatRegistry::instance().find("COCO"), config("COCO", dir.filePath("coco"), false), dataset).ok);
    const QJsonArray images =
        QJsonDocument::fromJson(readFile(dir.filePath("coco/annotations.json")))["images"].toArray();
    QCOMPARE(images.at(0)["width"].toInt(), 200);
    QCOMPARE(images.at(1)["height"].toInt(), 8);
    // The sizes are measured on the export's own data, not written back into the caller's dataset.
    QCOMPARE(dataset.images.at(0).width, 0); // the caller's dataset is not changed
}

void TestExportJob::packageImagesAreExported()
{
    // A project opened from a package stored away from its images: the
    // pictures come out of the package as they were stored.
    QTemporaryDir dir;
    const Dataset source = petDataset(dir.filePath("src"), 3);
    const QString package = dir.filePath("elsewhere/set.qmpkg");
    QDir().mkpath(dir.filePath("elsewhere"));
    // Packs the three pictures into a package placed away from them.
    QVERIFY(QpkgHandler::writePackage(package, source, {}, {}));
    // Once the sources are deleted, the package is the only place that still holds the pixels.
    QDir(dir.filePath("src")).removeRecursively();
    Dataset opened;
    QVERIFY(QpkgHandler().importDataset(package, opened, {}));
    // The opened entries carry stored bytes, not a readable file path.
    QVERIFY(opened.images.at(0).storedBytes);

    const QString out = dir.filePath("out");
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, true), opened);
    QVERIFY2(o.ok, qPrintable(o.error));
    // The copy must equal the bytes stored in the package, not a new encoding of them.
    QCOMPARE(readFile(out + "/train/images/img0.png"), opened.images.at(0).encodedBytes());
    QCOMPARE(QImage(out + "/valid/images/img2.png").size(), QSize(10, 10));

    // The package gone: those images fail the export by name.
    QVERIFY(QFile::remove(package));
    const Outcome gone = run(FormatRegistry::instance().find("COCO"), config("COCO", dir.filePath("x"), false), opened);
    QVERIFY(!gone.ok);
    QVERIFY2(gone.error.contains("img0.png"), qPrintable(gone.error));
}

// A split one-file format writes its annotation file into each subset folder, not one file at the
// top.
void TestExportJob::splitOneFileFormatsWriteInsideTheirFolders()
{
    QTemporaryDir dir;
    const Dataset dataset = petDataset(dir.filePath("src"), 10);
    const QString out = dir.filePath("out");
    QVERIFY(run(FormatRegistry::instance().find("COCO"), config("COCO", out, true), dataset).ok);
    for (const char *split : {"train", "valid", "test"}) {
        const QString file = QStringLiteral("%1/%2/annotations.json").arg(out, QLatin1String(split));
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    }
    const QJsonObject valid = QJsonDocument::fromJson(readFile(out + "/valid/annotations.json")).object();
    // Ten images at 70/20/10 give valid two images, img7 and img8, and img7's copy lies beside the
    // valid annotation file.
    QCOMPARE(valid["images"].toArray().size(), 2);
    QVERIFY(QFileInfo(out + "/valid/img7.png").isFile());
}

void TestExportJob::handlerWritingImagesGetsNoCopies()
{
    QTemporaryDir dir;
    RecordingHandler handler;
    const Dataset dataset = petDataset(dir.filePath("src"), 3);
    // With handlerWritesImages set, only the handler's three progress steps and the end are
    // reported, and no images folder is made.
    Outcome o = run(&handler, config("Recorder", dir.filePath("whole"), false), dataset, true);
    QVERIFY(o.ok);
    QCOMPARE(o.calls, sequence(1, 3, 3) + Calls({{3, 3}}));
    QVERIFY(!QFileInfo::exists(dir.filePath("whole/images")));
    ExportConfig c = config("Recorder", dir.filePath("split"), true);
    o = run(&handler, c, dataset, true);
    QVERIFY(o.ok);
    // The split case also writes nothing, since the recorder writes no files and no copies are
    // made.
    QCOMPARE(filesBelow(dir.filePath("split")), QStringList());
    // embedBase64 also means the images travel inside the files.
    c = config("Recorder", dir.filePath("embedded"), false);
    // embedBase64 stops the copies even though handlerWritesImages is false here.
    c.embedBase64 = true;
    o = run(&handler, c, dataset);
    QCOMPARE(o.calls.last(), (QPair<int, int>{3, 3}));
    QVERIFY(!QFileInfo::exists(dir.filePath("embedded/images")));
}

void TestExportJob::yoloSplitLayout()
{
    QTemporaryDir dir;
    Dataset dataset = petDataset(dir.filePath("src"), 10);
    const QString out = dir.filePath("out");
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, true), dataset);
    QVERIFY2(o.ok, qPrintable(o.error));
    // Ten images give train 7, valid 2 and test 1, and the result line shows these counts.
    QCOMPARE(o.result, QStringLiteral("Exported 10 images  (train 7 / valid 2 / test 1)  → %1").arg(out));
    QVERIFY(risesTo(o.calls, 10));
    // classes.txt lists the class names in class order, one per line.
    QCOMPARE(readFile(out + "/classes.txt"), QByteArray("cat\ndog\n"));
    QCOMPARE(readFile(out + "/data.yaml"),
             QByteArray("# Dataset root: the folder of this file. The folders below are relative to it.\ntrain: train/images\nval: valid/images\ntest: test/images\n\n"
                        "nc: 2\nnames: ['cat', 'dog']\n"));
    QStringList expected{"classes.txt", "data.yaml"};
    for (int i = 0; i < 10; ++i) {
        const QString split = i < 7 ? "train" : i < 9 ? "valid" : "test";
        expected << QStringLiteral("%1/images/img%2.png").arg(split).arg(i)
                 << QStringLiteral("%1/labels/img%2.txt").arg(split).arg(i);
    }
    expected.sort();
    QCOMPARE(filesBelow(out), expected);
    // img7 is a dog, class 1. Box (0, 0, 5, 5) on 10 × 10 gives centre 0.25 and size 0.5.
    QCOMPARE(readFile(out + "/valid/labels/img7.txt"), QByteArray("1 0.25 0.25 0.5 0.5\n"));

    ExportConfig noYaml = config("YOLO", dir.filePath("noyaml"), true);
    noYaml.generateYaml = false;
    // With copyImages off, no images folders appear. The labels and classes.txt are still written.
    noYaml.copyImages = false;
    QVERIFY(run(FormatRegistry::instance().find("YOLO"), noYaml, dataset).ok);
    QVERIFY(!QFileInfo::exists(dir.filePath("noyaml/data.yaml")));
    QVERIFY(!QFileInfo::exists(dir.filePath("noyaml/train/images")));
    QVERIFY(QFileInfo::exists(dir.filePath("noyaml/classes.txt")));
}

void TestExportJob::yoloSplitRoundTripsKeypointsAndPolygons()
{
    QTemporaryDir dir;
    Dataset dataset;
    // Three points with visibilities 2, 1, 0 form the first skeleton.
    const QList<QPointF> pose = {{10, 10}, {20, 20}, {30, 30}};
    // A second skeleton of five points in every other image: kpt_shape names
    // the larger set, and the smaller one must still come back as keypoints.
    const QList<QPointF> hand = {{60, 60}, {62, 64}, {66, 70}, {70, 72}, {75, 80}};
    for (int i = 0; i < 4; ++i) {
        const QString path = dir.filePath(QStringLiteral("src/p%1.png").arg(i));
        writeImage(path, 100, 100);
        QList<Annotation> labels = {keypoints("person", {5, 5, 40, 40}, pose, {2, 1, 0}),
                                    polygon("shape", ring(5, 50, 50, 20))};
        // Odd images also get the five-point skeleton, so only half the label files hold the
        // larger keypoint set.
        if (i % 2)
            labels.append(keypoints("hand", {60, 60, 15, 20}, hand, {2, 2, 1, 2, 0}));
        dataset.addImage(image(path, 100, 100, labels));
    }
    const QString out = dir.filePath("out");
    ExportConfig c = config("YOLO", out, true);
    c.trainPct = 100;   // keep dataset order in one subset
    QVERIFY(run(FormatRegistry::instance().find("YOLO"), c, dataset).ok);
    // Keypoints without names: no "flip_idx", so the trainer mirrors none.
    QVERIFY(readFile(out + "/data.yaml").contains("\nkpt_shape: [5, 3]\nnc: 3\n"));
    Dataset back;
    QVERIFY(YoloHandler().importDataset(out, back, {}));
    QCOMPARE(back.images.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const ImageEntry &e = back.images.at(i);
        // Odd images hold three labels and even ones two. The order of keypoints, polygon and
        // second skeleton must come back unchanged.
        QCOMPARE(e.labels.size(), i % 2 ? 3 : 2);
        QCOMPARE(e.labels.at(0).kind, int(Keypoint));
        QCOMPARE(e.labels.at(0).keypointVis, (QList<int>{2, 1, 0}));
        QVERIFY(pointsClose(e.labels.at(0).points, pose, 0.01));
        QCOMPARE(e.labels.at(1).kind, int(Polygon));
        // The ring of five vertices comes back as a polygon of five points.
        QCOMPARE(e.labels.at(1).points.size(), 5);
        if (i % 2) {
            QCOMPARE(e.labels.at(2).kind, int(Keypoint));
            QCOMPARE(e.labels.at(2).keypointVis, (QList<int>{2, 2, 1, 2, 0}));
            // The smaller skeleton's five points and visibilities come back on their own label.
            QVERIFY(pointsClose(e.labels.at(2).points, hand, 0.01));
        }
    }
}

// The same collision and in-memory cases as in the whole export, now inside one subset folder.
void TestExportJob::yoloSplitCollisionsAndInMemoryPixels()
{
    QTemporaryDir dir;
    Dataset dataset;
    writeImage(dir.filePath("cam1/0001.jpg"), 4, 4, Qt::red);
    writeImage(dir.filePath("cam2/0001.jpg"), 4, 4, Qt::blue);
    dataset.addImage(image(dir.filePath("cam1/0001.jpg"), 4, 4, {box("cat", 0, 0, 1, 1)}));
    dataset.addImage(image(dir.filePath("cam2/0001.jpg"), 4, 4, {box("cat", 1, 1, 1, 1)}));
    // This name already has an extension, so the in-memory pixels are written under it at 8 × 8.
    ImageEntry frame = image("clip_frame_000007.jpg", 8, 8, {box("cat", 2, 2, 2, 2)});
    frame.image = QImage(8, 8, QImage::Format_RGB32);
    frame.image.fill(Qt::white);
    dataset.addImage(frame);
    ExportConfig c = config("YOLO", dir.filePath("out"), true);
    c.trainPct = 100;
    c.validPct = 0;
    QVERIFY(run(FormatRegistry::instance().find("YOLO"), c, dataset).ok);
    const QString train = dir.filePath("out/train");
    QCOMPARE(filesBelow(train), (QStringList{"images/0001.jpg", "images/0001_2.jpg", "images/clip_frame_000007.jpg",
                                             "labels/0001.txt", "labels/0001_2.txt", "labels/clip_frame_000007.txt"}));
    QCOMPARE(readFile(train + "/images/0001_2.jpg"), readFile(dir.filePath("cam2/0001.jpg")));
    QCOMPARE(readFile(train + "/labels/0001_2.txt"), QByteArray("0 0.375 0.375 0.25 0.25\n"));
    QCOMPARE(QImage(train + "/images/clip_frame_000007.jpg").size(), QSize(8, 8));
}

void TestExportJob::emptyYoloSplit()
{
    QTemporaryDir dir;
    Dataset dataset;
    // A class with no images: the export still succeeds and writes the class files.
    dataset.addClass("cat", QColor());
    const QString out = dir.filePath("out");
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", out, true), dataset);
    QVERIFY(o.ok);
    QCOMPARE(o.result, QStringLiteral("Exported 0 images  (train 0 / valid 0 / test 0)  → %1").arg(out));
    QCOMPARE(filesBelow(out), (QStringList{"classes.txt", "data.yaml"}));
    // With no images, progress is reported once as (0, 0).
    QCOMPARE(o.calls, (Calls{{0, 0}}));
}

// A trainer stops at a folder data.yaml names that is not there: subsets the
// split left empty are not named, and an empty valid is validated on train.
void TestExportJob::yoloSplitYamlNamesOnlyWrittenFolders()
{
    // All three images go to train, so valid and test are empty.
    QTemporaryDir dir;
    const Dataset dataset = petDataset(dir.filePath("src"), 3);
    const QString out = dir.filePath("out");
    ExportConfig c = config("YOLO", out, true);
    c.trainPct = 100;
    c.validPct = 0;
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), c, dataset);
    QVERIFY2(o.ok, qPrintable(o.error));
    // val points at train/images, and test is not named, because its folder was never written.
    QCOMPARE(readFile(out + "/data.yaml"),
             QByteArray("# Dataset root: the folder of this file. The folders below are relative to it.\ntrain: train/images\nval: train/images\n\nnc: 2\nnames: ['cat', 'dog']\n"));
    QVERIFY(QFileInfo(out + "/train/images").isDir());
}

// Five images at the default 70/20/10 give train 4, valid 1 and test 0 by this job's rounding. The
// empty test subset gets no handler call.
void TestExportJob::splitPartitions()
{
    QTemporaryDir dir;
    RecordingHandler handler;
    const Dataset dataset = petDataset(dir.filePath("src"), 5);
    const QString out = dir.filePath("out");
    ExportConfig c = config("Recorder", out, true);
    const Outcome o = run(&handler, c, dataset);
    QVERIFY(o.ok);
    QCOMPARE(o.result, QStringLiteral("Exported 5 images  (train 4 / valid 1 / test 0)  → %1").arg(out));
    QCOMPARE(handler.paths, (QStringList{out + "/train", out + "/valid"}));
    QCOMPARE(handler.imageLists,
             (QList<QStringList>{{"img0.png", "img1.png", "img2.png", "img3.png"}, {"img4.png"}}));
    // Each subset's pictures as they are copied, before the handler writes
    // the files that name them; every count once, then the end.
    QCOMPARE(o.calls, (Calls{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {5, 5}}));
}

void TestExportJob::shuffledSplitIsAPartition()
{
    QTemporaryDir dir;
    // Thirty images give 21/6/3, which a full partition must sum to.
    const Dataset dataset = petDataset(dir.filePath("src"), 30);
    QSet<QString> orders;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RecordingHandler handler;
        ExportConfig c = config("Recorder", dir.filePath(QStringLiteral("out%1").arg(attempt)), true);
        c.shuffle = true;
        c.copyImages = false;
        QVERIFY(run(&handler, c, dataset).ok);
        QCOMPARE(handler.imageLists.size(), 3);
        QCOMPARE(handler.imageLists.at(0).size(), 21);
        QCOMPARE(handler.imageLists.at(1).size(), 6);
        QCOMPARE(handler.imageLists.at(2).size(), 3);
        const QStringList all = handler.imageLists.at(0) + handler.imageLists.at(1) + handler.imageLists.at(2);
        // Thirty distinct names across the three lists show that no image was repeated or dropped.
        QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), 30);
        orders.insert(all.join(','));
    }
    // Three shuffled runs must not all produce the same order.
    QVERIFY2(orders.size() > 1, "every export draws a new order");
}

void TestExportJob::handlerSplitGivesEverySubsetTheClassList()
{
    QTemporaryDir dir;
    Dataset dataset;
    dataset.addClass("cat", QColor());
    dataset.addClass("dog", QColor());
    // Images 7 to 9 carry "zebra", a class never added with addClass, and no image uses "dog".
    for (int i = 0; i < 10; ++i)
        dataset.addImage(image(QStringLiteral("/x/%1.jpg").arg(i), 10, 10,
                               {box(i < 7 ? "cat" : "zebra", 0, 0, 1, 1)}));
    RecordingHandler handler;
    ExportConfig c = config("Recorder", dir.path(), true);
    c.copyImages = false;
    // With copyImages off, the paths under /x need not exist.
    QVERIFY(run(&handler, c, dataset).ok);
    QCOMPARE(handler.classLists.size(), 3);
    for (const QStringList &names : handler.classLists)
        QCOMPARE(names, handler.classLists.first());
    QVERIFY(handler.classLists.first().contains("dog"));
    // Every subset receives the same list, which holds both the class no image uses and the class
    // that only labels name.
    QVERIFY(handler.classLists.first().contains("zebra"));
}

void TestExportJob::handlerSplitCopiesImagesUnderUniqueNames()
{
    QTemporaryDir dir;
    Dataset dataset;
    writeImage(dir.filePath("a/x.png"), 4, 4, Qt::red);
    writeImage(dir.filePath("b/x.png"), 4, 4, Qt::blue);
    dataset.addImage(image(dir.filePath("a/x.png"), 4, 4, {box("cat", 0, 0, 1, 1)}));
    dataset.addImage(image(dir.filePath("b/x.png"), 4, 4, {box("cat", 0, 0, 2, 2)}));
    // With trainPct at 100, both files share one subset folder and collide.
    ExportConfig c = config("Pascal VOC", dir.filePath("out"), true);
    c.trainPct = 100;
    QVERIFY(run(FormatRegistry::instance().find("Pascal VOC"), c, dataset).ok);
    const QString train = dir.filePath("out/train");
    QCOMPARE(filesBelow(train), (QStringList{"x.png", "x.xml", "x_2.png", "x_2.xml"}));
    QCOMPARE(readFile(train + "/x_2.png"), readFile(dir.filePath("b/x.png")));
    // The renamed picture's XML names x_2.png and holds b's box, whose xmax is 0 + 2.
    QVERIFY(readFile(train + "/x_2.xml").contains("<filename>x_2.png</filename>"));
    QVERIFY(readFile(train + "/x_2.xml").contains("<xmax>2</xmax>"));
}

void TestExportJob::splitFailuresNameTheSubset()
{
    QTemporaryDir dir;
    const Dataset dataset = petDataset(dir.filePath("src"), 10);
    RecordingHandler handler;
    // With failAfter = 2 the first subset (train) succeeds and the second (valid) fails.
    handler.failAfter = 2;
    Outcome o = run(&handler, config("Recorder", dir.filePath("a"), true), dataset);
    QVERIFY(!o.ok);
    QCOMPARE(o.error, QStringLiteral("Export failed for the valid subset."));
    QVERIFY(o.result.isEmpty());

    // A folder where a YOLO label file should go.
    QVERIFY(QDir().mkpath(dir.filePath("b/test/labels/img9.txt")));
    o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", dir.filePath("b"), true), dataset);
    QVERIFY(!o.ok);
    QVERIFY2(o.error.startsWith("Export failed for the test subset: could not write "), qPrintable(o.error));
    QVERIFY(o.error.contains("img9.txt"));

    // A folder where an image copy should go: the copies, made beside the
    // label files (of every subset at once), stop the export at that image,
    // and no temporary file stays behind.
    QVERIFY(QDir().mkpath(dir.filePath("e/train/images/img3.png/x")));
    o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", dir.filePath("e"), true), dataset);
    QVERIFY(!o.ok);
    QVERIFY2(o.error.startsWith("Export failed for the train subset: could not write "), qPrintable(o.error));
    QVERIFY2(o.error.endsWith("img3.png."), qPrintable(o.error));
    for (const QString &file : filesBelow(dir.filePath("e")))
        QVERIFY2(!file.endsWith(".qmtmp"), qPrintable(file));

    // A file where a subset folder should go.
    QVERIFY(writeFile(dir.filePath("c/train"), "x"));
    o = run(FormatRegistry::instance().find("Pascal VOC"), config("Pascal VOC", dir.filePath("c"), true), dataset);
    QVERIFY(!o.ok);
    QVERIFY2(o.error.startsWith("Export failed for the train subset"), qPrintable(o.error));

    // classes.txt cannot be written.
    QVERIFY(QDir().mkpath(dir.filePath("d/classes.txt")));
    o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", dir.filePath("d"), true), dataset);
    QVERIFY(!o.ok);
    QVERIFY2(o.error.contains("classes.txt"), qPrintable(o.error));
}

void TestExportJob::outputFolderCannotBeCreated()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("file"), "x"));
    const Dataset dataset = petDataset(dir.filePath("src"), 2);
    for (bool split : {false, true}) {
        // The output path lies below a regular file, so the folder cannot be created, whether or
        // not the export is split.
        const Outcome o =
            run(FormatRegistry::instance().find("YOLO"), config("YOLO", dir.filePath("file/out"), split), dataset);
        QVERIFY(!o.ok);
        QVERIFY2(o.error.startsWith("Export failed: could not create the folder"), qPrintable(o.error));
    }
    // No output path: nothing is written to the working folder or the root.
    for (const QString &format : {QStringLiteral("COCO"), QStringLiteral("YOLO")}) {
        for (bool split : {false, true}) {
            QString error;
            QString result;
            // A path of blanks counts as none, and no result is produced.
            QVERIFY(!runExportJob(FormatRegistry::instance().find(format), config(format, "  ", split), dataset, 2,
                                  false, {}, &error, &result));
            QCOMPARE(error, QStringLiteral("No output path selected."));
            QVERIFY(result.isEmpty());
        }
    }
    // The images folder is blocked: the copies cannot be written.
    QVERIFY(writeFile(dir.filePath("out/images"), "x"));
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), config("YOLO", dir.filePath("out"), false), dataset);
    QVERIFY(!o.ok);
}

void TestExportJob::emptyProgressCallback()
{
    QTemporaryDir dir;
    const Dataset dataset = petDataset(dir.filePath("src"), 3);
    QString error;
    QString result;
    // An empty ProgressCallback is accepted.
    QVERIFY(runExportJob(FormatRegistry::instance().find("YOLO"), config("YOLO", dir.filePath("out"), true), dataset,
                         3, false, ProgressCallback(), &error, &result));
    QVERIFY(result.startsWith("Exported 3 images"));
    // A null handler makes the export fail.
    QVERIFY(!runExportJob(nullptr, config("YOLO", dir.filePath("x"), true), dataset, 3, false, {}, &error, &result));
}

// A picture is told from its head as it is copied. An entry whose file is
// none is left out whole, and the pictures named after it take the names
// they have without it: the annotations name exactly the files written.
void TestExportJob::noPictureFoundWhileCopying()
{
    QTemporaryDir dir;
    Dataset dataset;
    // This file holds text, not image data.
    QVERIFY(writeFile(dir.filePath("a/shot.png"), "no picture at all"));
    QVERIFY(writeImage(dir.filePath("b/shot.png"), 7, 5, Qt::green));
    QVERIFY(writeImage(dir.filePath("c/shot.png"), 9, 5, Qt::blue));
    for (const char *folder : {"a", "b", "c"})
        dataset.addImage(image(dir.filePath(QStringLiteral("%1/shot.png").arg(folder)), 7, 5, {box("cat", 0, 0, 3, 3)}));
    for (const bool split : {false, true}) {
        const QString out = dir.filePath(split ? "split" : "whole");
        ExportConfig c = config(split ? "Pascal VOC" : "COCO", out, split);
        c.shuffle = false;
        c.trainPct = 100;
        c.validPct = 0;
        const Outcome o = run(FormatRegistry::instance().find(c.format), c, dataset);
        QVERIFY2(o.ok, qPrintable(o.error));
        QVERIFY2(o.result.contains("1 entry is no picture and was left out: " +
                                   QDir::toNativeSeparators(dir.filePath("a/shot.png"))),
                 qPrintable(o.result));
        const QString folder = split ? out + "/train" : out;
        // With a left out, b takes the plain name and c takes shot_2. No shot_3 appears, because
        // numbering ignores the skipped entry.
        QCOMPARE(readFile(folder + "/shot.png"), readFile(dir.filePath("b/shot.png")));
        QCOMPARE(readFile(folder + "/shot_2.png"), readFile(dir.filePath("c/shot.png")));
        QVERIFY(!QFileInfo::exists(folder + "/shot_3.png"));
        if (split) {
            QCOMPARE(o.result.section('\n', 0, 0),
                     QStringLiteral("Exported 2 images  (train 2 / valid 0 / test 0)  → %1").arg(out));
            QCOMPARE(filesBelow(folder), (QStringList{"shot.png", "shot.xml", "shot_2.png", "shot_2.xml"}));
            continue;
        }
        QCOMPARE(o.result.section('\n', 0, 0), QStringLiteral("Exported 2 images → %1").arg(out));
        QStringList named;
        for (const QJsonValue &entry : QJsonDocument::fromJson(readFile(out + "/annotations.json"))["images"].toArray())
            named.append(entry["file_name"].toString());
        // The COCO file names exactly the two files written, in order.
        QCOMPARE(named, (QStringList{"shot.png", "shot_2.png"}));
        QCOMPARE(filesBelow(out), (QStringList{"annotations.json", "shot.png", "shot_2.png"}));
    }
}

// A YOLO split tells pictures from their heads as it copies them: the subsets
// are those of the entries that are pictures (as the export dialog counts
// them), and nothing written for the entries that are none, nor under the
// subsets they would have given, stays.
void TestExportJob::yoloSplitLeavesNoPicturesOutBeforeSplitting()
{
    QTemporaryDir dir;
    Dataset dataset;
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("src/p%1.png").arg(i));
        // Entries 0 and 7 hold text instead of a picture.
        QVERIFY(i == 0 || i == 7 ? writeFile(path, "no picture at all") : writeImage(path, 7, 5, Qt::green));
        dataset.addImage(image(path, 7, 5, {box("cat", 0, 0, 3, 3)}));
    }
    const QString out = dir.filePath("out");
    ExportConfig c = config("YOLO", out, true);
    c.shuffle = false;
    const Outcome o = run(FormatRegistry::instance().find("YOLO"), c, dataset);
    QVERIFY2(o.ok, qPrintable(o.error));
    // 8 pictures at 70 / 20 / 10 (of the 10 entries, 7 / 2 / 1).
    QCOMPARE(o.result.section('\n', 0, 0),
             QStringLiteral("Exported 8 images  (train 6 / valid 2 / test 0)  → %1").arg(out));
    QVERIFY2(o.result.contains("2 entries are no picture and were left out"), qPrintable(o.result));
    QStringList expected{"classes.txt", "data.yaml"};
    for (const int i : {1, 2, 3, 4, 5, 6})
        expected << QStringLiteral("train/images/p%1.png").arg(i) << QStringLiteral("train/labels/p%1.txt").arg(i);
    for (const int i : {8, 9})
        expected << QStringLiteral("valid/images/p%1.png").arg(i) << QStringLiteral("valid/labels/p%1.txt").arg(i);
    expected.sort();
    QCOMPARE(filesBelow(out), expected);
    // No test folder is created for the empty subset.
    QVERIFY(!QFileInfo::exists(out + "/test"));
    QCOMPARE(readFile(out + "/valid/images/p9.png"), readFile(dir.filePath("src/p9.png")));
    // data.yaml names no test folder.
    QVERIFY(!readFile(out + "/data.yaml").contains("test:"));
    // The final progress report is (18, 18).
    QCOMPARE(o.calls.last(), (QPair<int, int>(18, 18)));
}

// The rows cover the job's copies, YOLO split copies, a handler that writes its own images, and
// base64 embedding, at two picture sizes.
void TestExportJob::picturesRewrittenInPlaceAreCopiedWhole_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("embed");
    QTest::addColumn<QSize>("picture");
    // Small pictures are read whole and written from memory, larger ones
    // copied in the kernel.
    const QSize large(1600, 1000);
    const QSize small(144, 96);
    QTest::newRow("job's copies") << "COCO" << false << false << large;
    QTest::newRow("job's copies of small pictures") << "COCO" << false << false << small;
    QTest::newRow("job's copies beside YOLO labels") << "YOLO" << true << false << large;
    QTest::newRow("small pictures beside YOLO labels") << "YOLO" << true << false << small;
    QTest::newRow("handler's own copies") << "Multiclass" << false << false << large;
    QTest::newRow("embedded in LabelMe files") << "LabelMe" << false << true << large;
}

// Pictures that another program saves over in place while exports copy them
// (one pwrite of a whole version each time, the size and, within a tick of
// the clock, the time stamps unchanged): every picture an export writes is
// one whole version, or the export fails naming the picture. Exports go into
// new folders and over earlier ones in turn.
void TestExportJob::picturesRewrittenInPlaceAreCopiedWhole()
{
    QFETCH(QString, format);
    QFETCH(bool, split);
    QFETCH(bool, embed);
    QFETCH(QSize, picture);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("pictures"));
    // Twelve pictures of the row's size, which RewrittenPictures rewrites in place once started.
    RewrittenPictures pictures(dir.filePath("pictures"), 12, picture.width(), picture.height());
    Dataset dataset;
    for (const QString &path : pictures.paths())
        dataset.addImage(image(path, picture.width(), picture.height(), {box("cat", 10, 10, 50, 50)}));
    IFormatHandler *handler = FormatRegistry::instance().find(format);
    QVERIFY(handler);
    // Starts rewriting the pictures at a 2000 µs interval, and keeps rewriting while the exports
    // run.
    pictures.start(std::chrono::microseconds(2000));
    int exported = 0;
    int failed = 0;
    int torn = 0;
    QString wrongMessage; // the first failure that does not name the changing picture
    QElapsedTimer clock;
    clock.start();
    // At least 1.2 s, and on a loaded machine (or a slow build) on until an
    // export came out whole.
    for (int round = 0; clock.elapsed() < 1200 || (exported == 0 && clock.elapsed() < 20000); ++round) {
        // Even rounds reuse out0, so they export over an earlier export, and odd rounds use a new
        // folder.
        const QString out = dir.filePath(QStringLiteral("out%1").arg(round % 2 ? round : 0));
        ExportConfig c = config(format, out, split);
        c.embedBase64 = embed;
        const Outcome o = run(handler, c, dataset, formatWritesOwnImages(format));
        if (o.ok) {
            ++exported;
        } else {
            ++failed;
            // A failure that does not blame a changing picture is kept as the first wrong message.
            if (!pictures.isBlamedIn(o.error) && wrongMessage.isEmpty())
                wrongMessage = o.error;
        }
        for (QDirIterator it(out, {"*.bmp"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            torn += pictures.isWholeVersion(readFile(it.next())) ? 0 : 1;
        // With embedding on, the base64 imageData in each JSON file is decoded and checked the
        // same way.
        for (QDirIterator it(out, {"*.json"}, QDir::Files); embed && it.hasNext();) {
            const QJsonObject file = QJsonDocument::fromJson(readFile(it.next())).object();
            const QByteArray embedded = QByteArray::fromBase64(file.value("imageData").toString().toLatin1());
            torn += pictures.isWholeVersion(embedded) ? 0 : 1;
        }
    }
    pictures.stop();
    qInfo("%d exports, %d failed on a changing picture, %d rewrites", exported, failed, pictures.rewrites());
    // No torn picture was written, no failure blamed the wrong thing, and at least one export
    // succeeded.
    QCOMPARE(torn, 0);
    QVERIFY2(wrongMessage.isEmpty(), qPrintable(wrongMessage));
    QVERIFY(exported > 0);

    // A picture that never holds still (rewritten back to back by two
    // writers): the export fails, naming it. A writer may still be held up
    // long enough for one read on a loaded machine: three tries.
    pictures.start(std::chrono::microseconds(0), 1, 2);
    Outcome o;
    // The loop retries only while exports keep succeeding, at most three times.
    for (int attempt = 0; attempt < 3 && (attempt == 0 || o.ok); ++attempt) {
        ExportConfig c = config(format, dir.filePath(QStringLiteral("never%1").arg(attempt)), split);
        c.embedBase64 = embed;
        o = run(handler, c, dataset, formatWritesOwnImages(format));
    }
    pictures.stop();
    QVERIFY(!o.ok);
    // The error must say "kept changing" and name the first picture.
    QVERIFY2(o.error.contains("kept changing") && o.error.contains(pictures.paths().first()), qPrintable(o.error));
}

QM_TEST_MAIN(TestExportJob)
#include "tst_exportjob.moc"
