/*
 * Exercises the CreateML format handler, taken from the format registry, through its
 * IFormatHandler calls: detection of files and folders, import of a JSON array of images whose
 * boxes are given by centre and size, export back to that layout, failures and a round trip. Each
 * test builds its inputs in a QTemporaryDir with the FormatTestSupport helpers and records
 * progress callbacks as (index, total) pairs. The kDocumented sample feeds both detection and
 * import. Export output is compared byte for byte with QJsonDocument's output and, when an
 * interpreter is present, checked by a Python reader script.
 */
#include "QmTest.h"

#include "FormatTestSupport.h"

#include "formats/CreateMLHandler.h"
#include "formats/FormatRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace Quillmark;
using namespace FormatTest;

// Each slot ending in _data supplies the rows for the slot of the same name without that suffix.
class TestCreateMLHandler : public QObject {
    Q_OBJECT
private slots:
    void detection_data();
    void detection();
    void importsDocumentedLayout();
    void importFailures_data();
    void importFailures();
    void exportLayout();
    void exportReadByPython();
    void exportFailsWhenFileCannotBeWritten();
    void roundTrip();
};

namespace {

// Looks up the handler registered as "CreateML" on every call, so each test reaches it only
// through the registry.
IFormatHandler &handler()
{
    return *FormatRegistry::instance().find("CreateML");
}

// The layout of the format's documentation: an array of images, each with
// its boxes by centre and size.
const QByteArray kDocumented = R"([
    {
        "image": "image1.jpg",
        "annotations": [
            {
                "label": "carrots",
                "coordinates": { "x": 120, "y": 164, "width": 230, "height": 119 }
            },
            {
                "label": "orange",
                "coordinates": { "x": 230, "y": 321, "width": 50.5, "height": 50 }
            }
        ]
    },
    {
        "image": "sub/image2.jpg",
        "annotations": [
            { "label": "  ", "coordinates": { "x": 1, "y": 1, "width": 1, "height": 1 } },
            { "label": " apple ", "coordinates": { "x": 10, "y": "20", "width": 4 } }
        ]
    },
    7,
    { "image": "image1.jpg", "annotations": [] }
]
)";

} // namespace

void TestCreateMLHandler::detection_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("createML");
    QTest::newRow("documented layout") << kDocumented << true;
    // A byte-order mark and leading blanks are skipped, and a "coordinates" key alone is enough to
    // be detected.
    QTest::newRow("blanks and byte-order mark first") << QByteArray("\xEF\xBB\xBF \n [{\"coordinates\": {}}]") << true;
    // Our own export whose first images have no boxes yet.
    QTest::newRow("first images without boxes")
        << QByteArray("[\n    {\n        \"annotations\": [\n        ],\n        \"image\": \"a.jpg\"\n    }\n]\n")
        << true;
    // Only the first 512 bytes are looked at, so keys pushed past 600 spaces go unseen and the
    // file is rejected.
    QTest::newRow("keys only past 512 bytes")
        << QByteArray("[" + QByteArray(600, ' ') + R"({"image": "a.jpg", "annotations": [{"coordinates": {}}]}])")
        << false;
    // The right keys inside a top-level object still fail, because the format's top level is an
    // array.
    QTest::newRow("object at the top") << QByteArray(R"({"coordinates": [], "image": "a", "annotations": []})")
                                       << false;
    QTest::newRow("COCO") << QByteArray(R"({"images": [], "annotations": [], "categories": []})") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestCreateMLHandler::detection()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, createML);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("annotations.createml.JSON"), content));
    // The file check, canImport on the file and canImport on its folder must all agree for each
    // row.
    QCOMPARE(isCreateMLJsonFile(dir.filePath("annotations.createml.JSON")), createML);
    QCOMPARE(handler().canImport(dir.filePath("annotations.createml.JSON")), createML);
    QCOMPARE(handler().canImport(dir.path()), createML);
    // Only files directly in the folder count.
    QTemporaryDir deeper;
    // A matching file one folder down is not found when the parent folder is scanned.
    QVERIFY(writeFile(deeper.filePath("sub/a.json"), content));
    QVERIFY(!handler().canImport(deeper.path()));
}

