/*
 * Tests the text form of YOLO labels. appendYoloLabelLines and writeYoloLabelLines turn an
 * ImageEntry's annotations into lines, using a class-to-id map from yoloClassIndex or a class
 * list. parseYoloLabelText and readYoloLabelFile turn text back into Annotations for a given
 * picture size. A line's kind follows from its field count and values: five fields make a box,
 * class plus x y pairs make a polygon, and box plus x y visibility triples make keypoints. The
 * tests pin how these are told apart, with and without a layout from YoloLineLayout::fromDataYaml,
 * and that writing then reading keeps each kind. The read rows use a 200×100 picture.
 */
#include "QmTest.h"

#include "FormatTestSupport.h"

#include "formats/YoloLabelLines.h"

#include <QTemporaryDir>

using namespace Quillmark;
using namespace FormatTest;

// This declaration is needed so that ImageEntry can be a QTest data column.
Q_DECLARE_METATYPE(Quillmark::ImageEntry)

class TestYoloLines : public QObject {
    Q_OBJECT
private slots:
    void write_data();
    void write();
    void writeThroughTextStream();
    void read_data();
    void read();
    void readKeypointsAndPolygonBoxes();
    void readUnknownSize();
    void layoutFromYaml();
    void roundTripKeepsKinds_data();
    void roundTripKeepsKinds();
    void hostileFiles();
};

void TestYoloLines::write_data()
{
    QTest::addColumn<ImageEntry>("entry");
    QTest::addColumn<QStringList>("classes");
    QTest::addColumn<QByteArray>("text");
    const QStringList classes = {"cat", "dog"};
    // The box (30, 40, 40, 20) on 200×100 is centred at (50, 50), giving 0.25 0.5; its size gives
    // 0.2 0.2.
    QTest::newRow("box") << image("a.jpg", 200, 100, {box("cat", 30, 40, 40, 20)}) << classes
                         << QByteArray("0 0.25 0.5 0.2 0.2\n");
    // "bird" is not in the class list and is written as id 0.
    QTest::newRow("missing class is id 0") << image("a.jpg", 200, 100, {box("bird", 30, 40, 40, 20)}) << classes
                                           << QByteArray("0 0.25 0.5 0.2 0.2\n");
    QTest::newRow("second class") << image("a.jpg", 200, 100, {box("dog", 0, 0, 200, 100)}) << classes
                                  << QByteArray("1 0.5 0.5 1 1\n");
    // On 100×50, (10, 5) becomes 0.1 0.1, (90, 5) becomes 0.9 0.1 and (50, 45) becomes 0.5 0.9.
    QTest::newRow("polygon") << image("a.jpg", 100, 50, {polygon("dog", {{10, 5}, {90, 5}, {50, 45}})}) << classes
                             << QByteArray("1 0.1 0.1 0.9 0.1 0.5 0.9\n");
    // A box beside a polygon is written as its four corners: a file never
    // mixes the two line forms.
    QTest::newRow("unknown size writes pixels")
        << image("a.jpg", 0, 0, {box("cat", 30, 40, 40, 20), polygon("cat", {{10, 5}, {90, 5}, {50, 45}})}) << classes
        << QByteArray("0 30 40 70 40 70 60 30 60\n0 10 5 90 5 50 45\n");
    // Only y is divided by the known height of 100, so 40 becomes 0.4 and 100 becomes 1.0, while x
    // stays in pixels.
    QTest::newRow("width unknown, height known")
        << image("a.jpg", 0, 100, {box("cat", 30, 40, 40, 20), polygon("cat", {{10, 50}, {90, 50}, {50, 100}})})
        << classes << QByteArray("0 30 0.4 70 0.4 70 0.6 30 0.6\n0 10 0.5 90 0.5 50 1.0\n");
    // Vertices on the border keep a decimal point, so that no polygon field
    // reads as a keypoint visibility.
    QTest::newRow("polygon on the border")
        << image("a.jpg", 100, 50, {polygon("cat", {{0, 0}, {100, 0}, {100, 50}, {50, 50}})}) << classes
        << QByteArray("0 0.0 0.0 1.0 0.0 1.0 1.0 0.5 1.0\n");
    // Box (10, 10, 20, 20) on 100×100 is centred at 0.2 with size 0.2. Only one visibility, 1, is
    // given for three points; the other two are written as 2.
    QTest::newRow("keypoints pad visibility with 2")
        << image("a.jpg", 100, 100, {keypoints("cat", {10, 10, 20, 20}, {{10, 10}, {20, 20}, {30, 30}}, {1})})
        << classes << QByteArray("0 0.2 0.2 0.2 0.2 0.1 0.1 1 0.2 0.2 2 0.3 0.3 2\n");
    // Without points, only the five box fields are written.
    QTest::newRow("keypoints without points") << image("a.jpg", 100, 100, {keypoints("dog", {0, 0, 50, 50}, {}, {})})
                                              << classes << QByteArray("1 0.25 0.25 0.5 0.5\n");
    // Polylines, points and an empty polygon produce no line at all.
    QTest::newRow("no line kinds")
        << image("a.jpg", 100, 100, {polyline("cat", {{1, 1}, {2, 2}}), point("cat", 5, 5), polygon("cat", {})})
        << classes << QByteArray();
    // The centre (0, 100) is written as 0 1, unclamped.
    QTest::newRow("outside the image is not clamped") << image("a.jpg", 100, 100, {box("cat", -10, 90, 20, 20)})
                                                      << classes << QByteArray("0 0 1 0.2 0.2\n");
    // On 3×7, the centre 1.5 becomes 0.5 and 1.5/7 ≈ 0.2142857 becomes 0.214286; the size 1/3 and
    // 1/7 round to 0.333333 and 0.142857.
    QTest::newRow("six digits") << image("a.jpg", 3, 7, {box("cat", 1, 1, 1, 1)}) << classes
                                << QByteArray("0 0.5 0.214286 0.333333 0.142857\n");
}

