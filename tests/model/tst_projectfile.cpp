/*
 * Tests saving and loading of project files against Qt's whole-document JSON reading, which serves
 * as the reference. Most tests either save a project and compare the file with what
 * `QJsonDocument` prints for `projectToJson`, or build an expected `Project` from a
 * `QJsonDocument` tree through `datasetFromJson`, load the same text with `loadProjectFile` into a
 * project pre-filled by `sampleProject`, and compare both through `projectToJsonBytes`. Other
 * tests check that failed loads and saves change nothing, that ids come out unique, that attribute
 * values keep their kinds at great depth, and that writing over several threads gives the same
 * bytes as writing on one. The helpers in the unnamed namespaces build the sample projects, large
 * generated texts and typed dumps that these comparisons use.
 */
#include "DamagedJson.h"
#include "FileSizeCap.h"
#include "QmTest.h"

#include "formats/CocoHandler.h"
#include "formats/QpkgHandler.h"
#include "model/AnnotationAttributes.h"
#include "model/LeftOutAttributes.h"
#include "model/ProjectFile.h"

#include <QImage>
#include <QJsonDocument>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include <sched.h>


using namespace Quillmark;

namespace {

// Gives the file's whole content, or an empty array when it cannot be opened, so a missing file
// and an empty file compare alike in the tests.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens for writing and every byte is written; a partial write counts as
// failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A small project that touches every key the writer can produce.
Project sampleProject()
{
    Project p;
    p.name = "Demo";
    p.projectType = "pose";

    Annotation box;
    box.className = "person";
    box.kind = BoundingBox;
    box.bbox = QRectF(10, 20.5, 30, 40);
    // The float 0.9f is widened to a double when written, which is why the golden text shows
    // 0.8999999761581421 rather than 0.9.
    box.confidence = 0.9f;

    Annotation kp;
    kp.className = "person";
    kp.kind = Keypoint;
    // The keypoint annotation also carries a box; the golden text shows both its bbox and its
    // points, the points under the "polygon" key.
    kp.bbox = QRectF(1, 2, 3, 4);
    kp.points = {QPointF(1, 2), QPointF(3.25, 4)};
    kp.keypointVis = {2, 0};

    ImageEntry img;
    img.filePath = "/data/a.jpg";
    img.width = 640;
    img.height = 480;
    img.labels = {box, kp};
    p.dataset.addImage(img);

    Annotation line;
    line.className = "Lane";
    line.kind = Polyline;
    // No box is set on the polyline, so the golden text writes an all-zero bbox for it in both
    // frames.
    line.points = {QPointF(0, 0), QPointF(5, 5)};
    VideoEntry v;
    v.filePath = "/data/v.mp4";
    v.width = 320;
    v.height = 240;
    v.frameCount = 100;
    // Like the confidence, 29.97f is written widened to double, giving 29.969999313354492 in the
    // golden text.
    v.fps = 29.97f;
    // Frames 9 and 10 are both labelled so that the writer's key order shows: as JSON object keys
    // they come out as strings, and "10" sorts before "9".
    v.frameLabels.insert(9, {line});
    v.frameLabels.insert(10, {line});
    p.dataset.addVideo(v);

    KeypointSchema s;
    s.objectClass = "person";
    s.keypointNames = {"nose", "eye"};
    s.edges = {{0, 1}};
    p.dataset.setKeypointSchema(s);
    // The colour is given in upper case; the golden text expects it written as "#abcdef".
    p.dataset.addClass("Lane", QColor("#ABCDEF"));
    return p;
}

// The exact bytes a save of sampleProject must produce: four-blank indentation, object keys in
// sorted order, a closing newline, and a "version" member of "1.0" that the sample never sets.
const char *goldenText = R"({
    "dataset": {
        "classColors": {
            "Lane": "#abcdef",
            "person": "#4d8dff"
        },
        "images": [
            {
                "filePath": "/data/a.jpg",
                "height": 480,
                "id": 0,
                "labels": [
                    {
                        "bbox": {
                            "h": 40,
                            "w": 30,
                            "x": 10,
                            "y": 20.5
                        },
                        "className": "person",
                        "confidence": 0.8999999761581421,
                        "type": "BoundingBox"
                    },
                    {
                        "bbox": {
                            "h": 4,
                            "w": 3,
                            "x": 1,
                            "y": 2
                        },
                        "className": "person",
                        "confidence": 1,
                        "keypointVis": [
                            2,
                            0
                        ],
                        "polygon": [
                            [
                                1,
                                2
                            ],
                            [
                                3.25,
                                4
                            ]
                        ],
                        "type": "Keypoint"
                    }
                ],
                "width": 640
            }
        ],
        "keypointSchema": {
            "edges": [
                [
                    0,
                    1
                ]
            ],
            "keypointNames": [
                "nose",
                "eye"
            ],
            "objectClass": "person"
        },
        "videos": [
            {
                "filePath": "/data/v.mp4",
                "fps": 29.969999313354492,
                "frameCount": 100,
                "frameLabels": {
                    "10": [
                        {
                            "bbox": {
                                "h": 0,
                                "w": 0,
                                "x": 0,
                                "y": 0
                            },
                            "className": "Lane",
                            "confidence": 1,
                            "polygon": [
                                [
                                    0,
                                    0
                                ],
                                [
                                    5,
                                    5
                                ]
                            ],
                            "type": "Polyline"
                        }
                    ],
                    "9": [
                        {
                            "bbox": {
                                "h": 0,
                                "w": 0,
                                "x": 0,
                                "y": 0
                            },
                            "className": "Lane",
                            "confidence": 1,
                            "polygon": [
                                [
                                    0,
                                    0
                                ],
                                [
                                    5,
                                    5
                                ]
                            ],
                            "type": "Polyline"
                        }
                    ]
                },
                "height": 240,
                "id": 0,
                "width": 320
            }
        ]
    },
    "name": "Demo",
    "projectType": "pose",
    "version": "1.0"
}
)";

// Each call writes to the same name, so it replaces the previous file in that folder; the result
// of writeAll is not checked, so a write failure shows up later as a failed load.
QString writeTemp(const QTemporaryDir &dir, const QByteArray &json)
{
    const QString path = dir.filePath("in.qmk");
    writeAll(path, json);
    return path;
}

// On a failed load this only warns and still returns the default project, so callers must check
// the content themselves.
Project loadJson(const QTemporaryDir &dir, const QByteArray &json)
{
    Project p;
    const bool ok = loadProjectFile(p, writeTemp(dir, json));
    if (!ok)
        qWarning("load failed");
    return p;
}

// A project file of many image entries laid out as the program writes it
// (one member to a line, entries indented 12 blanks), several megabytes long
// so that its entries are read in many batches. `element` may put anything
// between an entry's braces; `newline` ends every line.
QByteArray manyEntries(int count, const std::function<QByteArray(int)> &members, const QByteArray &newline = "\n")
{
    // Opens the root object, the "dataset" object and its "images" array with the same indentation
    // the writer uses, every line ended by `newline`.
    QByteArray text = "{" + newline + "    \"dataset\": {" + newline + "        \"images\": [" + newline;
    for (int i = 0; i < count; ++i) {
        // A comma goes between entries and none after the last, which keeps the array valid JSON
        // for any count, including zero.
        if (i > 0)
            text += "," + newline;
        text += "            {" + newline + members(i) + newline + "            }";
    }
    // Closes the array and the dataset and adds a top-level "name" of "many", so a correct reading
    // has `count` images and that name.
    return text + newline + "        ]" + newline + "    }," + newline + "    \"name\": \"many\"" + newline + "}" + newline;
}

// Each entry's members in the writer's layout, with no comma after the last: for i = 9 the
// filePath is "img_9.jpg", the id is 9, and the single label has bbox x 9 and className "c2" (9 %
// 7).
QByteArray entryMembers(int i)
{
    const QByteArray n = QByteArray::number(i);
    return "                \"filePath\": \"img_" + n + ".jpg\",\n                \"id\": " + n +
           ",\n                \"labels\": [\n                    {\n                        \"bbox\": {\"h\": 2, \"w\": 3, "
           "\"x\": " + n + ", \"y\": 1.5},\n                        \"className\": \"c" + QByteArray::number(i % 7) +
           "\"\n                    }\n                ]";
}

} // namespace

// QtTest runs each private slot as a test function; a slot ending in `_data` supplies the rows
// that the slot of the same name without that ending fetches with QFETCH.
class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    void goldenBytes();
    void streamedBytesMatchDocument();
    void roundTrip();
    void emptySchemaIsLeftOut();
    void readerDefaults_data();
    void readerDefaults();
    void classColorsFromFile();
    void idsFromFile();
    void idsStayUnique_data();
    void idsStayUnique();
    void frameKeys();
    void fpsFromFile_data();
    void fpsFromFile();
    void failedLoadLeavesProjectUntouched_data();
    void failedLoadLeavesProjectUntouched();
    void readsAsTheWholeDocumentWould_data();
    void readsAsTheWholeDocumentWould();
    void numbersTooSmallForADouble_data();
    void numbersTooSmallForADouble();
    void damagedFilesReadAsBefore();
    void escapesAtEveryOffset();
    void loadsFileBeyondTwoGiB();
    void saveCreatesFolders();
    void failedSaveKeepsOldFile();
    void shortWriteKeepsOldFile_data();
    void shortWriteKeepsOldFile();
    void attributesSurviveSaving();
    void attributesReadAlike_data();
    void attributesReadAlike();
    void deepValuesOpenAgain_data();
    void deepValuesOpenAgain();
    void entriesWrittenOnThreadsAsOnOne_data();
    void entriesWrittenOnThreadsAsOnOne();
};

// Saves the sample and compares the whole file with the golden text; the comparison is done as
// QString so a failure prints readable text.
void TestProjectFile::goldenBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("golden.qmk");
    QVERIFY(saveProjectFile(sampleProject(), path));
    QCOMPARE(QString::fromUtf8(readAll(path)), QString::fromUtf8(goldenText));
}

