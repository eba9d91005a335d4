/*
 * Tests RetinaNetHandler's CSV rows of the form image,x1,y1,x2,y2,class in both directions.
 * Detection is judged from the first line, whether a folder holding _annotations.csv or the CSV
 * file itself is given. Import groups rows into images and turns corners into rectangles. Export
 * writes whole-pixel corners with CSV quoting, and an export followed by an import must give back
 * the same pictures and boxes.
 */
#include "QmTest.h"

#include "YoloFamilyTestSupport.h"

#include "formats/RetinaNetHandler.h"

using namespace Quillmark;
using namespace FormatTest;

class TestRetinaNetHandler : public QObject {
    Q_OBJECT
private slots:
    void detection_data();
    void detection();
    void importFixture();
    void importRowTable_data();
    void importRowTable();
    void importGroupsByNameAsWritten();
    void importFailures();
    void exportExactBytes();
    void exportQuotesOnlyWhereNeeded();
    void exportFailsWhenTheFileCannotBeWritten();
    void roundTripKeepsImagesWithoutBoxes();
};

// Each row is a single first line. It must be accepted with spaces around cells, with a quoted
// name, and with all five box cells blank. It must be refused when a header takes its place, a
// cell is missing, a corner is fractional or only some corners are blank.
void TestRetinaNetHandler::detection_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<bool>("detected");
    QTest::newRow("box row") << QByteArray("img.jpg,10,20,110,220,car") << true;
    QTest::newRow("spaced cells") << QByteArray(" img.jpg , 10 ,20,110,220,car") << true;
    QTest::newRow("image without boxes") << QByteArray("img.jpg,,,,,") << true;
    QTest::newRow("quoted name") << QByteArray("\"a,b.jpg\",10,20,110,220,car") << true;
    QTest::newRow("header") << QByteArray("image,x1,y1,x2,y2,class") << false;
    QTest::newRow("five cells") << QByteArray("img.jpg,10,20,110,220") << false;
    QTest::newRow("fractional corner") << QByteArray("img.jpg,10.5,20,110,220,car") << false;
    QTest::newRow("one corner missing") << QByteArray("img.jpg,,20,110,220,car") << false;
    QTest::newRow("TensorFlow header") << QByteArray("filename,width,height,class,xmin,ymin,xmax,ymax") << false;
}

// The same line is written both as _annotations.csv and as set.csv, so the folder form and the
// file form must reach the same verdict.
void TestRetinaNetHandler::detection()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(bool, detected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("_annotations.csv"), firstLine + "\n"));
    QVERIFY(writeFile(dir.filePath("set.csv"), firstLine + "\n"));
    QCOMPARE(RetinaNetHandler().canImport(dir.path()), detected);
    QCOMPARE(RetinaNetHandler().canImport(dir.filePath("set.csv")), detected);
}

void TestRetinaNetHandler::importFixture()
{
    Dataset dataset;
    const auto calls = recordProgress(
        [&](ProgressCallback p) { QVERIFY(RetinaNetHandler().importDataset(detectFixture("retinanet"), dataset, p)); });
    QCOMPARE(calls, countingTo(3));
    QCOMPARE(dataset.images.size(), 2);
    const ImageEntry &first = dataset.images.first();
    QCOMPARE(fileNameOf(first.filePath), QStringLiteral("img_0001.jpg"));
    QCOMPARE(QSize(first.width, first.height), QSize(32, 24));
    QCOMPARE(classNamesOf(first.labels), (QStringList{"helmet", "head"}));
    // Boxes come back as x, y, width, height rather than as the corners the rows store.
    QCOMPARE(first.labels.first().bbox, QRectF(2, 3, 18, 15));
    // The row "img_0002.jpg,,,,," is an image without objects.
    QCOMPARE(fileNameOf(dataset.images.at(1).filePath), QStringLiteral("img_0002.jpg"));
    QCOMPARE(dataset.images.at(1).id, 1);
    QVERIFY(dataset.images.at(1).labels.isEmpty());
    // The keys are expected as head then helmet, even though the labels meet helmet first.
    QCOMPARE(dataset.classColors.keys(), (QStringList{"head", "helmet"}));
}