void TestCreateMLHandler::importsDocumentedLayout()
{
    QTemporaryDir dir;
    QVERIFY(writeImage(dir.filePath("image1.jpg"), 640, 480));
    QVERIFY(writeImage(dir.filePath("images/image2.jpg"), 32, 24));
    const QString file = dir.filePath("annotations.json");
    QVERIFY(writeFile(file, kDocumented));
    Dataset dataset;
    QList<QPair<int, int>> calls;
    QVERIFY(handler().importDataset(file, dataset, [&](int i, int n) { calls.append({i, n}); }));
    // Progress is reported once per array element, the non-object 7 included, counting from 1 to
    // the total of 4.
    QCOMPARE(calls, (QList<QPair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    QCOMPARE(dataset.images.size(), 4);
    QCOMPARE(dataset.classColors.size(), 0); // the import command adds the classes

    const ImageEntry &first = dataset.images.at(0);
    QCOMPARE(first.id, 0);
    QCOMPARE(first.filePath, dir.filePath("image1.jpg"));
    QCOMPARE(QSize(first.width, first.height), QSize(640, 480));
    QCOMPARE(first.labels.size(), 2);
    QCOMPARE(first.labels.at(0).className, QStringLiteral("carrots"));
    QCOMPARE(first.labels.at(0).kind, int(BoundingBox));
    // The centre is turned into a corner: x 120 - 230/2 = 5 and y 164 - 119/2 = 104.5.
    QCOMPARE(first.labels.at(0).bbox, QRectF(5, 104.5, 230, 119));
    // Fractional sizes keep their halves: 230 - 50.5/2 = 204.75 and 321 - 50/2 = 296.
    QCOMPARE(first.labels.at(1).bbox, QRectF(204.75, 296, 50.5, 50));

    // Not beside the file: found in "images" under its last component.
    const ImageEntry &second = dataset.images.at(1);
    QCOMPARE(second.filePath, dir.filePath("images/image2.jpg"));
    QCOMPARE(QSize(second.width, second.height), QSize(32, 24));
    QCOMPARE(second.labels.size(), 1); // the blank label is left out
    // Blanks around the label are trimmed, so " apple " becomes "apple".
    QCOMPARE(second.labels.at(0).className, QStringLiteral("apple"));
    // The left edge is 10 - 4/2 = 8, and the top is 0 because both y and height read as 0.
    QCOMPARE(second.labels.at(0).bbox, QRectF(8, 0, 4, 0)); // "y" of another type and no height read as 0

    // An element that is no object still takes its place and id.
    const ImageEntry &third = dataset.images.at(2);
    QCOMPARE(third.id, 2);
    QVERIFY(third.labels.isEmpty());
    QCOMPARE(QSize(third.width, third.height), QSize(0, 0));
    // An image listed twice is two entries.
    QCOMPARE(dataset.images.at(3).id, 3);
    QCOMPARE(dataset.images.at(3).filePath, first.filePath);

    // A missing image keeps the path where it would be, and no size.
    QTemporaryDir bare;
    // The image file does not exist, so the search under "images" cannot succeed.
    QVERIFY(writeFile(bare.filePath("a.json"), R"([{"image": "x/gone.png", "annotations": []}])"));
    Dataset missing;
    QVERIFY(handler().importDataset(bare.filePath("a.json"), missing, {}));
    // The path falls back to "images" plus the last component, even though nothing is there.
    QCOMPARE(missing.images.at(0).filePath, bare.filePath("images/gone.png"));
    QCOMPARE(missing.images.at(0).width, 0);
}

void TestCreateMLHandler::importFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    // An array with no images is a failure, not an empty dataset.
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("object") << QByteArray(R"({"image": "a.jpg", "annotations": []})");
    QTest::newRow("invalid JSON") << QByteArray(R"([{"image": "a.jpg", "annotations": [}])");
    QTest::newRow("trailing garbage") << QByteArray(R"([{"image": "a.jpg"}] [])");
    QTest::newRow("empty file") << QByteArray();
}

void TestCreateMLHandler::importFailures()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a.json"), content));
    Dataset dataset;
    // A failed import leaves the dataset without images.
    QVERIFY(!handler().importDataset(dir.filePath("a.json"), dataset, {}));
    QCOMPARE(dataset.images.size(), 0);
    // A missing file and a folder path both fail as well.
    QVERIFY(!handler().importDataset(dir.filePath("missing.json"), dataset, {}));
    QVERIFY(!handler().importDataset(dir.path(), dataset, {}));
}