// The file is streamed; it must be exactly what a JSON document of the same
// content would print, for any text and any number.
void TestProjectFile::streamedBytesMatchDocument()
{
    // A fixed seed makes every run build the same project, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    // The names cover quotes and backslashes, non-ASCII text, control characters, a lone high
    // surrogate (0xD800) and a lone low one (0xDC00), a slash, names whose order depends on case
    // ("Zebra" and "alpha"), and the empty string.
    const QStringList names = {"plain", "quote\"back\\slash", QString::fromUtf8("ünïcødé ☃ 😀"),
                               QString("ctl\x01\x1f\b\f\n\r\t\x7f"), QString(QChar(0xD800)) + "lone",
                               QString(QChar(0xDC00)), "/slash", "Zebra", "alpha", ""};
    int n = 0;
    // Cycles through seven kinds of number by call count: reals below 4000, three-decimal values,
    // float-precision values, powers of two from 2^-20 to 2^119 times 1 to 9, negated powers of
    // ten from 1e-22 to 1e21 times 0 to 999 (which can give -0.0), random 64-bit patterns taken as
    // a double with non-finite ones replaced by 0.5, and whole numbers from -10000 to 9999.
    auto number = [&]() -> double {
        const int i = n++;
        switch (i % 7) {
        case 0: return unit(random) * 4000;
        case 1: return std::round(unit(random) * 1e6) / 1000;
        case 2: return double(float(unit(random)));
        case 3: return std::ldexp(1.0, int(random() % 140) - 20) * double(random() % 9 + 1);
        case 4: return -std::pow(10.0, double(int(random() % 44) - 22)) * double(random() % 1000);
        case 5: {
            double d;
            const quint64 bits = random();
            std::memcpy(&d, &bits, sizeof d);
            return std::isfinite(d) ? d : 0.5;
        }
        default: return double(qint64(random() % 20000) - 10000);
        }
    };

    Project p;
    p.name = names[2];
    p.projectType = names[1];
    for (int i = 0; i < 60; ++i) {
        ImageEntry e;
        e.filePath = names[i % names.size()];
        e.width = int(random() % 5000);
        // Heights of 0, -1 or -2 check that negative sizes are written like any other number.
        e.height = -int(random() % 3);
        // The loop bound draws a fresh random number on each check, so the number of annotations
        // per image varies from row to row.
        for (int k = 0; k < int(random() % 4); ++k) {
            Annotation a;
            a.className = names[(i + k) % names.size()];
            // Kinds from -1 to 5, so values outside the named annotation kinds are written too.
            a.kind = int(random() % 7) - 1;
            a.bbox = QRectF(number(), number(), number(), number());
            a.confidence = float(number());
            for (int j = 0; j < int(random() % 4); ++j)
                a.points.append(QPointF(number(), number()));
            for (int j = 0; j < int(random() % 3); ++j)
                a.keypointVis.append(int(random() % 5) - 1);
            e.labels.append(a);
        }
        p.dataset.addImage(e);
    }
    VideoEntry v;
    v.fps = float(number());
    // Frame keys include 0, neighbours that sort differently as strings than as numbers (9, 10,
    // 11, 100, 1000), and a large one; each frame copies the labels of image `frame % 7`.
    for (int frame : {0, 1, 2, 9, 10, 11, 100, 1000, 123456})
        v.frameLabels.insert(frame, p.dataset.images.at(frame % 7).labels);
    // An empty frame list shows how the writer handles a key with no annotations.
    v.frameLabels.insert(5, {});
    p.dataset.addVideo(v);
    // A default-constructed video entry checks that default values stream as the document prints
    // them.
    p.dataset.addVideo(VideoEntry());
    for (const auto &name : names)
        p.dataset.setClassColor(name, QColor::fromRgb(quint32(random())));
    KeypointSchema schema;
    schema.objectClass = names[2];
    schema.keypointNames = names;
    // The edge (-1, 7) is taken as it stands, so the writer must print the negative index exactly
    // as the document does.
    schema.edges = {{0, 1}, {-1, 7}};
    p.dataset.keypointSchema = schema;

    // The reference is Qt's indented printing of the tree from projectToJson; the streamed writer
    // must match it byte for byte.
    const QByteArray expected = QJsonDocument(projectToJson(p)).toJson(QJsonDocument::Indented);
    const QByteArray streamed = projectToJsonBytes(p);
    // On a mismatch, finds the first byte that differs and prints 80 bytes on either side of it
    // from both texts before the comparison fails.
    if (streamed != expected) {
        qsizetype at = 0;
        while (at < streamed.size() && at < expected.size() && streamed[at] == expected[at])
            ++at;
        qWarning() << "first difference at" << at << streamed.mid(qMax<qsizetype>(0, at - 80), 160)
                   << expected.mid(qMax<qsizetype>(0, at - 80), 160);
    }
    QCOMPARE(streamed, expected);
}

void TestProjectFile::roundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.qmk");
    Project original = sampleProject();
    // Annotation ids are not written, so after loading this label's id is expected to be -1.
    original.dataset.images[0].labels[0].id = 12; // not kept
    original.dataset.images[0].labels[0].attributes.insert("k", 1);
    // Pixel data and video bytes are not saved either: the loaded image is expected to be null and
    // the video bytes empty.
    original.dataset.images[0].image = QImage(2, 2, QImage::Format_RGB32);
    original.dataset.videos[0].bytes = "xyz";
    QVERIFY(saveProjectFile(original, path));

    Project loaded;
    QVERIFY(loadProjectFile(loaded, path));
    QCOMPARE(loaded.name, original.name);
    QCOMPARE(loaded.projectType, original.projectType);
    QCOMPARE(loaded.dataset.classColors, original.dataset.classColors);
    QCOMPARE(loaded.dataset.keypointSchema, original.dataset.keypointSchema);
    QCOMPARE(loaded.dataset.images.size(), 1);
    const ImageEntry &img = loaded.dataset.images.at(0);
    QCOMPARE(img.filePath, QStringLiteral("/data/a.jpg"));
    QCOMPARE(img.width, 640);
    QVERIFY(img.image.isNull());
    QCOMPARE(img.labels.size(), 2);
    QCOMPARE(img.labels.at(0).id, -1);
    QCOMPARE(img.labels.at(0).attributes, (QVariantMap{{"k", 1}}));
    QVERIFY(img.labels.at(1).attributes.isEmpty());
    QCOMPARE(img.labels.at(0).confidence, 0.9f);
    QCOMPARE(img.labels.at(1).points, original.dataset.images[0].labels[1].points);
    QCOMPARE(img.labels.at(1).keypointVis, (QList<int>{2, 0}));
    const VideoEntry &v = loaded.dataset.videos.at(0);
    QCOMPARE(v.fps, 29.97f);
    QVERIFY(v.bytes.isEmpty());
    // The file holds the frame keys as strings with "10" first, yet they come back as the integers
    // 9 and 10.
    QCOMPARE(v.frameLabels.keys(), (QList<int>{9, 10}));
    // One image was loaded with id 0, so the next id to hand out is 1.
    QCOMPARE(loaded.dataset.nextImageId, 1);

    // A second save of what was loaded is byte-identical.
    const QString again = dir.filePath("again.qmk");
    // A save of the loaded project must produce the same bytes, so reading loses nothing that the
    // writer puts out.
    QVERIFY(saveProjectFile(loaded, again));
    QCOMPARE(readAll(again), readAll(path));
}

// A schema that has an object class but no keypoint names or edges counts as not in use: it is
// left out of the file and, after loading, even its object class is empty.
void TestProjectFile::emptySchemaIsLeftOut()
{
    Project p;
    p.dataset.keypointSchema.objectClass = "person";
    const QByteArray bytes = projectToJsonBytes(p);
    QVERIFY(!bytes.contains("keypointSchema"));
    QTemporaryDir dir;
    const Project back = loadJson(dir, bytes);
    QVERIFY(!back.dataset.keypointSchema.isInUse());
    QVERIFY(back.dataset.keypointSchema.objectClass.isEmpty());
}

void TestProjectFile::readerDefaults_data()
{
    // Each row gives one annotation object as JSON and the fields annotationFromJson is expected
    // to make of it.
    QTest::addColumn<QByteArray>("annotationJson");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QRectF>("bbox");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QList<int>>("vis");
    QTest::addColumn<float>("confidence");

    QTest::newRow("empty object") << QByteArray("{}") << int(BoundingBox) << QRectF() << QList<QPointF>{}
                                  << QList<int>{} << 1.0f;
    // Type names are matched with their case, so "polygon" is not recognised and the kind stays
    // BoundingBox.
    QTest::newRow("lower-case type") << QByteArray(R"({"type":"polygon"})") << int(BoundingBox) << QRectF()
                                     << QList<QPointF>{} << QList<int>{} << 1.0f;
    // Only x is a number; the string "7" for h is ignored and the missing members stay 0, giving
    // QRectF(3, 0, 0, 0).
    QTest::newRow("partial bbox") << QByteArray(R"({"type":"Point","bbox":{"x":3,"h":"7"}})") << int(Point)
                                  << QRectF(3, 0, 0, 0) << QList<QPointF>{} << QList<int>{} << 1.0f;
    // A point needs at least two elements: [5] and the bare 7 are dropped, [1,2,3] keeps its first
    // two, and the non-number "a" reads as 0, giving (1, 2) and (0, 4).
    QTest::newRow("polygon items") << QByteArray(R"({"type":"Polygon","polygon":[[5],[1,2,3],["a",4],7]})")
                                   << int(Polygon) << QRectF() << QList<QPointF>{{1, 2}, {0, 4}} << QList<int>{}
                                   << 1.0f;
    QTest::newRow("keypoint without vis") << QByteArray(R"({"type":"Keypoint","polygon":[[1,1]]})")
                                          << int(Keypoint) << QRectF() << QList<QPointF>{{1, 1}} << QList<int>{}
                                          << 1.0f;
    // The whole numbers 0 and 1 are kept while 1.5 and "x" both read as 2.
    QTest::newRow("vis not whole") << QByteArray(R"({"type":"Keypoint","keypointVis":[0,1.5,"x",1]})")
                                   << int(Keypoint) << QRectF() << QList<QPointF>{} << QList<int>{0, 2, 2, 1}
                                   << 1.0f;
    QTest::newRow("confidence") << QByteArray(R"({"confidence":0.25})") << int(BoundingBox) << QRectF()
                                << QList<QPointF>{} << QList<int>{} << 0.25f;
}