void TestRetinaNetHandler::importRowTable_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<QRectF>("box");
    // Width and height are differences of the corners: 110 - 10 gives 100 and 220 - 20 gives 200.
    QTest::newRow("row") << QByteArray("a.jpg,10,20,110,220,car") << QStringList{"car"} << QRectF(10, 20, 100, 200);
    // Reversed corners give the same rectangle, so the smaller corner always becomes the origin.
    QTest::newRow("corners reversed") << QByteArray("a.jpg,110,220,10,20,car") << QStringList{"car"}
                                      << QRectF(10, 20, 100, 200);
    QTest::newRow("cells after the sixth")
        << QByteArray("a.jpg,10,20,110,220,car,0.87") << QStringList{"car"} << QRectF(10, 20, 100, 200);
    QTest::newRow("quoted class with comma")
        << QByteArray("a.jpg,10,20,110,220,\"car, red\"") << QStringList{"car, red"} << QRectF(10, 20, 100, 200);
    // Without quotes, the comma ends the class cell, so only "car" remains and " red" is dropped
    // as a seventh cell.
    QTest::newRow("unquoted class with comma")
        << QByteArray("a.jpg,10,20,110,220,car, red") << QStringList{"car"} << QRectF(10, 20, 100, 200);
    // The rows for this case and the next are the file's only data rows, so rejecting them makes
    // the whole import return false.
    QTest::newRow("fractional corner") << QByteArray("a.jpg,12.5,20,110,220,car") << QStringList{} << QRectF();
    QTest::newRow("blank corner") << QByteArray("a.jpg,,20,110,220,car") << QStringList{} << QRectF();
}

void TestRetinaNetHandler::importRowTable()
{
    QFETCH(QByteArray, row);
    QFETCH(QStringList, classes);
    QFETCH(QRectF, box);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("_annotations.csv"), "image,x1,y1,x2,y2,class\n" + row + "\n"));
    Dataset dataset;
    // The expected result is tied to the table: a case listing no classes is one that must fail.
    QCOMPARE(RetinaNetHandler().importDataset(dir.path(), dataset, {}), !classes.isEmpty());
    if (classes.isEmpty())
        return;
    QCOMPARE(dataset.images.size(), 1); // the header row is passed over
    QCOMPARE(classNamesOf(dataset.images.first().labels), classes);
    QCOMPARE(dataset.images.first().labels.first().bbox, box);
}

void TestRetinaNetHandler::importGroupsByNameAsWritten()
{
    QTemporaryDir dir;
    QVERIFY(writeImage(dir.filePath("a.jpg"), 40, 30));
    // Rows are grouped by the name as written. "a.jpg" on the first and fourth rows makes one
    // image, while "./a.jpg" makes a second image for the same file.
    QVERIFY(writeFile(dir.filePath("_annotations.csv"), "a.jpg,1,1,2,2,cat\n"
                                                        "./a.jpg,3,3,4,4,dog\n"
                                                        "b.jpg,1,1,2,2,dog\n"
                                                        "a.jpg,5,5,6,6,bird\n"));
    Dataset dataset;
    QVERIFY(RetinaNetHandler().importDataset(dir.path(), dataset, {}));
    QCOMPARE(dataset.images.size(), 3);
    QCOMPARE(classNamesOf(dataset.images.at(0).labels), (QStringList{"cat", "bird"}));
    // The size is read from the picture on disk, which the rows never state.
    QCOMPARE(QSize(dataset.images.at(0).width, dataset.images.at(0).height), QSize(40, 30));
    QCOMPARE(classNamesOf(dataset.images.at(1).labels), (QStringList{"dog"}));
    QCOMPARE(QFileInfo(dataset.images.at(1).filePath).canonicalFilePath(),
             QFileInfo(dataset.images.at(0).filePath).canonicalFilePath());
    // b.jpg does not exist, so its path is resolved under an images/ folder beside the CSV.
    QCOMPARE(dataset.images.at(2).filePath, QDir(dir.path()).filePath("images/b.jpg"));
    QCOMPARE(dataset.classColors.value("cat"), QColor("#4D8DFF"));
    QCOMPARE(dataset.classColors.value("dog"), QColor("#FF5757"));
}

void TestRetinaNetHandler::importFailures()
{
    QTemporaryDir dir;
    Dataset dataset;
    QVERIFY(!RetinaNetHandler().importDataset(dir.path(), dataset, {}));
    // A header followed only by a blank line is no dataset, and the failed import leaves the
    // dataset empty.
    QVERIFY(writeFile(dir.filePath("_annotations.csv"), "image,x1,y1,x2,y2,class\n\n"));
    QVERIFY(!RetinaNetHandler().importDataset(dir.path(), dataset, {}));
    QVERIFY(dataset.images.isEmpty());
}