// Every kind goes out as its box; the layout is the indented form with sorted
// keys that QJsonDocument, an independent writer, gives the same content.
void TestCreateMLHandler::exportLayout()
{
    QTemporaryDir dir;
    Dataset dataset;
    // A polygon with no points goes out as the box set on it: centre (1 + 3/2, 2 + 4/2) = (2.5,
    // 4).
    Annotation emptyPolygon = polygon("hull", {});
    emptyPolygon.bbox = QRectF(1, 2, 3, 4);
    // A point that came with the box of its marker (LabelMe's) is that box.
    Annotation marked = point("nose", 9, 8);
    // The marker's box (8,7,2,2) gives centre (9,8), size 2 by 2, not a zero-size box at the
    // point.
    marked.bbox = QRectF(8, 7, 2, 2);
    dataset.addImage(
        image(dir.filePath("a/frame.png"), 64, 48,
              {box("cat", 10.5, 20, 30, 0.1), point("eye", 5, 7), marked, emptyPolygon,
               keypoints("person", {0, 0, 1, 1}, {{2, 3}, {8, 9}}, {2, 2}), polyline("road", {{0, 47}, {63, 1}})}));
    dataset.addImage(image(dir.filePath("b/frame.png"), 64, 48));
    const QString file = dir.filePath("out/annotations.createml.json");
    QList<QPair<int, int>> calls;
    QVERIFY(handler().exportDataset(file, dataset, [&](int i, int n) { calls.append({i, n}); }));
    // Export reports progress once per image.
    QCOMPARE(calls, (QList<QPair<int, int>>{{1, 2}, {2, 2}}));

    auto boxObject = [](const QString &label, double x, double y, double w, double h) {
        // QJsonObject keeps its keys sorted, which gives the key order the export must write.
        return QJsonObject{{"coordinates", QJsonObject{{"height", h}, {"width", w}, {"x", x}, {"y", y}}},
                           {"label", label}};
    };
    const QJsonArray expected{
        QJsonObject{{"annotations", QJsonArray{boxObject("cat", 25.5, 20.05, 30, 0.1), boxObject("eye", 5, 7, 0, 0),
                                               boxObject("nose", 9, 8, 2, 2), boxObject("hull", 2.5, 4, 3, 4), boxObject("person", 5, 6, 6, 6),
                                               boxObject("road", 31.5, 24, 63, 46)}},
                    {"image", "frame.png"}},
        // A second image of the same name is named apart, as its copy is.
        QJsonObject{{"annotations", QJsonArray()}, {"image", "frame_2.png"}},
    };
    // An exact byte comparison, so indentation, key order and number formatting must all match
    // QJsonDocument's indented output.
    QCOMPARE(readFile(file), QJsonDocument(expected).toJson(QJsonDocument::Indented));
}