// Besides the listed fields, every row expects an id of -1, since annotationFromJson never takes
// one from the file.
void TestProjectFile::readerDefaults()
{
    QFETCH(QByteArray, annotationJson);
    QFETCH(int, kind);
    QFETCH(QRectF, bbox);
    QFETCH(QList<QPointF>, points);
    QFETCH(QList<int>, vis);
    QFETCH(float, confidence);

    const Annotation a = annotationFromJson(QJsonDocument::fromJson(annotationJson).object());
    QCOMPARE(a.kind, kind);
    QCOMPARE(a.bbox, bbox);
    QCOMPARE(a.points, points);
    QCOMPARE(a.keypointVis, vis);
    QCOMPARE(a.confidence, confidence);
    QCOMPARE(a.id, -1);
}

void TestProjectFile::classColorsFromFile()
{
    QTemporaryDir dir;
    // "bad" has a number instead of a colour, "named" uses a colour name, the key of two blanks is
    // dropped, and "used" appears only as a class name in a label.
    const Project p = loadJson(dir, R"({"dataset":{"classColors":{"bad":5,"named":"red","  ":"#000000"},
        "images":[{"labels":[{"className":"used"}]}]}})");
    // A value that is not a colour string gives the palette's first colour, and "used", known only
    // from a label, the palette's third.
    QCOMPARE(p.dataset.classColors.value("bad"), classPalette[0]);
    QCOMPARE(p.dataset.classColors.value("named"), QColor(Qt::red));
    QCOMPARE(p.dataset.classColors.value("used"), classPalette[2]);
    QVERIFY(!p.dataset.classColors.contains("  "));
}

void TestProjectFile::idsFromFile()
{
    QTemporaryDir dir;
    // Trace: the first {} gets 0, the first 40 is kept, the next {} gets 41, the second 40 is
    // already taken and gets 42, and -3 counts as no id and gets 43; that entry's width -1 reads
    // as 0 while its height 1 is kept.
    const Project p = loadJson(dir, R"({"dataset":{"images":[{},{"id":40},{},{"id":40},{"id":-3,"width":-1,"height":1}],
        "videos":[{"id":2},{"id":2}]}})");
    QList<int> ids;
    for (const auto &e : p.dataset.images)
        ids << e.id;
    // The repeated 40 gets a fresh id; -3 means "no id".
    QCOMPARE(ids, (QList<int>{0, 40, 41, 42, 43}));
    QCOMPARE(p.dataset.images.at(4).width, 0);
    QCOMPARE(p.dataset.images.at(4).height, 1);
    // Videos keep their own counter: the first 2 is kept and the repeated 2 becomes 3.
    QCOMPARE(p.dataset.videos.at(0).id, 2);
    QCOMPARE(p.dataset.videos.at(1).id, 3);
}

// Whatever ids a file stores, every image (and every video) ends up with an id
// of its own, and the counter stays far from running out.
void TestProjectFile::idsStayUnique_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QList<int>>("ids");
    // Traces: {} takes 0, so the stored 0 clashes and becomes 1. Two 0s give 0 and 1, and the
    // stored 1 then clashes and becomes 2. 5 is kept, {} gets 6, the stored 6 clashes and becomes
    // 7, and 2 is free and kept. The largest int and 2000000000 are not kept as stored; they are
    // handed fresh ids (0, then 1; and 4 after 3), so the counter stays far from the int limit.
    QTest::newRow("stored id equals a handed-out one") << QByteArray(R"([{}, {"id":0}])") << QList<int>{0, 1};
    QTest::newRow("stored id equals a replaced one") << QByteArray(R"([{"id":0}, {"id":0}, {"id":1}])")
                                                     << QList<int>{0, 1, 2};
    QTest::newRow("later stored id below the counter") << QByteArray(R"([{"id":5}, {}, {"id":6}, {"id":2}])")
                                                       << QList<int>{5, 6, 7, 2};
    QTest::newRow("largest int") << QByteArray(R"([{"id":2147483647}, {}])") << QList<int>{0, 1};
    QTest::newRow("beyond the counter's reach") << QByteArray(R"([{"id":3}, {"id":2000000000}, {}])")
                                                << QList<int>{3, 4, 5};
}

void TestProjectFile::idsStayUnique()
{
    QFETCH(QByteArray, entries);
    QFETCH(QList<int>, ids);
    QTemporaryDir dir;
    // The same entries serve as both images and videos, and each list is expected to get the same
    // ids from its own counter.
    const Project p = loadJson(dir, "{\"dataset\":{\"images\":" + entries + ",\"videos\":" + entries + "}}");
    QList<int> imageIds;
    for (const auto &e : p.dataset.images)
        imageIds << e.id;
    QList<int> videoIds;
    for (const auto &e : p.dataset.videos)
        videoIds << e.id;
    QCOMPARE(imageIds, ids);
    QCOMPARE(videoIds, ids);
    // The image counter must end one above the largest id handed out, e.g. 8 for {5, 6, 7, 2}.
    QCOMPARE(p.dataset.nextImageId, *std::max_element(ids.cbegin(), ids.cend()) + 1);
}

void TestProjectFile::frameKeys()
{
    QTemporaryDir dir;
    // Only plain non-negative decimal keys within int range name a frame: "x", "-1", "+2" and
    // "99999999999" are dropped, and "4" is dropped because its list is empty, leaving 0 and 3.
    const Project p = loadJson(dir, R"({"dataset":{"videos":[{"frameLabels":{
        "3":[{"className":"a"}], "x":[{"className":"b"}], "-1":[{"className":"c"}], "+2":[{"className":"d"}],
        "0":[{"className":"zero"}], "4":[], "99999999999":[{"className":"huge"}]}}]}})");
    const VideoEntry &v = p.dataset.videos.at(0);
    QCOMPARE(v.frameLabels.keys(), (QList<int>{0, 3}));
    QCOMPARE(v.frameLabels.value(0).at(0).className, QStringLiteral("zero"));
    // The video has no "fps" member, so it gets the default of 25.
    QCOMPARE(v.fps, 25.0f);
}

void TestProjectFile::fpsFromFile_data()
{
    QTest::addColumn<QByteArray>("fps");
    QTest::addColumn<float>("expected");
    QTest::newRow("stored") << QByteArray("29.97") << 29.97f;
    QTest::newRow("whole") << QByteArray("60") << 60.0f;
    // Zero, negative rates, values beyond a float's range and non-numbers all fall back to the
    // default of 25.
    QTest::newRow("zero") << QByteArray("0") << 25.0f;
    QTest::newRow("negative") << QByteArray("-30") << 25.0f;
    QTest::newRow("beyond a float") << QByteArray("1e300") << 25.0f;
    QTest::newRow("not a number") << QByteArray("\"fast\"") << 25.0f;
}

// A frame rate that cannot be one reads as none given.
void TestProjectFile::fpsFromFile()
{
    QFETCH(QByteArray, fps);
    QFETCH(float, expected);
    QTemporaryDir dir;
    const Project p = loadJson(dir, "{\"dataset\":{\"videos\":[{\"fps\":" + fps + "}]}}");
    QCOMPARE(p.dataset.videos.size(), 1);
    QCOMPARE(p.dataset.videos.at(0).fps, expected);
}

void TestProjectFile::failedLoadLeavesProjectUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("createFile");
    // A missing file, cut-off JSON, an array at the top and a file of zero bytes must each make
    // the load fail.
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("invalid json") << QByteArray("{\"name\": ") << true;
    QTest::newRow("array top level") << QByteArray("[1,2]") << true;
    QTest::newRow("empty file") << QByteArray() << true;
}

void TestProjectFile::failedLoadLeavesProjectUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, createFile);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.qmk");
    if (createFile)
        QVERIFY(writeAll(path, content));
    // The project is filled first so the test can see that a failed load changes none of it.
    Project p = sampleProject();
    QVERIFY(!loadProjectFile(p, path));
    QCOMPARE(p.name, QStringLiteral("Demo"));
    QCOMPARE(p.dataset.images.size(), 1);
}