void TestYoloLines::write()
{
    QFETCH(ImageEntry, entry);
    QFETCH(QStringList, classes);
    QFETCH(QByteArray, text);
    QByteArray out;
    appendYoloLabelLines(out, entry, yoloClassIndex(classes));
    QCOMPARE(out, text);
}

void TestYoloLines::writeThroughTextStream()
{
    QString text;
    QTextStream stream(&text);
    // "dog" appears twice in the list and is written with its first position, id 1.
    writeYoloLabelLines(stream, image("a.jpg", 200, 100, {box("dog", 30, 40, 40, 20)}), {"cat", "dog", "dog"});
    stream.flush();
    QCOMPARE(text, QStringLiteral("1 0.25 0.5 0.2 0.2\n"));
}

void TestYoloLines::read_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("classNames");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRectF>("bbox");
    QTest::addColumn<int>("pointCount");
    const QStringList two = {"cat", "dog"};
    // 0.25×200 = 50 and 0.5×100 = 50 for the centre, and the size is 40×20, so the top left is
    // (30, 40).
    QTest::newRow("box") << QByteArray("1 0.25 0.5 0.2 0.2") << two << int(BoundingBox) << QRectF(30, 40, 40, 20) << 0;
    // An id beyond the class list still gives a box.
    QTest::newRow("unknown id") << QByteArray("3 0.5 0.5 0.2 0.2") << two << int(BoundingBox)
                                << QRectF(80, 40, 40, 20) << 0;
    // x spans 0.1..0.9, which is 20..180 with width 160; y spans 10..90 with height 80.
    QTest::newRow("triangle") << QByteArray("0 0.1 0.1 0.9 0.1 0.5 0.9") << two << int(Polygon)
                              << QRectF(20, 10, 160, 80) << 3;
    // A sixth field does not make a line anything but a box.
    QTest::newRow("six parts is a box") << QByteArray("0 0.5 0.5 0.2 0.2 0.9") << two << int(BoundingBox)
                                        << QRectF(80, 40, 40, 20) << 0;
    // These are 11 fields: the class, four box fields and two keypoints of three fields each.
    QTest::newRow("keypoints") << QByteArray("0 0.5 0.5 0.2 0.2 0.4 0.4 2 0.6 0.6 2") << two << int(Keypoint)
                               << QRectF(80, 40, 40, 20) << 2;
    // A segment line is an outline whatever its shape: a rectangle from its
    // top left corner clockwise (a box written as corners, or drawn so) too.
    QTest::newRow("rectangle outline") << QByteArray("0 0.1 0.1 0.9 0.1 0.9 0.9 0.1 0.9") << two << int(Polygon)
                                       << QRectF(20, 10, 160, 80) << 4;
    QTest::newRow("rectangle outline on the border")
        << QByteArray("1 0.0 0.0 1.0 0.0 1.0 1.0 0.0 1.0") << two << int(Polygon) << QRectF(0, 0, 200, 100) << 4;
    QTest::newRow("rectangle outline from its bottom right, counter-clockwise")
        << QByteArray("0 0.9 0.9 0.9 0.1 0.1 0.1 0.1 0.9") << two << int(Polygon) << QRectF(20, 10, 160, 80) << 4;
    QTest::newRow("rectangle outline from its top right, clockwise")
        << QByteArray("0 0.9 0.1 0.9 0.9 0.1 0.9 0.1 0.1") << two << int(Polygon) << QRectF(20, 10, 160, 80) << 4;
    // The lowest vertex at 0.95 reaches y = 95, so the height is 85.
    QTest::newRow("five-vertex polygon") << QByteArray("0 0.1 0.1 0.9 0.1 0.9 0.9 0.5 0.95 0.1 0.9") << two
                                         << int(Polygon) << QRectF(20, 10, 160, 85) << 5;
    QTest::newRow("runs of spaces and CRLF") << QByteArray("  1  0.25   0.5 0.2 0.2 \r") << two << int(BoundingBox)
                                             << QRectF(30, 40, 40, 20) << 0;
    QTest::newRow("tabs") << QByteArray("1\t0.25 \t0.5\t0.2\t0.2") << two << int(BoundingBox) << QRectF(30, 40, 40, 20)
                          << 0;
    QTest::newRow("tab-separated keypoints") << QByteArray("0\t0.5\t0.5\t0.2\t0.2\t0.4\t0.4\t2\t0.6\t0.6\t2") << two
                                             << int(Keypoint) << QRectF(80, 40, 40, 20) << 2;
    // These are 11 fields. Read as keypoints, its visibility fields would be 0.0 and 0.0; written
    // with a decimal point, they keep the line a polygon.
    QTest::newRow("border polygon as written") << QByteArray("0 0.0 0.0 1.0 0.0 1.0 1.0 0.0 1.0 0.5 0.0") << two
                                               << int(Polygon) << QRectF(0, 0, 200, 100) << 5;
    // "x" gives class 0 and "y" gives a centre y of 0, so the top is 0 − 10 = −10.
    QTest::newRow("not a number reads 0") << QByteArray("x 0.5 y 0.2 0.2") << two << int(BoundingBox)
                                          << QRectF(80, -10, 40, 20) << 0;
    // nan gives a centre x of 0 and inf gives a width of 0, so the box is (0, 40, 0, 20).
    QTest::newRow("non-finite reads 0") << QByteArray("0 nan 0.5 inf 0.2") << two << int(BoundingBox)
                                        << QRectF(0, 40, 0, 20) << 0;
    // A class id written as 1.0 still reads as class 1.
    QTest::newRow("integral class id") << QByteArray("1.0 0.25 0.5 0.2 0.2") << two << int(BoundingBox)
                                       << QRectF(30, 40, 40, 20) << 0;
}