void TestRetinaNetHandler::exportExactBytes()
{
    QTemporaryDir dir;
    Dataset dataset;
    // Traced: 10.5 + 20 = 30.5, and both ends round up to give 11..31. -0.5..4.5 gives -1..5. The
    // polyline is not written. The polygon becomes its extent, 1,2..30,40. The zero-width box is
    // dropped. 600.7..600.9 × 479.8..479.95 has its middle in pixel 600,479, so it becomes
    // 600,479,601,480.
    dataset.addImage(image("/one/a.jpg", 640, 480,
                           {box("car", 10.5, 20, 20, 30), box("car", -0.5, 0, 5, 5), polyline("car", {{0, 0}, {9, 9}}),
                            polygon("bus", {{1, 2}, {30, 2}, {15, 40}}), box("car", 5, 5, 0, 10),
                            box("car", 600.7, 479.8, 0.2, 0.15)}));
    // The second image shares the file name a.jpg, so it is written as a_2.jpg. Its only object is
    // a point, so it becomes a row with blank cells.
    dataset.addImage(image("/two/a.jpg", 640, 480, {point("car", 1, 1)}));
    const auto calls = recordProgress([&](ProgressCallback p) {
        QVERIFY(RetinaNetHandler().exportDataset(dir.filePath("out/_annotations.csv"), dataset, p));
    });
    QCOMPARE(calls, countingTo(2));
    // A box without width is left out; one under a pixel keeps a pixel a
    // side, inside the picture: keras-retinanet refuses x2 <= x1.
    QCOMPARE(readFile(dir.filePath("out/_annotations.csv")), QByteArray("a.jpg,11,20,31,50,car\n"
                                                                        "a.jpg,-1,0,5,5,car\n"
                                                                        "a.jpg,1,2,30,40,bus\n"
                                                                        "a.jpg,600,479,601,480,car\n"
                                                                        "a_2.jpg,,,,,\n"));
}

void TestRetinaNetHandler::exportQuotesOnlyWhereNeeded()
{
    QTemporaryDir dir;
    Dataset dataset;
    // Only the cell holding a comma or a quote is quoted, and quotes inside it are doubled.
    // Re-importing must give back the names exactly.
    dataset.addImage(image("/one/x.jpg", 10, 10, {box("a, b", 1, 1, 2, 2), box("say \"hi\"", 1, 1, 2, 2)}));
    QVERIFY(RetinaNetHandler().exportDataset(dir.path(), dataset, {}));
    QCOMPARE(readFile(dir.filePath("_annotations.csv")), QByteArray("x.jpg,1,1,3,3,\"a, b\"\n"
                                                                    "x.jpg,1,1,3,3,\"say \"\"hi\"\"\"\n"));
    Dataset back;
    QVERIFY(RetinaNetHandler().importDataset(dir.path(), back, {}));
    QCOMPARE(classNamesOf(back.images.first().labels), (QStringList{"a, b", "say \"hi\""}));
}

void TestRetinaNetHandler::exportFailsWhenTheFileCannotBeWritten()
{
    QTemporaryDir dir;
    Dataset dataset;
    dataset.addImage(image("/one/a.jpg", 10, 10, {box("car", 1, 1, 2, 2)}));
    // A directory occupies the target file's path, so opening the file for writing fails and the
    // export must report false.
    QVERIFY(QDir().mkpath(dir.filePath("out/_annotations.csv")));
    QVERIFY(!RetinaNetHandler().exportDataset(dir.filePath("out"), dataset, {}));
}

void TestRetinaNetHandler::roundTripKeepsImagesWithoutBoxes()
{
    QTemporaryDir dir;
    Dataset dataset;
    // Only even-numbered images get boxes. The odd ones check that images without boxes survive
    // the round trip as empty rows, in the same order.
    for (int i = 0; i < 4; ++i) {
        const QString path = QStringLiteral("%1/images/img%2.png").arg(dir.path()).arg(i);
        QVERIFY(writeImage(path, 64, 48));
        QList<Annotation> labels;
        if (i % 2 == 0)
            labels = {box("cat", 0, 0, 64, 48), box("dog", 3, 4, 10, 12)};
        dataset.addImage(image(path, 64, 48, labels));
    }
    QVERIFY(RetinaNetHandler().exportDataset(dir.path(), dataset, {}));
    Dataset back;
    QVERIFY(RetinaNetHandler().importDataset(dir.path(), back, {}));
    QCOMPARE(back.images.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(back.images.at(i).filePath, dataset.images.at(i).filePath);
        QCOMPARE(back.images.at(i).labels.size(), i % 2 == 0 ? 2 : 0);
    }
    // Whole-pixel input such as 3,4,10,12 comes back exactly, with no rounding drift.
    QCOMPARE(back.images.first().labels.at(1).bbox, QRectF(3, 4, 10, 12));
}

QM_TEST_MAIN(TestRetinaNetHandler)
#include "tst_retinanethandler.moc"