// The reader takes the file a piece at a time; whatever the text, it must come
// to what reading it as one JSON document gives.
void TestProjectFile::readsAsTheWholeDocumentWould_data()
{
    // Each row is a text; the test derives the expected outcome from QJsonDocument rather than
    // listing it, so only the text varies.
    QTest::addColumn<QByteArray>("text");
    const QByteArray golden = goldenText;
    QTest::newRow("golden") << golden;
    QTest::newRow("compact") << QJsonDocument::fromJson(golden).toJson(QJsonDocument::Compact);
    // A byte-order mark and blanks, CR, LF and tabs around the tokens must be treated as the
    // whole-document reader treats them.
    QTest::newRow("byte-order mark and blanks") << QByteArray("\xEF\xBB\xBF \r\n\t{ \"dataset\" : { \"images\" : "
                                                              "[ { } ,\n{ \"id\" : 4 } ] } , \"name\" : \"x\" }\n\n");
    QTest::newRow("keys in any order, escaped") << QByteArray(
        R"({"version":"1.0","\u0064ataset":{"videos":[{"frameLabels":{"2":[{"className":"v"}]}}],)"
        R"("imag\u0065s":[{"filePath":"a]}\"[{,:\\","id":3,"labels":[{"className":"}"}]}]},"name":"n\\"})");
    // The top level, the dataset and its members are all repeated; the last occurrence of each is
    // the one expected to count.
    QTest::newRow("repeated keys: the last wins")
        << QByteArray(R"({"dataset":{"images":[{"id":1}]},"name":"a","dataset":{"images":[{"id":2},{"id":2}],)"
                      R"("classColors":{"k":"red"},"images":[{"id":7}],"classColors":{"j":"blue"}},"name":"b"})");
    // Every member of an image, an annotation and a video is repeated with different values,
    // including ones of the wrong type in the later copy.
    QTest::newRow("repeated keys inside records") << QByteArray(
        R"({"dataset":{"images":[{"id":1,"labels":[{"className":"gone"}],"id":2,"labels":[{"bbox":{"x":1,"h":5},)"
        R"("bbox":{"y":2},"polygon":[[1,2]],"polygon":7,"keypointVis":[1],"type":"Point","type":"Polygon"}]}],)"
        R"("videos":[{"fps":12,"fps":"x","frameLabels":{"1":[{}]},"frameLabels":{"2":[{}],"2":[]}}]}})");
    // Point and visibility lists hold nulls, booleans, nested lists, empty lists, values beyond 32
    // bits and -0.0, all of which must read as the tree reader has them.
    QTest::newRow("odd items in points and visibilities") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"type":"Keypoint","polygon":[[5],[1,2,3],["a",4],7,[null,true],[],)"
        R"([[1],2]],"keypointVis":[0,1.5,"x",1,1e10,-0.0,[2],null,2147483647,-2147483649]}]}]}})");
    QTest::newRow("keys naming one frame") << QByteArray(
        R"({"dataset":{"videos":[{"frameLabels":{"7":[{"className":"a"}],"07":[],"3":[],"003":[{"className":"b"}],)"
        R"("\u0035":[{"className":"c"}],"5":[{"className":"d"}]}}]}})");
    QTest::newRow("elements that are not objects") << QByteArray(R"({"dataset":{"images":[1,"x",null,[],{},true]}})");
    QTest::newRow("dataset not an object") << QByteArray(R"({"dataset":[{"images":[{}]}],"name":"x"})");
    QTest::newRow("images not an array") << QByteArray(R"({"dataset":{"images":{"a":{}},"videos":7}})");
    QTest::newRow("unknown members") << QByteArray(R"({"extra":{"deep":[[[{"x":[1,2,{"y":null}]}]]]},"dataset":{"more":[]}})");
    QTest::newRow("name of another type") << QByteArray(R"({"name":12,"projectType":["pose"]})");
    QTest::newRow("empty object") << QByteArray("{}");

    // From here the rows are invalid JSON, on which QJsonDocument fails, so the load must fail and
    // leave the project untouched.
    QTest::newRow("trailing comma in images") << QByteArray(R"({"dataset":{"images":[{},]}})");
    QTest::newRow("trailing comma in object") << QByteArray(R"({"name":"a",})");
    QTest::newRow("garbage after the object") << QByteArray(R"({"name":"a"} x)");
    QTest::newRow("nul after the object") << QByteArray("{}\0", 3);
    QTest::newRow("missing colon") << QByteArray(R"({"dataset" {}})");
    QTest::newRow("missing comma") << QByteArray(R"({"dataset":{"images":[{} {}]}})");
    QTest::newRow("unterminated string") << QByteArray(R"({"name":"abc})");
    QTest::newRow("escape at the very end") << QByteArray("{\"name\":\"abc\\");
    QTest::newRow("wrong closing bracket") << QByteArray(R"({"dataset":{"images":[{}}}})");
    QTest::newRow("truncated") << golden.left(golden.size() / 2);
    QTest::newRow("array at the top") << QByteArray(R"([{"name":"a"}])");
    QTest::newRow("string at the top") << QByteArray(R"("name")");
    QTest::newRow("blanks only") << QByteArray(" \n ");
    // A number with a leading zero is not JSON, so one bad value deep inside an entry must fail
    // the whole load.
    QTest::newRow("invalid element") << QByteArray(R"({"dataset":{"images":[{"id":01}]}})");
    QTest::newRow("invalid inside an unknown member") << QByteArray(R"({"x":[1,],"dataset":{}})");
    QTest::newRow("invalid in a replaced member") << QByteArray(R"({"dataset":{"images":[{,}]},"dataset":{}})");
    QTest::newRow("invalid literal") << QByteArray(R"({"name":tru})");
    QTest::newRow("invalid UTF-8") << QByteArray("{\"dataset\":{\"images\":[{\"filePath\":\"\xff\"}]}}");
    QTest::newRow("number glued to a string") << QByteArray(R"({"name":1"x"})");
    QTest::newRow("key not a string") << QByteArray(R"({name:"a"})");

    // Forms beyond the JSON grammar that Qt's reader takes, and that project
    // files opened with before: they still open, read as Qt's reader has them.
    QTest::newRow("number ending in its point")
        << QByteArray(R"({"dataset":{"images":[{"id":3.,"width":640.,"labels":[{"bbox":{"x":1.,"w":2.}}]}],)"
                      R"("videos":[{"fps":30.}]}})");
    QTest::newRow("unknown escapes") << QByteArray(R"({"dataset":{"images":[{"filePath":"C:\data\x.jpg",)"
                                                   R"("labels":[{"className":"c\at"}]}]},"name":"\q"})");
    QTest::newRow("control characters in strings")
        << QByteArray("{\"dataset\":{\"classColors\":{\"a\x01\":\"red\"},\"images\":[{\"filePath\":\"x\ty\","
                      "\"labels\":[{\"className\":\"tab\there\"}]}],\"videos\":[{\"frameLabels\":{\"2\":"
                      "[{\"className\":\"bell\x07\"}]}}]},\"projectType\":\"po\x1fse\"}");
    QTest::newRow("lenient forms in the schema") << QByteArray(
        "{\"dataset\":{\"keypointSchema\":{\"objectClass\":\"p\\erson\",\"edges\":[[1.,2]],"
        "\"keypointNames\":[\"n\x02\"]}}}");
    // Files of many entries, read in batches: wherever a batch would end
    // and whatever a batch holds, the result is that of the whole document.
    constexpr int entries = 12000;
    // Makes a member generator that puts `extra` before the members of entry `at` only and leaves
    // every other entry as entryMembers writes it.
    const auto withEntry = [](int at, QByteArray extra) {
        return [at, extra](int i) { return i == at ? extra + entryMembers(i) : entryMembers(i); };
    };
    QTest::newRow("many entries") << manyEntries(entries, entryMembers);
    QTest::newRow("many entries, CRLF lines") << manyEntries(entries, entryMembers, "\r\n");
    QTest::newRow("many entries, tabs") << manyEntries(entries, entryMembers).replace("    ", "\t");
    // Lines inside an entry start with the entries' own twelve-blank indentation and a brace or
    // bracket, so the line layout alone cannot show where an entry ends.
    QTest::newRow("many entries, braces at the entries' indentation inside them")
        << manyEntries(entries, [](int i) {
               return "                \"extra\": {\n                \"a\": [{\"b\": 1}\n            }\n            ]\n"
                      "            },\n" + entryMembers(i);
           });
    QTest::newRow("many entries, one number ending in its point")
        << manyEntries(entries, withEntry(7000, "                \"width\": 640.,\n"));
    QTest::newRow("many entries, numbers ending in their point throughout")
        << manyEntries(entries, [](int i) { return entryMembers(i) + (i % 500 == 0 ? ",\"height\": 4." : ""); });
    // One entry holds 120000 points of about 12 bytes each, some 1.4 MB, so a single entry spans
    // more than one batch.
    QTest::newRow("many entries, one larger than a batch")
        << manyEntries(entries, withEntry(3000, "                \"labels\": [{\"type\": \"Polygon\", \"polygon\": [" +
                                                    QByteArray("[1.5, 2.5],\n").repeated(120000) + "[3, 4]]}],\n"));
    // A bare 7 is put before entry 9000, giving an element of the images array that is not an
    // object, far from the start.
    QTest::newRow("many entries, one not an object") << manyEntries(entries, entryMembers).replace(
        "            {\n                \"filePath\": \"img_9000.jpg\"", "            7, {\n                \"filePath\": \"img_9000.jpg\"");
    QTest::newRow("many entries, invalid far in") << manyEntries(entries, withEntry(9000, "                \"id\": 01,\n"));
    QTest::newRow("many entries, missing comma far in") << manyEntries(entries, entryMembers).replace(
        "            },\n            {\n                \"filePath\": \"img_8000.jpg\"",
        "            }\n            {\n                \"filePath\": \"img_8000.jpg\"");
    // Cutting the text at 2500000 bytes leaves the document unterminated partway through the
    // entries.
    QTest::newRow("many entries, cut short") << manyEntries(entries, entryMembers).left(2500000);
    QTest::newRow("lenient forms in unknown members")
        << QByteArray(R"({"notes":[1.,"\z"],"dataset":{"extra":{"a":2.}}})");
}

// QJsonDocument decides whether the load should succeed, and its tree, read through
// datasetFromJson, gives the expected project.
void TestProjectFile::readsAsTheWholeDocumentWould()
{
    QFETCH(QByteArray, text);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const bool expectedOk = !document.isNull() && document.isObject();
    Project expected;
    if (expectedOk) {
        const QJsonObject root = document.object();
        expected.name = root.value("name").toString();
        expected.projectType = root.value("projectType").toString();
        expected.dataset = datasetFromJson(root.value("dataset").toObject());
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("in.qmk");
    QVERIFY(writeAll(path, text));
    Project read = sampleProject();
    // The load must succeed exactly when QJsonDocument does; on failure the pre-filled name must
    // remain.
    QCOMPARE(loadProjectFile(read, path), expectedOk);
    if (!expectedOk) {
        QCOMPARE(read.name, QStringLiteral("Demo")); // untouched
        return;
    }
    // Comparing the written bytes covers every field the writer puts out; the two id counters are
    // not written, so they are compared on their own.
    QCOMPARE(projectToJsonBytes(read), projectToJsonBytes(expected));
    QCOMPARE(read.dataset.nextImageId, expected.dataset.nextImageId);
    QCOMPARE(read.dataset.nextVideoId, expected.dataset.nextVideoId);
}

void TestProjectFile::numbersTooSmallForADouble_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each value, such as 1e-400, lies below the smallest double and underflows, in every part of
    // the file the reader looks at.
    QTest::newRow("in a box") << QByteArray(R"({"dataset":{"images":[{"labels":[{"bbox":{"x":1e-400,"y":-2e-999}}]}]}})");
    QTest::newRow("in a video") << QByteArray(R"({"dataset":{"videos":[{"fps":1e-400,"frameCount":1E-400}]}})");
    QTest::newRow("in the schema") << QByteArray(R"({"dataset":{"keypointSchema":{"edges":[[1e-400,1]]}}})");
    QTest::newRow("as a class colour") << QByteArray(R"({"dataset":{"classColors":{"a":1e-400}}})");
    QTest::newRow("as the name") << QByteArray(R"({"name":1e-400,"extra":[0.1e-500]})");
}

