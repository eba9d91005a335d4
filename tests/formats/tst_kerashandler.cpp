/*
 * Checks the YOLO Keras text format handler against temporary folders and a stored fixture.
 * Detection needs both _annotations.txt and _classes.txt as files. Import reads one line per
 * image: a file name followed by comma-separated x1,y1,x2,y2,class groups. Export writes those two
 * files back. Helpers from YoloFamilyTestSupport.h write files and images, record progress calls
 * and list output files. The YOLOv4 PyTorch handler is checked to behave the same on the fixture,
 * and a round trip ties export and import together.
 */
#include "QmTest.h"

#include "YoloFamilyTestSupport.h"

#include "formats/Yolo4PyTorchHandler.h"
#include "formats/YoloKerasHandler.h"

using namespace Quillmark;
using namespace FormatTest;

// Each slot is a separate Qt Test case; a slot with a _data twin runs once for each row added
// there.
class TestKerasHandler : public QObject {
    Q_OBJECT
private slots:
    void detection_data();
    void detection();
    void importFixture();
    void importByFilePath();
    void importLineTable_data();
    void importLineTable();
    void importResolvesImages();
    void importProgressCountsEveryLine();
    void importFailures();
    void exportExactBytes();
    void exportFailsWhenAFileCannotBeWritten();
    void pyTorchVariantIsTheSame();
    void roundTrip();
};

void TestKerasHandler::detection_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("detected");
    QTest::newRow("both files") << QStringList{"_annotations.txt", "_classes.txt"} << QStringList{} << true;
    QTest::newRow("no class list") << QStringList{"_annotations.txt"} << QStringList{} << false;
    QTest::newRow("no annotation list") << QStringList{"_classes.txt"} << QStringList{} << false;
    // Only a regular file counts as the annotation list: a folder with that name leaves detection
    // false, even with the class list present.
    QTest::newRow("annotation list is a folder")
        << QStringList{"_classes.txt"} << QStringList{"_annotations.txt"} << false;
}

void TestKerasHandler::detection()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, detected);
    QTemporaryDir dir;
    for (const QString &file : files)
        QVERIFY(writeFile(dir.filePath(file), "x\n"));
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(dir.filePath(folder)));
    QCOMPARE(YoloKerasHandler().canImport(dir.path()), detected);
}

void TestKerasHandler::importFixture()
{
    Dataset dataset;
    QVERIFY(YoloKerasHandler().importDataset(detectFixture("yolo-keras"), dataset, {}));
    QCOMPARE(dataset.classColors.keys(), (QStringList{"cat", "dog", "person"}));
    QCOMPARE(dataset.classColors.value("dog"), QColor("#4D8DFF")); // added in file order
    QCOMPARE(dataset.images.size(), 3);
    // The first entry has id 0, the file's 32 x 24 size and two labels.
    const ImageEntry &first = dataset.images.first();
    QCOMPARE(first.id, 0);
    QCOMPARE(fileNameOf(first.filePath), QStringLiteral("img_0001.jpg"));
    QCOMPARE(QSize(first.width, first.height), QSize(32, 24));
    QCOMPARE(classNamesOf(first.labels), (QStringList{"cat", "dog"}));
    // QRectF holds width and height, so this box runs from x 2 to 20 and from y 3 to 18.
    QCOMPARE(first.labels.first().bbox, QRectF(2, 3, 18, 15));
    // An image line without box groups still yields an entry, just with no labels.
    QVERIFY(dataset.images.at(1).labels.isEmpty());
    QCOMPARE(dataset.images.at(2).id, 2);
}

void TestKerasHandler::importByFilePath()
{
    Dataset byFolder;
    Dataset byFile;
    QVERIFY(YoloKerasHandler().importDataset(detectFixture("yolo-keras"), byFolder, {}));
    // Passing the annotation file itself instead of its folder must give the same paths and labels
    // for every entry.
    QVERIFY(YoloKerasHandler().importDataset(detectFixture("yolo-keras/_annotations.txt"), byFile, {}));
    QCOMPARE(byFile.images.size(), byFolder.images.size());
    for (qsizetype i = 0; i < byFile.images.size(); ++i) {
        QCOMPARE(byFile.images.at(i).filePath, byFolder.images.at(i).filePath);
        QCOMPARE(byFile.images.at(i).labels, byFolder.images.at(i).labels);
    }
}