void TestCreateMLHandler::exportReadByPython()
{
    // Skips the test when no interpreter exists at the configured QM_PYTHON path.
    if (!QFileInfo::exists(QM_PYTHON))
        QSKIP("no Python interpreter at " QM_PYTHON);
    QTemporaryDir dir;
    Dataset dataset;
    // Quotes, a backslash, angle brackets and non-ASCII letters check that the label is escaped
    // and encoded so that a separate JSON reader gets it back unchanged.
    const QString name = QString::fromUtf8("çiçek \"dal\" \\ <b>");
    // Only the file name is written, with its non-ASCII letter and space. The box centre is (0.1 +
    // 100.3/2, 0.2 + 50.7/2) = (50.25, 25.55).
    dataset.addImage(image(dir.filePath("x/ü 1.png"), 640, 480,
                           {box(name, 0.1, 0.2, 100.3, 50.7), polygon("dog", ring(7, 320, 240, 100.123456789))}));
    dataset.addImage(image(dir.filePath("y.png"), 10, 10));
    const QString file = dir.filePath("out.json");
    QVERIFY(handler().exportDataset(file, dataset, {}));
    // The polygon's expected box is the bounds of its ring, computed the same way here.
    const QRectF ringBox = boundsOf(ring(7, 320, 240, 100.123456789));
    // The script takes a compact form of each image: its name, then one [label, x, y, width,
    // height] entry per box.
    const QJsonArray expected{
        QJsonArray{QString::fromUtf8("ü 1.png"),
                   QJsonArray{QJsonArray{name, 50.25, 25.55, 100.3, 50.7},
                              QJsonArray{"dog", ringBox.center().x(), ringBox.center().y(), ringBox.width(),
                                         ringBox.height()}}},
        QJsonArray{"y.png", QJsonArray()},
    };
    QVERIFY(writeFile(dir.filePath("expected.json"), QJsonDocument(expected).toJson()));
    QByteArray output;
    // The script's output is printed when the check fails.
    QVERIFY2(runReaderScript("check_jsonformats.py", {"createml", file, dir.filePath("expected.json")}, &output),
             output.constData());
}

void TestCreateMLHandler::exportFailsWhenFileCannotBeWritten()
{
    QTemporaryDir dir;
    // A folder already holds the target name, and a plain file stands where a parent folder would
    // be needed. Both exports must fail.
    QVERIFY(QDir().mkpath(dir.filePath("taken.json")));
    QVERIFY(writeFile(dir.filePath("file"), "x"));
    Dataset dataset;
    dataset.addImage(image("/a.png", 4, 4, {box("cat", 0, 0, 1, 1)}));
    QVERIFY(!handler().exportDataset(dir.filePath("taken.json"), dataset, {}));
    QVERIFY(!handler().exportDataset(dir.filePath("file/out.json"), dataset, {}));
}

void TestCreateMLHandler::roundTrip()
{
    QTemporaryDir dir;
    // The image sits under out/images so the import can resolve it by its last component, as in
    // the documented layout.
    QVERIFY(writeImage(dir.filePath("out/images/a.png"), 64, 48));
    Dataset dataset;
    // The boxes touch the image edges and have sizes below 1, to show the centre-and-size form
    // loses nothing for exact binary fractions.
    const QList<Annotation> labels = {box("cat", 0, 0, 64, 48), box("dog", 63.75, 47.5, 0.25, 0.5),
                                      polygon("hull", ring(5, 32, 24, 30))};
    dataset.addImage(image(dir.filePath("src/a.png"), 64, 48, labels));
    const QString file = dir.filePath("out/annotations.createml.json");
    QVERIFY(handler().exportDataset(file, dataset, {}));
    // The folder holding the exported file is detected as CreateML.
    QVERIFY(handler().canImport(dir.filePath("out")));
    Dataset read;
    QVERIFY(handler().importDataset(file, read, {}));
    QCOMPARE(read.images.size(), 1);
    QCOMPARE(read.images.at(0).filePath, dir.filePath("out/images/a.png"));
    const QList<Annotation> &a = read.images.at(0).labels;
    QCOMPARE(a.size(), 3);
    QCOMPARE(a.at(0).bbox, labels.at(0).bbox);
    QCOMPARE(a.at(1).bbox, labels.at(1).bbox);
    // The polygon comes back only as its bounding box, equal within 1e-9 since it passed through
    // centre and size.
    fuzzyCompareRect(a.at(2).bbox, boundsOf(labels.at(2).points), 1e-9);
    // The polygon's kind is not kept: it is read back as a plain bounding box.
    QCOMPARE(a.at(2).kind, int(BoundingBox));
}

QM_TEST_MAIN(TestCreateMLHandler)
#include "tst_createmlhandler.moc"