// A number too small for a double is JSON all the same and reads as 0
// (Qt's reader refuses the whole text for it).
void TestProjectFile::numbersTooSmallForADouble()
{
    QFETCH(QByteArray, text);
    // The test first confirms that QJsonDocument refuses each text, then builds the expected
    // project from a copy with the tiny numbers replaced by 0.
    QVERIFY(QJsonDocument::fromJson(text).isNull());
    QByteArray zeroed = text;
    for (const char *tiny : {"-2e-999", "1e-400", "1E-400", "0.1e-500"})
        zeroed.replace(tiny, "0");
    const QJsonObject root = QJsonDocument::fromJson(zeroed).object();
    QVERIFY(!root.isEmpty());
    Project expected;
    expected.name = root.value("name").toString();
    expected.dataset = datasetFromJson(root.value("dataset").toObject());

    QTemporaryDir dir;
    Project read;
    QVERIFY(loadProjectFile(read, writeTemp(dir, text)));
    QCOMPARE(projectToJsonBytes(read), projectToJsonBytes(expected));
}

// Randomly damaged copies of a project file: each opens exactly when Qt's
// reader (which earlier versions used) or a strict JSON reader (Python's)
// takes it, and then holds what that reader reads.
void TestProjectFile::damagedFilesReadAsBefore()
{
    // QM_PYTHON names the interpreter that the strict verdicts come from; without it the test is
    // skipped.
    if (!QFileInfo::exists(QM_PYTHON))
        QSKIP("no Python interpreter at " QM_PYTHON);
    // The characters used to damage the copies: JSON's structural characters, digits and number
    // signs, letters of the literals, a control byte, a tab, a two-byte UTF-8 sequence and a byte
    // that is never valid UTF-8.
    const QByteArray alphabet("{}[],:\"\\ 0123456789.eE+-xtfnul\x01\t\xc3\xa7\xff");
    const QByteArray golden = goldenText;
    // The damaged copies are made from both the indented and the compact form of the golden text.
    const QList<QByteArray> texts = QmTest::damagedCopies(
        {golden, QJsonDocument::fromJson(golden).toJson(QJsonDocument::Compact)}, 2500, 11u, alphabet);
    // One verdict per text; a verdict starting "ok " is followed by the strict reader's result
    // written back as plain JSON.
    const QList<QByteArray> verdicts = QmTest::strictJsonVerdicts(texts);
    QCOMPARE(verdicts.size(), texts.size());
    QTemporaryDir dir;

    int opened = 0;
    const QString path = dir.filePath("damaged.qmk");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QByteArray &text = texts.at(i);
        // Failure messages show the text percent-encoded except for blanks and the structural
        // characters, so unprintable bytes stay visible.
        const QByteArray shown = text.toPercentEncoding(" {}[]\":,");
        // Qt's reading when it takes the text, else the strict reading, which
        // Python writes back as plain JSON.
        QJsonDocument document = QJsonDocument::fromJson(text);
        // Qt's reading comes first; only when it refuses the text does the strict reader's output
        // become the expected document.
        if (document.isNull() && verdicts.at(i).startsWith("ok "))
            document = QJsonDocument::fromJson(verdicts.at(i).mid(3));
        const bool expectedOk = document.isObject();
        Project read = sampleProject();
        QVERIFY(writeAll(path, text));
        QVERIFY2(loadProjectFile(read, path) == expectedOk, shown.constData());
        if (!expectedOk)
            continue;
        ++opened;
        const QJsonObject root = document.object();
        Project expected;
        expected.name = root.value("name").toString();
        expected.projectType = root.value("projectType").toString();
        expected.dataset = datasetFromJson(root.value("dataset").toObject());
        QVERIFY2(projectToJsonBytes(read) == projectToJsonBytes(expected), shown.constData());
    }
    // The damage must leave both kinds of text in good numbers.
    QVERIFY(opened > 250 && opened < 2250);
}

// The walk that finds where an image object ends looks at the text in blocks;
// an escaped quote or backslash must be read right at every place in a block.
void TestProjectFile::escapesAtEveryOffset()
{
    QTemporaryDir dir;
    // 140 offsets shift the escaped characters through every position of a block, for block sizes
    // up to that length.
    for (int offset = 0; offset < 140; ++offset) {
        const QByteArray filler(offset, 'a');
        // In the file this is `\"]}\\` and then `\\\"{[`, so the decoded path holds a quote, a
        // bracket, a brace and a backslash that must not end the string or the entry.
        const QByteArray written = filler + R"(\"]}\\)" + filler + R"(\\\"{[)";
        const QByteArray text = R"({"dataset":{"images":[{"filePath":")" + written +
                                R"(","labels":[{"className":"k"}]},{"id":9}]},"name":"n"})";
        Project p;
        QVERIFY2(loadProjectFile(p, writeTemp(dir, text)), QByteArray::number(offset).constData());
        QCOMPARE(p.dataset.images.size(), 2);
        QCOMPARE(p.dataset.images.at(0).filePath, QString::fromLatin1(filler + R"("]}\)" + filler + R"(\"{[)"));
        QCOMPARE(p.dataset.images.at(0).labels.size(), 1);
        QCOMPARE(p.dataset.images.at(1).id, 9);
        QCOMPARE(p.name, QStringLiteral("n"));
    }
}

// QJsonDocument cannot take more than 2 GiB of text at once; a project file of
// a large dataset is longer than that and must still open.
void TestProjectFile::loadsFileBeyondTwoGiB()
{
    // In the working folder rather than the temporary one, which may live in memory.
    QTemporaryDir dir(QDir::currentPath() + "/large-XXXXXX");
    QVERIFY(dir.isValid());
    // 2^31 + 2^24 = 2164260864 blanks push the file past 2 GiB by 16 MiB.
    constexpr qint64 padding = (qint64(1) << 31) + (qint64(1) << 24);
    // Beyond the padding, at least 1 GiB more must be free, or the test is skipped.
    if (QStorageInfo(dir.path()).bytesAvailable() < padding + (qint64(1) << 30))
        QSKIP("not enough free disk space for a file over 2 GiB");

    const QString path = dir.filePath("large.qmk");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(R"({"dataset": {"images": [{"filePath": "first.jpg", "id": 5},)") > 0);
        // Blocks of 2^26 bytes (64 MiB); the loop writes 33 of them, 2214592512 bytes, the first
        // total not below the padding.
        const QByteArray blanks(qsizetype(1) << 26, ' ');
        // The blanks sit between the two array elements, where JSON allows any amount of
        // whitespace.
        for (qint64 written = 0; written < padding; written += blanks.size()) {
            if (file.write(blanks) != blanks.size())
                QSKIP("the disk filled up while writing a file over 2 GiB");
        }
        QVERIFY(file.write(R"({"filePath": "last.jpg", "labels": [{"className": "cat"}]}]}, "name": "Large"})") > 0);
        QVERIFY(file.flush());
    }
    QVERIFY(QFileInfo(path).size() > padding);

    Project p;
    QVERIFY(loadProjectFile(p, path));
    QCOMPARE(p.name, QStringLiteral("Large"));
    QCOMPARE(p.dataset.images.size(), 2);
    QCOMPARE(p.dataset.images.at(0).id, 5);
    QCOMPARE(p.dataset.images.at(1).filePath, QStringLiteral("last.jpg"));
    // The last image has no id, so it gets 6, one past the 5 stored in the first.
    QCOMPARE(p.dataset.images.at(1).id, 6);
    // The class "cat" appears only in a label at the far end of the file, and must still be
    // registered with a colour.
    QCOMPARE(p.dataset.classColors.keys(), QStringList{"cat"});
}

void TestProjectFile::saveCreatesFolders()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/c/p.qmk");
    QVERIFY(saveProjectFile(sampleProject(), path));
    Project p;
    QVERIFY(loadProjectFile(p, path));
    QCOMPARE(p.name, QStringLiteral("Demo"));
}

void TestProjectFile::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    // The target is an existing folder: nothing can be written there.
    const QString folderTarget = dir.filePath("taken.qmk");
    // The target path is an existing folder, so the save cannot create a file there and the folder
    // must survive.
    QVERIFY(QDir().mkpath(folderTarget));
    QVERIFY(!saveProjectFile(sampleProject(), folderTarget));
    QVERIFY(QFileInfo(folderTarget).isDir());

    // The target's folder is a file: the save fails and the old bytes remain.
    const QString blocker = dir.filePath("blocker");
    QVERIFY(writeAll(blocker, "old"));
    // The folder part of the path is an ordinary file, so no folder can be made there, and that
    // file's bytes must stay as they were.
    QVERIFY(!saveProjectFile(sampleProject(), blocker + "/p.qmk"));
    QCOMPARE(readAll(blocker), QByteArray("old"));
}

void TestProjectFile::shortWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("cap");
    // A small file goes out in one piece at the end, a large one in chunks.
    QTest::newRow("small project") << 1 << 1024;
    QTest::newRow("large project") << 20000 << 1024 * 1024;
}

// A save that runs out of room reports failure and leaves the previous file
// exactly as it was, with no stray temporary file beside it.
void TestProjectFile::shortWriteKeepsOldFile()
{
    QFETCH(int, images);
    QFETCH(int, cap);
    QTemporaryDir dir;
    const QString path = dir.filePath("p.qmk");
    Project previous;
    previous.name = "previous";
    QVERIFY(saveProjectFile(previous, path));
    const QByteArray previousBytes = readAll(path);

    Project bigger = sampleProject();
    const ImageEntry image = bigger.dataset.images.first();
    // Repeats the sample's first image until there are `images` entries.
    for (int i = 1; i < images; ++i)
        bigger.dataset.addImage(image);
    // The file the save would write must exceed the cap, or the save would not run out of room.
    QVERIFY(projectToJsonBytes(bigger).size() > cap);
    {
        // While `limit` lives, the save runs under QmTest::FileSizeCap, which is expected to make
        // writes beyond cap - 1 bytes fail; `active` tells whether it took effect.
        QmTest::FileSizeCap limit(rlim_t(cap) - 1);
        QVERIFY(limit.active);
        QVERIFY(!saveProjectFile(bigger, path));
    }
    QCOMPARE(readAll(path), previousBytes);
    // Hidden files are listed too, so a temporary file left beside the target under a dot name
    // would make this fail.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"p.qmk"});
}