void TestKerasHandler::importLineTable_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("classes"); // the class list is cat, dog
    QTest::addColumn<QRectF>("firstBox");
    // With the class list cat, dog, the group x1,y1,x2,y2,class becomes QRectF(x1, y1, x2 - x1, y2
    // - y1), so 1,2,11,22 gives (1, 2, 10, 20); the second group, ending in 1, is a dog.
    QTest::newRow("two boxes") << QByteArray("a.jpg 1,2,11,22,0 5,5,6,6,1") << "a.jpg" << QStringList{"cat", "dog"}
                               << QRectF(1, 2, 10, 20);
    // Reversed corners are normalised, so 11,22,1,2 gives the same rectangle as 1,2,11,22.
    QTest::newRow("corners reversed") << QByteArray("a.jpg 11,22,1,2,1") << "a.jpg" << QStringList{"dog"}
                                      << QRectF(1, 2, 10, 20);
    // Fields after the class id are ignored.
    QTest::newRow("fields after the fifth")
        << QByteArray("a.jpg 1,2,11,22,0,0.9") << "a.jpg" << QStringList{"cat"} << QRectF(1, 2, 10, 20);
    // An id outside the list, negative included, becomes class_<id> instead of dropping the box.
    QTest::newRow("ids outside the list") << QByteArray("a.jpg 1,2,11,22,7 1,2,11,22,-1") << "a.jpg"
                                          << QStringList{"class_7", "class_-1"} << QRectF(1, 2, 10, 20);
    // A non-integer coordinate drops only its own group; the next group on the line still loads,
    // so the first box is the 0,0,4,4 dog.
    QTest::newRow("fractional corner rejects the group")
        << QByteArray("a.jpg 1,2,11.5,22,0 0,0,4,4,1") << "a.jpg" << QStringList{"dog"} << QRectF(0, 0, 4, 4);
    // A group of four numbers gives no label, but the image entry remains.
    QTest::newRow("short group") << QByteArray("a.jpg 1,2,11,22") << "a.jpg" << QStringList{} << QRectF();
    QTest::newRow("no boxes") << QByteArray("a.jpg") << "a.jpg" << QStringList{} << QRectF();
    // The file name keeps its inner spaces: it is everything before the box group, or the whole
    // line when no group follows.
    QTest::newRow("name with spaces") << QByteArray("my photo 1.jpg 1,2,11,22,0") << "my photo 1.jpg"
                                      << QStringList{"cat"} << QRectF(1, 2, 10, 20);
    QTest::newRow("name with spaces, no boxes")
        << QByteArray("my photo.jpg") << "my photo.jpg" << QStringList{} << QRectF();
}

void TestKerasHandler::importLineTable()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, fileName);
    QFETCH(QStringList, classes);
    QFETCH(QRectF, firstBox);
    QTemporaryDir dir;
    // The blank line in the class list is skipped, so dog still gets id 1; the CRLF ending must
    // not leak into the name or the last field.
    QVERIFY(writeFile(dir.filePath("_classes.txt"), "cat\n\ndog\n"));
    QVERIFY(writeFile(dir.filePath("_annotations.txt"), line + "\r\n"));
    Dataset dataset;
    QVERIFY(YoloKerasHandler().importDataset(dir.path(), dataset, {}));
    QCOMPARE(dataset.images.size(), 1);
    const ImageEntry &e = dataset.images.first();
    QCOMPARE(fileNameOf(e.filePath), fileName);
    QCOMPARE(classNamesOf(e.labels), classes);
    // The box is only checked when a label was expected.
    if (!classes.isEmpty())
        QCOMPARE(e.labels.first().bbox, firstBox);
}