void TestYoloLines::read()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, classNames);
    QFETCH(int, kind);
    QFETCH(QRectF, bbox);
    QFETCH(int, pointCount);
    const QList<Annotation> labels = parseYoloLabelText(text, classNames, 200, 100);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().kind, kind);
    fuzzyCompareRect(labels.first().bbox, bbox);
    QCOMPARE(labels.first().points.size(), pointCount);
    // Parsed labels carry an id of −1 and a confidence of 1.
    QCOMPARE(labels.first().id, -1);
    QCOMPARE(labels.first().confidence, 1.0f);
}

void TestYoloLines::readKeypointsAndPolygonBoxes()
{
    // The text opens with a UTF-8 byte order mark, which must not spoil the first line's class id.
    // Ids 3 and −1 are outside the list. The empty line and the lines of three and four fields are
    // skipped.
    const QList<Annotation> labels = parseYoloLabelText(
        "\xEF\xBB\xBF" "3 0.5 0.5 0.2 0.2\n-1 0.5 0.5 0.2 0.2\n\n0 0.5 0.5\n0 0.1 0.2 0.3\n"
        "0 0.5 0.5 0.2 0.2 0.4 0.4 1 0.6 0.6 0\n",
        {"cat", "dog"}, 200, 100);
    QCOMPARE(labels.size(), 3);   // the short lines are skipped
    // An id with no name reads as class_ followed by the id, negative ones included.
    QCOMPARE(labels.at(0).className, QStringLiteral("class_3"));
    QCOMPARE(labels.at(1).className, QStringLiteral("class_-1"));
    const Annotation &kp = labels.at(2);
    QCOMPARE(kp.kind, int(Keypoint));
    // The points (0.4, 0.4) and (0.6, 0.6) scale to (80, 40) and (120, 60). Both points are kept,
    // the one with visibility 0 too.
    QVERIFY(pointsClose(kp.points, {{80, 40}, {120, 60}}));
    QCOMPARE(kp.keypointVis, (QList<int>{1, 0}));
}