namespace {

// A string with quotes and backslashes escaped and every unit beyond
// printable ASCII as a backslash-u escape of four hexadecimal digits, so
// that a lone surrogate shows as what it is.
QString shown(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += QLatin1Char('\\') + c;
        else if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out + QLatin1Char('"');
}

// Runs the calling thread on one core while it lives, so that the readers and
// writers take their one-thread paths (they count the cores it may run on).
class OneCore {
public:
    // Finds the first CPU the thread may currently run on, pins the thread to it alone, and sets
    // `active` only if that took effect and QThread::idealThreadCount reports 1; pid 0 addresses
    // the calling thread.
    OneCore()
    {
        if (::sched_getaffinity(0, sizeof before, &before) != 0)
            return;
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &before))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        active = ::sched_setaffinity(0, sizeof one, &one) == 0 && QThread::idealThreadCount() == 1;
    }
    // Restores the set of CPUs saved in the constructor.
    ~OneCore() { ::sched_setaffinity(0, sizeof before, &before); }
    OneCore(const OneCore &) = delete;
    OneCore &operator=(const OneCore &) = delete;

    bool active = false;

private:
    cpu_set_t before;
};

// An attribute value as text that tells every kind apart: i:1 an integer,
// d:0.5 a real, b:true, null, s:"text", lists in brackets, maps in braces
// with their keys in map order.
QString typed(const QVariant &value)
{
    // Int and LongLong both print as "i:", so width does not matter but whole versus real does;
    // doubles print with 17 significant digits, e.g. 1.2345678901234568e+29.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QStringLiteral("i:%1").arg(value.toLongLong());
    case QMetaType::Double:
        return QStringLiteral("d:%1").arg(value.toDouble(), 0, 'g', 17);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("b:true") : QStringLiteral("b:false");
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    case QMetaType::QString:
        return QStringLiteral("s:") + shown(value.toString());
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &item : value.toList())
            items.append(typed(item));
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QStringList members;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members.append(shown(it.key()) + QLatin1Char(':') + typed(it.value()));
        return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    default:
        // Any other kind prints as "?" plus its type name, so an unexpected kind shows up in a
        // comparison rather than matching by accident.
        return QStringLiteral("?") + QString::fromLatin1(value.typeName());
    }
}

// Every attribute of every annotation, images and video frames, in order.
QList<QVariantMap> allAttributes(const Dataset &dataset)
{
    // Image annotations come first in entry order, then each video's frames in the order its frame
    // container iterates them.
    QList<QVariantMap> all;
    for (const ImageEntry &image : dataset.images) {
        for (const Annotation &a : image.labels)
            all.append(a.attributes);
    }
    for (const VideoEntry &video : dataset.videos) {
        for (const QList<Annotation> &frame : video.frameLabels) {
            for (const Annotation &a : frame)
                all.append(a.attributes);
        }
    }
    return all;
}

} // namespace

// The attributes an import gives annotations survive a save: the flags of
// the dataset (VOC, CVAT, CLIP, a COCO object's other members) as well as the
// geometry the drawing cannot hold (an object of several polygons, a crowd
// region). A second save is the same file.
void TestProjectFile::attributesSurviveSaving()
{
    Project p;
    p.dataset.addClass("person", QColor());
    Annotation object;
    object.className = "person";
    object.kind = Polygon;
    object.bbox = QRectF(1, 1, 30, 20);
    object.points = {QPointF(21, 11), QPointF(31, 11), QPointF(31, 21), QPointF(21, 21)};
    // Two polygons of whole-number coordinates in nested lists, which the single drawn polygon
    // cannot hold.
    object.attributes.insert("coco:segmentation",
                             QVariantList{QVariantList{1, 1, 11, 1, 11, 11}, QVariantList{21, 11, 31, 11, 31, 21, 21, 21}});
    object.attributes.insert("coco:area", 130.5);
    Annotation crowd;
    crowd.className = "person";
    crowd.bbox = QRectF(2, 3, 10, 12);
    crowd.attributes.insert("iscrowd", 1);
    // A map of a size list and a counts string, which must come back with its types.
    crowd.attributes.insert("coco:rle", QVariantMap{{"size", QVariantList{30, 40}}, {"counts", "PQ0a2"}});
    crowd.attributes.insert("coco:area", 55);
    Annotation voc; // as the VOC reader keeps an object's flags
    voc.className = "person";
    voc.bbox = QRectF(5, 6, 7, 8);
    voc.attributes = {{"difficult", 1}, {"truncated", 1}, {"occluded", 1}};
    Annotation clip; // CLIP: a class seen several times in the picture
    clip.className = "dog";
    clip.bbox = QRectF(0, 0, 40, 30);
    clip.attributes.insert("multiple", true);
    Annotation coco; // a COCO object's members beyond COCO's own
    coco.className = "car";
    coco.bbox = QRectF(1, 2, 3, 4);
    coco.attributes = {{"ignore", 1},
                       {"attributes", QVariantMap{{"occluded", false}, {"rotation", 0.5}, {"track_id", 3}}},
                       {"source", "manual"},
                       {"score", 0.25},
                       {"tags", QVariantList{"a", 2, QVariant::fromValue(nullptr), QVariantList{}, QVariantMap{}}},
                       {"segments_info", QVariantMap{}},
                       {"note", QVariant::fromValue(nullptr)}};
    ImageEntry image;
    image.filePath = "/data/a.png";
    image.labels = {object, crowd, voc, clip, coco};
    p.dataset.addImage(image);
    Annotation cvat; // CVAT: an occluded shape, in a video frame
    cvat.className = "person";
    cvat.bbox = QRectF(2, 2, 5, 5);
    cvat.attributes.insert("occluded", 1);
    VideoEntry video;
    video.filePath = "/data/v.mp4";
    video.frameLabels.insert(4, {crowd, cvat});
    p.dataset.addVideo(video);
    // Run after every annotation exists, so the classes used in the images and the video frame are
    // all registered before saving.
    p.dataset.syncClassesFromAnnotations();

    QTemporaryDir dir;
    QVERIFY(saveProjectFile(p, dir.filePath("a.qmk")));
    Project back;
    QVERIFY(loadProjectFile(back, dir.filePath("a.qmk")));
    const QList<QVariantMap> written = allAttributes(p.dataset);
    const QList<QVariantMap> read = allAttributes(back.dataset);
    // Attributes are compared one annotation at a time, and the message names the index of the
    // first one that differs.
    QCOMPARE(read.size(), written.size());
    for (qsizetype i = 0; i < read.size(); ++i)
        QVERIFY2(read.at(i) == written.at(i), qPrintable(QString::number(i)));
    // Kinds that the exporters tell apart come back as they went.
    QCOMPARE(read.at(3).value("multiple").typeId(), int(QMetaType::Bool));
    QCOMPARE(read.at(4).value("note").typeId(), int(QMetaType::Nullptr));
    QCOMPARE(read.at(4).value("score").typeId(), int(QMetaType::Double));
    QCOMPARE(read.at(4).value("attributes").toMap().value("occluded").typeId(), int(QMetaType::Bool));
    // Written as a document of the same content would be, and again the same.
    const QByteArray saved = readAll(dir.filePath("a.qmk"));
    // The streamed save must match Qt's indented printing of the same tree, with attributes
    // written like every other member.
    QCOMPARE(saved, QJsonDocument(projectToJson(p)).toJson(QJsonDocument::Indented));
    QVERIFY(saveProjectFile(back, dir.filePath("b.qmk")));
    QCOMPARE(readAll(dir.filePath("b.qmk")), saved);
    // A file without the member reads as before: no attributes.
    QVERIFY(!QByteArray(goldenText).contains("attributes"));
    QTemporaryDir other;
    const Project golden = loadJson(other, goldenText);
    QVERIFY(golden.dataset.images.at(0).labels.at(0).attributes.isEmpty());
}