void TestKerasHandler::importResolvesImages()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("_classes.txt"), "cat\n"));
    // The listed paths test resolution: a.jpg sits beside the lists, sub/b.jpg doesn't exist but
    // b.jpg does under images/, the third line is absolute, and missing.jpg exists nowhere.
    QVERIFY(writeImage(dir.filePath("images/b.jpg"), 30, 20));
    QVERIFY(writeImage(dir.filePath("a.jpg"), 10, 20));
    QVERIFY(writeImage(dir.filePath("abs/c.jpg"), 5, 5));
    const QByteArray lines = "a.jpg\nsub/b.jpg\n" + dir.filePath("abs/c.jpg").toUtf8() + "\nmissing.jpg\na.jpg\n";
    QVERIFY(writeFile(dir.filePath("_annotations.txt"), lines));
    Dataset dataset;
    QVERIFY(YoloKerasHandler().importDataset(dir.path(), dataset, {}));
    QCOMPARE(dataset.images.size(), 5); // an image listed twice gives two entries
    const QDir base(dir.path());
    QCOMPARE(dataset.images.at(0).filePath, base.filePath("a.jpg"));
    QCOMPARE(dataset.images.at(1).filePath, base.filePath("images/b.jpg"));
    QCOMPARE(QSize(dataset.images.at(1).width, dataset.images.at(1).height), QSize(30, 20));
    QCOMPARE(dataset.images.at(2).filePath, dir.filePath("abs/c.jpg"));
    // An unresolved name still gives an entry rather than failing the import; it points at images/
    // under the base and has a zero size.
    QCOMPARE(dataset.images.at(3).filePath, base.filePath("images/missing.jpg"));
    QCOMPARE(QSize(dataset.images.at(3).width, dataset.images.at(3).height), QSize(0, 0));
    QCOMPARE(dataset.images.at(4).filePath, base.filePath("a.jpg"));
}

void TestKerasHandler::importProgressCountsEveryLine()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("_classes.txt"), "cat\n"));
    QVERIFY(
        writeFile(dir.filePath("_annotations.txt"), "a.jpg\n\nb.jpg\nc.jpg\n\nd.jpg\ne.jpg\nf.jpg\ng.jpg\nh.jpg\n"));
    Dataset dataset;
    const auto calls =
        recordProgress([&](ProgressCallback p) { QVERIFY(YoloKerasHandler().importDataset(dir.path(), dataset, p)); });
    // Progress is reported for all ten lines, while only the eight names become images.
    QCOMPARE(calls, countingTo(10));
    QCOMPARE(dataset.images.size(), 8);
}

void TestKerasHandler::importFailures()
{
    QTemporaryDir dir;
    Dataset dataset;
    QVERIFY(writeFile(dir.filePath("_classes.txt"), "cat\n"));
    QVERIFY(!YoloKerasHandler().importDataset(dir.path(), dataset, {})); // no annotation list
    QVERIFY(writeFile(dir.filePath("_annotations.txt"), "\n  \n"));
    // Whitespace-only lines count as no image line, so the import fails; after both failures the
    // dataset still holds no images.
    QVERIFY(!YoloKerasHandler().importDataset(dir.path(), dataset, {})); // no image line
    QVERIFY(dataset.images.isEmpty());
}

void TestKerasHandler::exportExactBytes()
{
    QTemporaryDir dir;
    Dataset dataset;
    // dog is registered before any label, so it takes id 0, and cat, first met in the labels,
    // takes id 1.
    dataset.addClass("dog", QColor());
    // Only the boxes, the polygon and the keypoint set produce groups; the polyline, the point and
    // the one-point polygon write nothing.
    dataset.addImage(image("/one/a.jpg", 100, 100,
                           {box("cat", 10.5, -10.5, 20, 21), polygon("dog", {{3, 4}, {13, 4}, {8, 14.5}}),
                            keypoints("cat", {0, 0, 50, 50}, {{5, 5}, {25, 15}}, {2, 2}),
                            polyline("dog", {{0, 0}, {5, 5}}), point("cat", 1, 1), polygon("dog", {{7, 7}}),
                            box("dog", 30, 40, -10, -20), box("dog", 99.9, 50, 0.05, 1)}));
    dataset.addImage(image("/two/a.jpg", 100, 100));
    dataset.addImage(image("", 0, 0));
    const auto calls = recordProgress(
        [&](ProgressCallback p) { QVERIFY(YoloKerasHandler().exportDataset(dir.filePath("out"), dataset, p)); });
    // Progress is reported once per image, three times here.
    QCOMPARE(calls, countingTo(3));
    QCOMPARE(filesBelow(dir.filePath("out")), (QStringList{"_annotations.txt", "_classes.txt"}));
    QCOMPARE(readFile(dir.filePath("out/_classes.txt")), QByteArray("dog\ncat\n"));
    // Coordinates round to nearest with halves away from zero: the box 10.5,-10.5 sized 20 x 21
    // gives 11,-11,31,11. The polygon's extent 3..13 by 4..14.5 gives 3,4,13,15. The keypoint
    // group uses its points' extent 5,5 to 25,15, not the box given with them. The negative-size
    // box becomes 20,20,30,40. The box 0.05 wide would round to 100 on both edges, yet is written
    // 99..100. The second a.jpg becomes a_2.jpg and the pathless image becomes image.png.
    QCOMPARE(readFile(dir.filePath("out/_annotations.txt")),
             QByteArray("a.jpg 11,-11,31,11,1 3,4,13,15,0 5,5,25,15,1 20,20,30,40,0 99,50,100,51,0\n"
                        "a_2.jpg\n"
                        "image.png\n"));
}