void TestYoloLines::readUnknownSize()
{
    // A size of 0×0 leaves coordinates normalized: the box starts at 0.5 − 0.1 = 0.4.
    const QList<Annotation> labels =
        parseYoloLabelText("0 0.5 0.5 0.2 0.2\n0 0.1 0.1 0.9 0.1 0.5 0.9\n", {"cat"}, 0, 0);
    QCOMPARE(labels.size(), 2);
    fuzzyCompareRect(labels.at(0).bbox, QRectF(0.4, 0.4, 0.2, 0.2));
    QVERIFY(pointsClose(labels.at(1).points, {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}));
}

void TestYoloLines::layoutFromYaml()
{
    const QByteArray polygon5 = "0 0.1 0.1 0.9 0.1 1 1 2 2 0 1\n";   // 11 parts, ambiguous
    YoloDataYaml yaml;
    // A default YoloDataYaml has no path, so the line is guessed from its fields. Its
    // visibilities, 2 and 1, are whole numbers, so it reads as keypoints.
    QCOMPARE(parseYoloLabelText(polygon5, {}, 1, 1, YoloLineLayout::fromDataYaml(yaml)).first().kind,
             int(Keypoint));
    // With a data.yaml present but no kpt_shape, the same line is a polygon.
    yaml.path = "data.yaml";
    QCOMPARE(parseYoloLabelText(polygon5, {}, 1, 1, YoloLineLayout::fromDataYaml(yaml)).first().kind, int(Polygon));
    // kpt_shape [2, 3] fits the 11 fields, so the line is keypoints again.
    yaml.keypointCount = 2;
    yaml.keypointDims = 3;
    QCOMPARE(parseYoloLabelText(polygon5, {}, 1, 1, YoloLineLayout::fromDataYaml(yaml)).first().kind,
             int(Keypoint));

    // kpt_shape with two dimensions: x y pairs, every keypoint visible.
    yaml.keypointCount = 3;
    yaml.keypointDims = 2;
    const Annotation a =
        parseYoloLabelText("0 0.5 0.5 1 1 0.1 0.2 0.3 0.4 0.5 0.6\n", {}, 10, 10, YoloLineLayout::fromDataYaml(yaml))
            .first();
    QCOMPARE(a.kind, int(Keypoint));
    // On 10×10, each normalized coordinate is multiplied by 10.
    QVERIFY(pointsClose(a.points, {{1, 2}, {3, 4}, {5, 6}}));
    QCOMPARE(a.keypointVis, (QList<int>{2, 2, 2}));

    // kpt_shape names the largest set; a smaller set of another skeleton in
    // the same dataset is still a keypoint set, a polygon still a polygon.
    yaml.keypointCount = 3;
    yaml.keypointDims = 3;
    // The first line has 14 fields, three keypoints. The second has 11 fields, two keypoints with
    // visibilities 2 and 0. In the last line, the visibility fields would be 0.5 and 0.9, which
    // are not whole numbers, so it stays a polygon.
    const QList<Annotation> mixed = parseYoloLabelText(
        "0 0.5 0.5 1 1 0.1 0.2 2 0.3 0.4 1 0.5 0.6 0\n0 0.5 0.5 1 1 0.1 0.2 2 0.3 0.4 0\n" + polygon5
            + "0 0.1 0.1 0.9 0.1 0.9 0.9 0.5 0.95 0.1 0.9\n",
        {}, 10, 10, YoloLineLayout::fromDataYaml(yaml));
    QCOMPARE(mixed.size(), 4);
    QCOMPARE(mixed.at(0).points.size(), 3);
    QCOMPARE(mixed.at(1).kind, int(Keypoint));
    QCOMPARE(mixed.at(1).keypointVis, (QList<int>{2, 0}));
    QCOMPARE(mixed.at(2).kind, int(Keypoint));   // 11 parts whose visibilities fit
    QCOMPARE(mixed.at(3).kind, int(Polygon));
}