void TestProjectFile::attributesReadAlike_data()
{
    QTest::addColumn<QByteArray>("text");
    // Counts only image annotations whose attribute map is non-empty after loading.
    QTest::addColumn<int>("kept"); // image annotations that keep attributes
    // The attributes of every annotation, images first, then video frames,
    // as typed() shows them: what reading the file as one document gives,
    // whole numbers as integers (as Qt's reader has them).
    QTest::addColumn<QStringList>("expected");
    // Traced in the expected text: 1e3 becomes i:1000 and 3.0 becomes i:3; -0 and -0.0 both become
    // i:0; a number beyond 64 bits stays a double; 2^63 - 1 stays an integer; 5e-324 is kept as
    // the smallest subnormal double; and "8" remains a string. Keys are listed in map order, so
    // the empty key comes first.
    QTest::newRow("every kind of value") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":{"iscrowd":true,"coco:area":1e3,"coco:rle":)"
        R"({"counts":[1,2,3],"size":[2,3],"x":null},"coco:segmentation":[[1,2,3,4,5,6],[7.5,"8",9]],)"
        R"("other":{"deep":[1]},"difficult":1,"whole":3.0,"negative zero":-0,"real zero":-0.0,)"
        R"("beyond 64 bits":123456789012345678901234567890,"largest":9223372036854775807,)"
        R"("tiny":5e-324,"text":"a\"\u00e9\ud83d\ude00","":false},"type":"Polygon","polygon":[[1,2],[3,4],[5,6]]}]}]}})")
        << 1
        << QStringList{R"({"":b:false,"beyond 64 bits":d:1.2345678901234568e+29,"coco:area":i:1000,)"
                       R"("coco:rle":{"counts":[i:1,i:2,i:3],"size":[i:2,i:3],"x":null},)"
                       R"("coco:segmentation":[[i:1,i:2,i:3,i:4,i:5,i:6],[d:7.5,s:"8",i:9]],"difficult":i:1,)"
                       R"("iscrowd":b:true,"largest":i:9223372036854775807,"negative zero":i:0,"other":{"deep":[i:1]},)"
                       R"("real zero":i:0,"text":s:"a\"\u00e9\ud83d\ude00","tiny":d:4.9406564584124654e-324,"whole":i:3})"};
    // An "attributes" member that is an array, a string, null, a number or a boolean reads as an
    // empty map, and so does an empty object; only the last annotation keeps one.
    QTest::newRow("not an object") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":[1,2],"className":"a"},{"attributes":"x"},)"
        R"({"attributes":null},{"attributes":7},{"attributes":true},{"attributes":{}},{"attributes":{"other":1}}]}]}})")
        << 1 << QStringList{"{}", "{}", "{}", "{}", "{}", "{}", R"({"other":i:1})"};
    // The second "attributes" member replaces the first wholly, and inside it the repeated "k"
    // keeps its last value, the list [2].
    QTest::newRow("repeated: the last wins") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":{"iscrowd":1},"attributes":{"coco:area":2,"k":1,"k":[2]}}]}],)"
        R"("videos":[{"frameLabels":{"3":[{"attributes":{"iscrowd":0}}]}}]}})")
        << 1 << QStringList{R"({"coco:area":i:2,"k":[i:2]})", R"({"iscrowd":i:0})"};
    // Class names and kinds are read through a store of strings keyed by
    // their written text: a key spelled as another string is written must
    // not come back as that string.
    QTest::newRow("keys written as other strings are") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"className":"a\\b","type":"Polygon","attributes":)"
        R"({"a\\\\b":1,"Polygon":2,"a\\b":3}}]}]}})") << 1 << QStringList{R"({"Polygon":i:2,"a\\\\b":i:1,"a\\b":i:3})"};
    // A lone surrogate (which only an escape can spell) is kept as its code
    // unit, in keys as in values.
    QTest::newRow("lone surrogates in keys") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":{"\ud800x":1,"n":{"\udc00y":"\ud800","\ud83d\ude00":2},)"
        R"("\udc00":3,"?":4}}]}]}})")
        << 1 << QStringList{R"({"?":i:4,"n":{"\ud83d\ude00":i:2,"\udc00y":s:"\ud800"},"\ud800x":i:1,"\udc00":i:3})"};
    // Maps read shortly before are shared when they are equal: kind for kind.
    QTest::newRow("equal but for kinds") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":{"difficult":1}},{"attributes":{"difficult":1.0}},)"
        R"({"attributes":{"difficult":true}},{"attributes":{"difficult":"1"}},{"attributes":{"difficult":[1]}},)"
        R"({"attributes":{"difficult":[1.0]}},{"attributes":{"difficult":{"a":1}}},{"attributes":{"difficult":{"a":1.0}}},)"
        R"({"attributes":{"difficult":1}},{"attributes":{"difficult":1.0}},{"attributes":{"Difficult":1}}]}]}})")
        << 11
        << QStringList{R"({"difficult":i:1})",        R"({"difficult":i:1})",        R"({"difficult":b:true})",
                       R"({"difficult":s:"1"})",      R"({"difficult":[i:1]})",      R"({"difficult":[i:1]})",
                       R"({"difficult":{"a":i:1}})", R"({"difficult":{"a":i:1}})", R"({"difficult":i:1})",
                       R"({"difficult":i:1})",        R"({"Difficult":i:1})"};
    // 3. reads as the integer 3 and the unknown escape \q reads as q, as in Qt's reader.
    QTest::newRow("lenient forms inside") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":{"coco:area":3.,"coco:rle":{"counts":"a\qb"}}}]}]}})")
        << 1 << QStringList{R"({"coco:area":i:3,"coco:rle":{"counts":s:"aqb"}})"};
    // The value sits inside seven enclosing levels, so 1015 brackets make 1022 levels in all,
    // which the whole-document reader still takes.
    QTest::newRow("nested as deep as a document may") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":{"deep":)" + QByteArray(1015, '[') + QByteArray(1015, ']') +
        "}}]}]}}") << 1 << QStringList{R"({"deep":)" + QString(1015, '[') + QString(1015, ']') + "}"};
    // 1030 brackets make 1037 levels, too deep for the whole-document reader, so the load must
    // fail and nothing is expected.
    QTest::newRow("nested deeper than a document may") << QByteArray(
        R"({"dataset":{"images":[{"labels":[{"attributes":{"deep":)" + QByteArray(1030, '[') + QByteArray(1030, ']') +
        "}}]}]}}") << 0 << QStringList();
    // A leading-zero number inside the attributes fails the whole load, so no attributes are
    // expected.
    QTest::newRow("invalid inside") << QByteArray(R"({"dataset":{"images":[{"labels":[{"attributes":{"iscrowd":01}}]}]}})")
                                    << 0 << QStringList();
    // Read in batches on several threads: the member in entries all through.
    QStringList many;
    // Every seventh entry, i = 0, 7, … 11998, carries attributes: 1715 of them, which matches the
    // kept count of this row.
    for (int i = 0; i < 12000; ++i) {
        many.append(i % 7 != 0 ? QStringLiteral("{}")
                               : QStringLiteral(R"({"coco:area":i:%1,"difficult":i:%2,"flags":{"k":[b:true,null,)"
                                                R"(s:"s"]},"iscrowd":i:1,"\ud800k":i:%1})")
                                     .arg(i)
                                     .arg(i % 3));
    }
    // Those entries get a second "labels" member after the first, so that the last one, which
    // holds the attributes, is the one kept.
    QTest::newRow("many entries") << manyEntries(12000, [](int i) {
        if (i % 7 != 0)
            return entryMembers(i);
        return entryMembers(i) + ",\n                \"labels\": [{\"attributes\": {\"iscrowd\": 1, \"coco:area\": " +
               QByteArray::number(i) + ", \"difficult\": " + QByteArray::number(i % 3) +
               ", \"flags\": {\"k\": [true, null, \"s\"]}, \"\\ud800k\": " + QByteArray::number(i) +
               "}, \"className\": \"c\"}]";
    }) << 1715 << many;
}

// The parallel and the single reader take the member as reading the whole
// file as one document does, every value of the same kind; on one core too,
// where the single reader takes the entries in batches.
void TestProjectFile::attributesReadAlike()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kept);
    QFETCH(QStringList, expected);
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const bool expectedOk = !document.isNull() && document.isObject();
    QTemporaryDir dir;
    const QString path = dir.filePath("in.qmk");
    QVERIFY(writeAll(path, text));
    Project whole;
    if (expectedOk) {
        whole.name = document.object().value("name").toString();
        whole.dataset = datasetFromJson(document.object().value("dataset").toObject());
    }
    // The first pass uses however many cores the machine offers; the second pins the thread to one
    // core so the single-threaded, batched path runs as well.
    for (const bool oneCore : {false, true}) {
        std::optional<OneCore> core;
        if (oneCore)
            core.emplace();
        // If pinning did not take effect the test fails, rather than checking the multi-threaded
        // path twice.
        QVERIFY(!core || core->active);
        Project read;
        QCOMPARE(loadProjectFile(read, path), expectedOk);
        // An invalid text stops after the first pass, since the expected failure has been
        // confirmed.
        if (!expectedOk)
            return;
        QCOMPARE(projectToJsonBytes(read), projectToJsonBytes(whole));
        QStringList readAttributes;
        for (const QVariantMap &attributes : allAttributes(read.dataset))
            readAttributes.append(typed(attributes));
        QCOMPARE(readAttributes, expected);
        int withAttributes = 0;
        for (const ImageEntry &image : read.dataset.images) {
            for (const Annotation &a : image.labels)
                withAttributes += a.attributes.isEmpty() ? 0 : 1;
        }
        QCOMPARE(withAttributes, kept);
    }
    // The reading as one document, by the tree reader, is the same.
    QStringList wholeAttributes;
    for (const QVariantMap &attributes : allAttributes(whole.dataset))
        wholeAttributes.append(typed(attributes));
    QCOMPARE(wholeAttributes, expected);
}

namespace {

// `levels` lists, one inside the other, around `inner`.
QVariant nestedLists(int levels, const QVariant &inner)
{
    // For example levels 2 with inner 5 gives [[5]].
    QVariant value = inner;
    for (int i = 0; i < levels; ++i)
        value = QVariantList{value};
    return value;
}

// How many lists, one inside the other, a value is (its first elements).
int listNesting(QVariant value)
{
    // Follows first elements down: [[5]] gives 2, and an empty list ends the walk without being
    // counted.
    int levels = 0;
    while (value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty()) {
        value = value.toList().first();
        ++levels;
    }
    return levels;
}

// Each annotation's attributes as typed() prints them, in allAttributes order.
QStringList typedAttributes(const Dataset &dataset)
{
    QStringList all;
    for (const QVariantMap &attributes : allAttributes(dataset))
        all.append(typed(attributes));
    return all;
}

} // namespace

void TestProjectFile::deepValuesOpenAgain_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("levels"); // of the lists in the value
    // Whether the imported annotations keep their "deep" attribute or drop it.
    QTest::addColumn<bool>("kept");
    // A COCO annotation's other members are kept as they are, as deep as a
    // project can keep them: 1,021 levels is as deep as a COCO file may nest
    // a member (1,024 with the file's own three).
    QTest::newRow("COCO members 1,000 levels deep") << "member" << 1000 << true;
    QTest::newRow("COCO members 1,001 levels deep") << "member" << 1001 << false;
    QTest::newRow("COCO members 1,021 levels deep") << "member" << 1021 << false;
    // The mask's value sits one object deeper, inside "segmentation", so 1020 lists there reach as
    // deep as 1021 lists in a member.
    QTest::newRow("COCO masks 1,021 levels deep") << "mask" << 1020 << false;
    // A package's attributes are one JSON document each: 1,023 levels in
    // it, as deep as a value there may nest.
    QTest::newRow("package values 1,000 levels deep") << "package" << 1000 << true;
    QTest::newRow("package values 1,023 levels deep") << "package" << 1023 << false;
}