void TestKerasHandler::exportFailsWhenAFileCannotBeWritten()
{
    QTemporaryDir dir;
    Dataset dataset;
    dataset.addImage(image("/one/a.jpg", 100, 100, {box("cat", 0, 0, 10, 10)}));
    // A folder occupying the _annotations.txt path makes the write fail.
    QVERIFY(QDir().mkpath(dir.filePath("out/_annotations.txt")));
    QVERIFY(!YoloKerasHandler().exportDataset(dir.filePath("out"), dataset, {}));
    QVERIFY(writeFile(dir.filePath("file"), "x"));
    // An output folder below a regular file can't be created, so the export fails.
    QVERIFY(!YoloKerasHandler().exportDataset(dir.filePath("file/out"), dataset, {}));
}

void TestKerasHandler::pyTorchVariantIsTheSame()
{
    // The PyTorch variant differs only in name; it detects and imports the Keras fixture the same
    // way.
    QCOMPARE(Yolo4PyTorchHandler().name(), QStringLiteral("YOLOv4 PyTorch"));
    QCOMPARE(Yolo4PyTorchHandler().extension(), QStringLiteral("txt"));
    QVERIFY(Yolo4PyTorchHandler().canImport(detectFixture("yolo-keras")));
    Dataset dataset;
    QVERIFY(Yolo4PyTorchHandler().importDataset(detectFixture("yolo-keras"), dataset, {}));
    QCOMPARE(dataset.images.size(), 3);
}

void TestKerasHandler::roundTrip()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    Dataset dataset;
    for (int i = 0; i < 3; ++i) {
        // Pictures with spaces in their names are written into images/ inside the export folder,
        // so the imported lines resolve back to the same files.
        const QString path = QStringLiteral("%1/images/pic %2.png").arg(out).arg(i);
        QVERIFY(writeImage(path, 64, 48));
        dataset.addImage(image(path, 64, 48, {box("cat", 0, 0, 64, 48), box("dog", 3, 4, 10, 12)}));
    }
    QVERIFY(YoloKerasHandler().exportDataset(out, dataset, {}));
    Dataset back;
    QVERIFY(YoloKerasHandler().importDataset(out, back, {}));
    QCOMPARE(back.images.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(back.images.at(i).filePath, dataset.images.at(i).filePath);
        QCOMPARE(QSize(back.images.at(i).width, back.images.at(i).height), QSize(64, 48));
        QCOMPARE(back.images.at(i).labels.size(), 2);
        // Whole-pixel coordinates come back exactly, including a box that spans the whole 64 x 48
        // image.
        QCOMPARE(back.images.at(i).labels.at(0).bbox, QRectF(0, 0, 64, 48));
        QCOMPARE(back.images.at(i).labels.at(1).className, QStringLiteral("dog"));
        QCOMPARE(back.images.at(i).labels.at(1).bbox, QRectF(3, 4, 10, 12));
    }
}

QM_TEST_MAIN(TestKerasHandler)
#include "tst_kerashandler.moc"