void TestYoloLines::roundTripKeepsKinds_data()
{
    QTest::addColumn<QList<QPointF>>("outline");
    // An outline of n vertices is 2n + 1 fields, which matches the keypoint form 5 + 3k for n = 5,
    // 8 and 11 (k = 2, 4, 6). Those rows are the ambiguous ones; 3, 4 and 12 are not.
    for (int n : {3, 4, 5, 8, 11, 12})
        QTest::newRow(qPrintable(QStringLiteral("%1 vertices").arg(n))) << ring(n, 320, 240, 100);
    // On the picture's border, where the fields of a keypoint line's
    // visibilities would read 0 and 1.
    QTest::newRow("5 vertices on the border") << QList<QPointF>{{320, 0}, {640, 240}, {320, 480}, {0, 480}, {0, 0}};
    // This outline has vertices on the border and repeats its last vertex.
    QTest::newRow("8 vertices on the border")
        << QList<QPointF>{{0, 0}, {320, 0}, {640, 0}, {0, 240}, {640, 480}, {320, 480}, {0, 480}, {0, 480}};
    QTest::newRow("whole picture") << QList<QPointF>{{0, 0}, {640, 0}, {640, 480}, {0, 480}};
    QTest::newRow("whole picture, from the bottom") << QList<QPointF>{{0, 480}, {640, 480}, {640, 0}, {0, 0}};
}

void TestYoloLines::roundTripKeepsKinds()
{
    QFETCH(QList<QPointF>, outline);
    // The 640×480 picture holds the row's outline, a whole-picture box and three keypoints with
    // visibilities 2, 1 and 0.
    const ImageEntry entry = image("a.jpg", 640, 480,
                                   {polygon("dog", outline), box("cat", 0, 0, 640, 480),
                                    keypoints("cat", {0, 0, 50, 80}, {{0, 0}, {120, 150}, {130, 170}}, {2, 1, 0})});
    QByteArray text;
    // yoloClassIndex maps "cat" to 0 and "dog" to 1.
    appendYoloLabelLines(text, entry, yoloClassIndex({"cat", "dog"}));
    // Without any data.yaml, the guess must still tell polygons from keypoints.
    const QList<Annotation> back = parseYoloLabelText(text, {"cat", "dog"}, 640, 480);
    QCOMPARE(back.size(), 3);
    // An outline line is the outline, whatever its shape: a rectangle from
    // its top left corner clockwise too.
    QCOMPARE(back.at(0).kind, int(Polygon));
    QVERIFY(pointsClose(back.at(0).points, entry.labels.at(0).points, 0.01));
    // The box beside the polygon, written as its four corners, comes back as
    // that outline, of the box's extent: the file cannot tell it from a
    // rectangle drawn as an outline.
    QCOMPARE(back.at(1).kind, int(Polygon));
    QVERIFY(pointsClose(back.at(1).points, {{0, 0}, {640, 0}, {640, 480}, {0, 480}}, 0.01));
    fuzzyCompareRect(back.at(1).bbox, entry.labels.at(1).bbox, 0.01);
    QCOMPARE(back.at(2).kind, int(Keypoint));
    QCOMPARE(back.at(2).keypointVis, entry.labels.at(2).keypointVis);
    QVERIFY(pointsClose(back.at(2).points, entry.labels.at(2).points, 0.01));
}

void TestYoloLines::hostileFiles()
{
    QTemporaryDir dir;
    // A missing file yields no labels.
    QCOMPARE(readYoloLabelFile(dir.filePath("missing.txt"), {}, 1, 1).size(), 0);
    // Binary garbage: no crash, nothing usable.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 131) % 256));
    QVERIFY(writeFile(dir.filePath("garbage.txt"), garbage));
    readYoloLabelFile(dir.filePath("garbage.txt"), {}, 10, 10);
    // A single line of a million fields is read as one polygon without trouble.
    QByteArray wide = "0";
    for (int i = 0; i < 1000000; ++i)
        wide += " 0.5";
    const QList<Annotation> labels = parseYoloLabelText(wide, {}, 10, 10);
    QCOMPARE(labels.size(), 1);
    // Numbers that fit a float but overflow once scaled to the image: the
    // line is skipped rather than read as infinite geometry.
    const QList<Annotation> huge = parseYoloLabelText(
        "0 3e38 0.5 3e38 0.2\n0 0.5 0.5 0.2 0.2 3e38 -3e38 2\n0 0.1 0.1 3e38 0.1 0.5 0.9\n0 0.5 0.5 0.2 0.2\n",
        {}, 640, 480);
    QCOMPARE(huge.size(), 1);
    // Only the last line survives: its centre (320, 240) and size 128×96 give a top left of (256,
    // 192).
    fuzzyCompareRect(huge.first().bbox, QRectF(256, 192, 128, 96));
    // Unscaled (size unknown) the same numbers stay finite and are kept.
    QCOMPARE(parseYoloLabelText("0 3e38 0.5 3e38 0.2\n", {}, 0, 0).size(), 1);
}

QM_TEST_MAIN(TestYoloLines)
#include "tst_yololines.moc"