// Values that a dataset brings nest at most as deep as a project can keep
// (deeper ones are left out and counted, for the import to say so). A project
// holding them, also in a video frame, the deepest place of the file, is
// saved in a size linear in its data, and opens again in every reader with
// every value as it was.
void TestProjectFile::deepValuesOpenAgain()
{
    QFETCH(QString, source);
    QFETCH(int, levels);
    QFETCH(bool, kept);
    constexpr int images = 20;
    constexpr int perImage = 3;
    QTemporaryDir dir;
    Dataset imported;
    // Starts at -1 so that a path that never reads the count fails the comparison below.
    int leftOut = -1;
    if (source == "package") {
        Project made;
        for (int i = 0; i < images; ++i) {
            ImageEntry image;
            image.filePath = dir.filePath(QStringLiteral("img_%1.png").arg(i));
            QImage picture(4, 4, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            QVERIFY(picture.save(image.filePath));
            for (int k = 0; k < perImage; ++k) {
                Annotation a;
                a.className = "c";
                a.bbox = QRectF(1, 1, 2, 2);
                // Each annotation's "deep" value wraps its running number i * 3 + k in `levels`
                // lists, next to a shallow "note" that must always survive.
                a.attributes = {{"deep", nestedLists(levels, i * perImage + k)}, {"note", "kept"}};
                image.labels.append(a);
            }
            made.dataset.addImage(image);
        }
        const QString package = dir.filePath("deep.qmpkg");
        // Writes the made project as a package file, which is then imported back into `imported`.
        QVERIFY(QpkgHandler::exportProject(package, made, {}));
        // Constructed before the import so that its count covers the attributes left out during
        // it.
        const LeftOutAttributes counted;
        QVERIFY(QpkgHandler().importDataset(package, imported, {}));
        leftOut = counted.count();
    } else {
        QByteArray coco = R"({"categories": [{"id": 1, "name": "c"}], "images": [)";
        for (int i = 0; i < images; ++i)
            coco += (i ? "," : "") + QStringLiteral(R"({"id": %1, "file_name": "img_%1.png", "width": 4, "height": 4})")
                                         .arg(i)
                                         .toUtf8();
        coco += R"(], "annotations": [)";
        for (int n = 0; n < images * perImage; ++n) {
            // For levels 2 and n 5 this is "[[5]]".
            const QByteArray deep = QByteArray(levels, '[') + QByteArray::number(n) + QByteArray(levels, ']');
            coco += (n ? "," : "") + QStringLiteral(R"({"id": %1, "image_id": %2, "category_id": 1, )"
                                                    R"("bbox": [1, 1, 2, 2], "note": "kept", )")
                                         .arg(n + 1)
                                         .arg(n / perImage)
                                         .toUtf8() +
                    (source == "mask" ? R"("iscrowd": 1, "segmentation": {"size": [4, 4], "counts": )" + deep + "}}"
                                      : R"("deep": )" + deep + "}");
        }
        coco += "]}";
        const QString file = dir.filePath("deep.json");
        QVERIFY(writeAll(file, coco));
        const LeftOutAttributes counted;
        QVERIFY(CocoHandler().importDataset(file, imported, {}));
        leftOut = counted.count();
    }
    // Either nothing is left out, or one value from each of the 20 × 3 = 60 annotations.
    QCOMPARE(leftOut, kept ? 0 : images * perImage);
    QCOMPARE(imported.images.size(), images);
    for (const ImageEntry &image : imported.images) {
        QCOMPARE(image.labels.size(), perImage);
        for (const Annotation &a : image.labels) {
            QCOMPARE(typed(a.attributes.value("note")), QStringLiteral(R"(s:"kept")"));
            QCOMPARE(a.attributes.contains("deep"), kept);
            // No "coco:rle" attribute is expected in any row; in the mask rows the too-deep mask
            // is dropped along with it.
            QVERIFY(!a.attributes.contains("coco:rle"));
            if (kept)
                QCOMPARE(listNesting(a.attributes.value("deep")), levels);
        }
    }

    Project p;
    p.name = "deep";
    p.dataset = imported;
    VideoEntry video;
    video.filePath = "/data/v.mp4";
    // Frame 7 copies the first image's annotations, putting deep values in the video frames, the
    // deepest place in the file.
    video.frameLabels.insert(7, imported.images.first().labels);
    p.dataset.addVideo(video);
    const QString path = dir.filePath("deep.qmk");
    QVERIFY(saveProjectFile(p, path));
    // Linear: near the document's compact form, not the square of the depth.
    const qint64 compact = QJsonDocument(projectToJson(p)).toJson(QJsonDocument::Compact).size();
    // 20 images of 3 annotations plus the 3 in the frame: 63 annotations.
    const qint64 annotations = (images + 1) * perImage;
    // The bound of twice the compact size plus 2048 bytes per annotation allows indentation for
    // the shallow levels but rules out growth with the square of the depth.
    QVERIFY2(QFileInfo(path).size() <= 2 * compact + 2048 * annotations,
             qPrintable(QStringLiteral("%1 bytes saved, %2 compact").arg(QFileInfo(path).size()).arg(compact)));

    const QStringList expected = typedAttributes(p.dataset);
    QCOMPARE(expected.size(), int(annotations));
    // As in attributesReadAlike, the file is loaded once normally and once pinned to a single
    // core, and both must give the same attributes.
    for (const bool oneCore : {false, true}) {
        std::optional<OneCore> core;
        if (oneCore)
            core.emplace();
        QVERIFY(!core || core->active);
        Project back;
        QVERIFY(loadProjectFile(back, path));
        QCOMPARE(typedAttributes(back.dataset), expected);
    }
    // Reading as one document must agree too, which shows the saved file stays within the depth
    // the tree reader takes.
    const QJsonDocument whole = QJsonDocument::fromJson(readAll(path));
    QVERIFY(whole.isObject());
    QCOMPARE(typedAttributes(datasetFromJson(whole.object().value("dataset").toObject())), expected);
}

namespace {

// A project of many entries of every kind: images with 0 to 4 annotations
// (or none at all), a few with attributes, one of them nested beyond the
// indented levels; videos with `frames` frames of 0 to 3 annotations.
Project manyEntriesProject(int images, int videos, int frames, bool emptyImages)
{
    // The seed depends on the counts only, so each row builds the same project on every run.
    std::mt19937 random(quint32(images * 31 + videos));
    Project p;
    p.name = "many";
    p.projectType = "segmentation";
    const auto annotation = [&](int n) {
        Annotation a;
        // Literal names share one copy, read by every thread at once.
        a.className = n % 3 == 0 ? QStringLiteral("person") : QStringLiteral("cl\u00e4ss_%1").arg(n % 11);
        // Kinds 0 to 4, so every named kind and its optional members appear.
        a.kind = int(random() % 5);
        a.bbox = QRectF(n % 97 + 0.5, n % 89, 10.25 + n % 7, 20);
        a.confidence = n % 4 == 0 ? 0.9f : 1.0f;
        for (int k = 0; k < int(random() % 6); ++k)
            a.points.append(QPointF(k * 1.5 + n % 13, k + 0.125));
        // Keypoint annotations get one visibility of 2 per point, so the two lists have equal
        // length.
        if (a.kind == Keypoint)
            a.keypointVis = QList<int>(a.points.size(), 2);
        // Every seventeenth annotation carries attributes, including a value nested 30 lists deep.
        if (n % 17 == 0)
            a.attributes = {{"iscrowd", 1}, {"deep", nestedLists(30, n)}, {"note", QStringLiteral("x\"y")}};
        return a;
    };
    int n = 0;
    for (int i = 0; i < images; ++i) {
        ImageEntry image;
        image.filePath = QStringLiteral("/data/img_%1.jpg").arg(i);
        image.width = 640 + i % 3;
        image.height = 480;
        // With emptyImages every image has no annotations; otherwise each has 0 to 4.
        const int count = emptyImages ? 0 : int(random() % 5);
        for (int k = 0; k < count; ++k)
            image.labels.append(annotation(n++));
        p.dataset.addImage(image);
    }
    for (int v = 0; v < videos; ++v) {
        VideoEntry video;
        video.filePath = QStringLiteral("/data/clip_%1.mp4").arg(v);
        video.frameCount = frames;
        for (int f = 0; f < frames; ++f) {
            QList<Annotation> list;
            for (int k = 0; k < int(random() % 4); ++k)
                list.append(annotation(n++));
            // Frames that drew no annotations are not stored, so the frame keys have gaps.
            if (!list.isEmpty())
                video.frameLabels.insert(f, list);
        }
        p.dataset.addVideo(video);
    }
    p.dataset.syncClassesFromAnnotations();
    return p;
}

} // namespace

void TestProjectFile::entriesWrittenOnThreadsAsOnOne_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("videos");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("emptyImages");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("pieceAnnotations");
    // The last two columns are passed to projectToJsonBytes as its second and third arguments.
    QTest::newRow("nothing to write") << 0 << 0 << 0 << false << 4 << 1;
    QTest::newRow("one image") << 1 << 0 << 0 << false << 4 << 1;
    QTest::newRow("a piece to every entry, odd counts") << 101 << 3 << 9 << false << 3 << 1;
    QTest::newRow("pieces of seven annotations") << 1001 << 5 << 11 << false << 2 << 7;
    QTest::newRow("more threads than pieces") << 13 << 2 << 5 << false << 8 << 10;
    QTest::newRow("images without annotations") << 257 << 0 << 0 << true << 4 << 5;
    QTest::newRow("videos of many frames") << 3 << 40 << 60 << false << 5 << 2;
    // Over 32 MB, which a save starts writing to the disk before it ends.
    QTest::newRow("as a save splits them") << 20001 << 7 << 300 << false << 0 << 0;
}

// However the images and videos are split into pieces and over threads, the
// file is byte for byte what one thread writes, and the save writes it so.
void TestProjectFile::entriesWrittenOnThreadsAsOnOne()
{
    QFETCH(int, images);
    QFETCH(int, videos);
    QFETCH(int, frames);
    QFETCH(bool, emptyImages);
    QFETCH(int, threads);
    QFETCH(int, pieceAnnotations);
    const Project p = manyEntriesProject(images, videos, frames, emptyImages);
    // The reference is one thread with 0 as the last argument, and it must be a valid JSON object
    // before anything is compared with it.
    const QByteArray one = projectToJsonBytes(p, 1, 0);
    QVERIFY(QJsonDocument::fromJson(one).isObject());
    const QByteArray split = projectToJsonBytes(p, threads, pieceAnnotations);
    // On a mismatch, prints 60 bytes on either side of the first differing byte from both outputs.
    if (split != one) {
        qsizetype at = 0;
        while (at < split.size() && at < one.size() && split[at] == one[at])
            ++at;
        qWarning() << "first difference at" << at << split.mid(std::max<qsizetype>(0, at - 60), 120)
                   << one.mid(std::max<qsizetype>(0, at - 60), 120);
    }
    QCOMPARE(split, one);
    QTemporaryDir dir;
    QVERIFY(saveProjectFile(p, dir.filePath("p.qmk")));
    // The save must write exactly the one-thread bytes, even for the largest row.
    QCOMPARE(readAll(dir.filePath("p.qmk")), one);
    Project back;
    QVERIFY(loadProjectFile(back, dir.filePath("p.qmk")));
    // Loading the file and writing it again on one thread must give the same bytes, so the save
    // loses nothing.
    QCOMPARE(projectToJsonBytes(back, 1, 0), one);
}

QM_TEST_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
