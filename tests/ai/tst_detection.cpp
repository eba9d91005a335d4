#include "ai/Detection.h"
#include "ai/DetectionDecoding.h"

#include "QmTest.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <vector>

using namespace Quillmark;

namespace {

Detection det(int classId, float score, QRectF box)
{
    Detection d;
    d.classId = classId;
    d.className = QString::number(classId);
    d.score = score;
    d.box = box;
    return d;
}

// Channel-major [nFeat, n] block from per-candidate rows.
std::vector<float> channelMajor(const QList<QList<float>> &candidates)
{
    const qsizetype n = candidates.size();
    const qsizetype nFeat = n ? candidates.first().size() : 0;
    std::vector<float> out(size_t(n * nFeat));
    for (qsizetype j = 0; j < n; ++j)
        for (qsizetype r = 0; r < nFeat; ++r)
            out[size_t(r * n + j)] = candidates[j][r];
    return out;
}

// The overlap of two boxes as plainly as it can be written, through the
// rectangle of their intersection, kept here as the reference (boxIoU takes
// shorter ways to the same bits).
float plainIoU(const QRectF &a, const QRectF &b)
{
    const QRectF intersection = a.intersected(b);
    if (intersection.isEmpty())
        return 0.0f;
    const float inter = float(intersection.width() * intersection.height());
    const float unionArea = float(a.width() * a.height() + b.width() * b.height()) - inter;
    return unionArea > 0.0f ? inter / unionArea : 0.0f;
}

// Greedy suppression as plainly as it can be written, kept here as the
// reference: each box in score order against every earlier survivor of its
// class.
std::vector<int> plainSurvivors(const QList<Detection> &detections, float iou)
{
    std::vector<int> order(size_t(detections.size()));
    std::iota(order.begin(), order.end(), 0);
    const auto key = [&](int i) {
        const float score = detections[i].score;
        return std::isnan(score) ? -std::numeric_limits<float>::infinity() : score;
    };
    std::stable_sort(order.begin(), order.end(), [&](int l, int r) { return key(l) > key(r); });
    std::map<int, std::vector<int>> survivors;
    std::vector<int> kept;
    for (int index : order) {
        std::vector<int> &sameClass = survivors[detections[index].classId];
        bool suppressed = false;
        for (int k : sameClass)
            suppressed = suppressed || plainIoU(detections[k].box, detections[index].box) > iou;
        if (suppressed)
            continue;
        sameClass.push_back(index);
        kept.push_back(index);
    }
    return kept;
}

// Boxes that make the work of suppression hard to bound:
//   "clustered": candidates around objects of a 4000 x 3000 picture, from 2 to
//       600 pixels, as a detector run at a low confidence gives them;
//   "wild": sides from 1e-3 to 1e6 in any aspect, many of them long and thin,
//       at coordinates from -1e7 to 1e7, some on multiples of powers of two;
//   "degenerate": clustered boxes, a fifth of them empty, inverted, or with a
//       coordinate that is not finite.
// Scores come in steps of 1/64, so many are equal.
QList<Detection> hardBoxes(const QString &kind, int count, int classes, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto logUniform = [&](double low, double high) { return low * std::pow(high / low, unit(rng)); };
    std::vector<QPointF> objects;
    for (int i = 0; i < std::max(1, count / 20); ++i)
        objects.emplace_back(unit(rng) * 4000, unit(rng) * 3000);

    QList<Detection> boxes;
    boxes.reserve(count);
    for (int i = 0; i < count; ++i) {
        QRectF box;
        if (kind == QLatin1String("wild")) {
            const double side = logUniform(1e-3, 1e6);
            const double aspect = logUniform(1e-4, 1e4);
            const double w = side * std::sqrt(aspect);
            const double h = side / std::sqrt(aspect);
            const double spread = unit(rng) < 0.5 ? 1e3 : 1e7;
            double x = (unit(rng) * 2 - 1) * spread;
            double y = (unit(rng) * 2 - 1) * spread;
            if (unit(rng) < 0.2) { // on a cell edge of some level
                const double step = std::ldexp(1.0, int(unit(rng) * 24) - 4);
                x = std::round(x / step) * step;
                y = std::round(y / step) * step;
            }
            box = QRectF(x, y, w, h);
        } else {
            const QPointF centre = objects[size_t(rng() % objects.size())];
            const double side = logUniform(2, 600);
            const double w = side * logUniform(0.5, 2);
            const double h = side * logUniform(0.5, 2);
            box = QRectF(centre.x() + (unit(rng) - 0.5) * side - w / 2, centre.y() + (unit(rng) - 0.5) * side - h / 2,
                         w, h);
            if (kind == QLatin1String("degenerate") && unit(rng) < 0.2) {
                const double nan = std::numeric_limits<double>::quiet_NaN();
                const double inf = std::numeric_limits<double>::infinity();
                switch (rng() % 5) {
                case 0: box.setWidth(0); break;
                case 1: box.setHeight(-box.height()); break;
                case 2: box.moveLeft(nan); break;
                case 3: box.setWidth(inf); break;
                default: box.moveTop(-inf); break;
                }
            }
        }
        Detection d;
        d.classId = int(rng() % unsigned(classes));
        d.score = float(rng() % 64) / 64.0f;
        d.box = box;
        boxes.append(d);
    }
    return boxes;
}

} // namespace

class TestDetection : public QObject {
    Q_OBJECT

private slots:
    void iou_data()
    {
        QTest::addColumn<QRectF>("a");
        QTest::addColumn<QRectF>("b");
        QTest::addColumn<float>("expected");
        QTest::newRow("identical") << QRectF(0, 0, 10, 10) << QRectF(0, 0, 10, 10) << 1.0f;
        QTest::newRow("half width") << QRectF(0, 0, 10, 10) << QRectF(0, 0, 10, 5) << 0.5f;
        QTest::newRow("shifted") << QRectF(0, 0, 10, 10) << QRectF(5, 0, 10, 10) << 50.0f / 150.0f;
        QTest::newRow("contained") << QRectF(0, 0, 10, 10) << QRectF(2, 2, 5, 5) << 0.25f;
        QTest::newRow("touching") << QRectF(0, 0, 10, 10) << QRectF(10, 0, 10, 10) << 0.0f;
        QTest::newRow("apart") << QRectF(0, 0, 10, 10) << QRectF(50, 50, 10, 10) << 0.0f;
        QTest::newRow("empty") << QRectF(0, 0, 0, 0) << QRectF(0, 0, 0, 0) << 0.0f;
    }

    void iou()
    {
        QFETCH(QRectF, a);
        QFETCH(QRectF, b);
        QFETCH(float, expected);
        QCOMPARE(boxIoU(a, b), expected);
        QCOMPARE(boxIoU(b, a), expected);
    }

    // The overlap of two boxes is that of the rectangle QRectF::intersected
    // gives, to the bit, for boxes that touch, nest, share edges or lie far
    // from the origin.
    void iouIsThatOfTheIntersectedRectangle()
    {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> pick(0, 7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const auto coordinate = [&] {
            const double grid[] = {0.0, 1.0, 2.5, 1e-9, 3e7, 3e7 + 0.25};
            return pick(rng) < 6 ? grid[pick(rng) % 6] + double(pick(rng)) : unit(rng) * 10.0;
        };
        for (int i = 0; i < 200000; ++i) {
            const QRectF a(coordinate(), coordinate(), coordinate() + 1e-9, coordinate() + 1e-9);
            const QRectF b(coordinate(), coordinate(), coordinate() + 1e-9, coordinate() + 1e-9);
            if (boxIoU(a, b) != plainIoU(a, b))
                QFAIL(qPrintable(QStringLiteral("(%1, %2, %3, %4) and (%5, %6, %7, %8)")
                                     .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                                     .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())));
        }
    }

    void suppression_data()
    {
        QTest::addColumn<QList<Detection>>("input");
        QTest::addColumn<float>("iou");
        QTest::addColumn<QList<float>>("survivingScores");

        const QRectF box(0, 0, 10, 10);
        const QRectF halfBox(0, 0, 10, 5); // IoU 0.5 with box
        QTest::newRow("IoU equal to threshold: both stay")
            << QList<Detection>{det(0, 0.9f, box), det(0, 0.8f, halfBox)} << 0.5f << QList<float>{0.9f, 0.8f};
        QTest::newRow("IoU above threshold: weaker goes")
            << QList<Detection>{det(0, 0.8f, halfBox), det(0, 0.9f, box)} << 0.49f << QList<float>{0.9f};
        QTest::newRow("other classes never suppress")
            << QList<Detection>{det(0, 0.9f, box), det(1, 0.8f, box), det(2, 0.95f, box)} << 0.1f
            << QList<float>{0.95f, 0.9f, 0.8f};
        // B overlaps A and C too much, but A and C hardly overlap: once A removes B,
        // C stays.
        QTest::newRow("suppressed boxes suppress nothing")
            << QList<Detection>{det(0, 0.7f, QRectF(6, 0, 10, 10)), det(0, 0.8f, QRectF(3, 0, 10, 10)),
                                det(0, 0.9f, QRectF(0, 0, 10, 10))}
            << 0.5f << QList<float>{0.9f, 0.7f};
        QTest::newRow("empty") << QList<Detection>{} << 0.5f << QList<float>{};
    }

    void suppression()
    {
        QFETCH(QList<Detection>, input);
        QFETCH(float, iou);
        QFETCH(QList<float>, survivingScores);
        QList<float> scores;
        for (const Detection &d : nmsPerClass(input, iou))
            scores.append(d.score);
        QCOMPARE(scores, survivingScores);
    }

    // Suppression that looks only at the survivors near a box keeps exactly
    // the boxes, in exactly the order, of the plain algorithm: with boxes of
    // every size and shape, far apart and piled up, on the cell edges of its
    // grid, degenerate ones, and every kind of threshold.
    void suppressionMatchesThePlainAlgorithm_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("classes");
        QTest::addColumn<float>("iou");
        QTest::newRow("100,000 clustered, 2,000 classes") << "clustered" << 100000 << 2000 << 0.45f;
        for (const float iou : {0.0f, 0.1f, 0.45f, 0.9f, 1.0f})
            QTest::addRow("3,000 clustered, one class, IoU %g", double(iou)) << "clustered" << 3000 << 1 << iou;
        for (const float iou : {0.0f, 0.3f, 0.7f})
            QTest::addRow("20,000 wild, 4 classes, IoU %g", double(iou)) << "wild" << 20000 << 4 << iou;
        for (const float iou : {-0.1f, 0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()})
            QTest::addRow("3,000 degenerate, 3 classes, IoU %g", double(iou)) << "degenerate" << 3000 << 3 << iou;
    }

    void suppressionMatchesThePlainAlgorithm()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(int, classes);
        QFETCH(float, iou);
        const QList<Detection> boxes = hardBoxes(kind, count, classes, unsigned(count + classes));
        const std::vector<int> expected = plainSurvivors(boxes, iou);
        const std::vector<int> kept = nmsSurvivors(boxes, iou);
        QCOMPARE(kept.size(), expected.size());
        QVERIFY(kept == expected);
    }

    // 100,000 boxes of one class, half of them kept: pairs far enough apart
    // not to touch, each of a box and a weaker one shifted by a tenth of its
    // side (IoU 0.82), of sides from 2 to 30. The weaker box of each pair goes;
    // the others stay in score order. Each box is compared with a bounded
    // number of survivors (the plain algorithm compares the last ones with all
    // 50,000).
    void suppressionWorkGrowsWithTheBoxes()
    {
        constexpr int pairs = 50000;
        QList<Detection> boxes;
        std::vector<int> expected;
        std::mt19937 rng(11);
        for (int i = 0; i < pairs; ++i) {
            const double side = 2.0 + double(rng() % 29);
            const QRectF strong(double(i % 250) * 40.0, double(i / 250) * 40.0, side, side);
            const float score = 0.5f + float(rng() % 1000) / 2000.0f;
            expected.push_back(int(boxes.size()));
            boxes.append(det(0, score, strong));
            boxes.append(det(0, score * 0.9f, strong.translated(side / 10, 0)));
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int l, int r) { return boxes[l].score > boxes[r].score; });
        qint64 tests = 0;
        const std::vector<int> kept = nmsSurvivors(boxes, 0.45f, &tests);
        QVERIFY(kept == expected);
        QVERIFY2(tests <= 10 * qint64(boxes.size()), qPrintable(QString::number(tests)));
    }

    void equalScoresKeepInputOrder()
    {
        const QList<Detection> input{det(3, 0.5f, QRectF(0, 0, 1, 1)), det(1, 0.5f, QRectF(5, 5, 1, 1)),
                                     det(2, 0.5f, QRectF(9, 9, 1, 1))};
        const std::vector<int> kept = nmsSurvivors(input, 0.5f);
        QCOMPARE(kept, (std::vector<int>{0, 1, 2}));
    }

    // Picture 1280 x 720 letterboxed into 640 x 640: scale 0.5, 140 rows above.
    // Three classes, of which the engine knows two names.
    void decoding_data()
    {
        QTest::addColumn<QList<QList<float>>>("candidates");
        QTest::addColumn<float>("conf");
        QTest::addColumn<QList<Detection>>("expected");

        auto expect = [](int id, float score, QRectF box) {
            Detection d = det(id, score, box);
            d.className = QStringList{"cat", "dog", "cls_2"}.at(id);
            return d;
        };
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("mapped back through the letterbox")
            << QList<QList<float>>{{320, 320, 200, 100, 0.9f, 0.1f, 0}} << 0.25f
            << QList<Detection>{expect(0, 0.9f, QRectF(440, 260, 400, 200))};
        QTest::newRow("score equal to threshold passes, below does not")
            << QList<QList<float>>{{320, 320, 20, 20, 0.25f, 0, 0}, {320, 320, 20, 20, 0.2499f, 0, 0}} << 0.25f
            << QList<Detection>{expect(0, 0.25f, QRectF(620, 340, 40, 40))};
        QTest::newRow("class tie keeps the lower id")
            << QList<QList<float>>{{320, 320, 20, 20, 0.1f, 0.6f, 0.6f}} << 0.5f
            << QList<Detection>{expect(1, 0.6f, QRectF(620, 340, 40, 40))};
        QTest::newRow("no score above zero is class 0 at 0")
            << QList<QList<float>>{{320, 320, 20, 20, 0, -1, -0.5f}} << 0.0f
            << QList<Detection>{expect(0, 0.0f, QRectF(620, 340, 40, 40))};
        // A score that is not a finite number is nothing the model found: the
        // candidate is dropped whatever its other scores, at any threshold.
        for (const float conf : {0.0f, 0.25f}) {
            QTest::addRow("non-finite class scores at %g: dropped", double(conf))
                << QList<QList<float>>{{320, 320, 20, 20, inf, 0.9f, 0},
                                       {320, 320, 20, 20, 0.9f, 0, nan},
                                       {320, 320, 20, 20, 0.5f, -inf, 0},
                                       {100, 320, 20, 20, nan, nan, nan},
                                       {200, 320, 20, 20, 0.1f, 0.8f, 0.3f}}
                << conf << QList<Detection>{expect(1, 0.8f, QRectF(380, 340, 40, 40))};
        }
        QTest::newRow("class beyond the names") << QList<QList<float>>{{320, 320, 20, 20, 0.1f, 0.2f, 0.7f}} << 0.5f
                                                << QList<Detection>{expect(2, 0.7f, QRectF(620, 340, 40, 40))};
        QTest::newRow("clamped to the picture")
            << QList<QList<float>>{{20, 150, 100, 40, 0.5f, 0, 0}, {620, 460, 100, 100, 0.4f, 0, 0}} << 0.25f
            << QList<Detection>{expect(0, 0.5f, QRectF(0, 0, 140, 60)), expect(0, 0.4f, QRectF(1140, 540, 140, 180))};
        QTest::newRow("wholly in the border: dropped")
            << QList<QList<float>>{{320, 50, 40, 40, 0.9f, 0, 0}, {320, 620, 40, 40, 0.9f, 0, 0}} << 0.25f
            << QList<Detection>{};
        QTest::newRow("non-finite box values: dropped")
            << QList<QList<float>>{{nan, 320, 20, 20, 0.9f, 0, 0}, {320, 320, inf, 20, 0.9f, 0, 0}} << 0.25f
            << QList<Detection>{};
    }

    void decoding()
    {
        QFETCH(QList<QList<float>>, candidates);
        QFETCH(float, conf);
        QFETCH(QList<Detection>, expected);

        const std::vector<float> output = channelMajor(candidates);
        const LetterboxMapping mapping{0.5f, 0, 140, 1280, 720};
        const DecodedCandidates decoded =
            decodeCandidates(output, 7, candidates.size(), 3, mapping, conf, {"cat", "dog"});
        QCOMPARE(decoded.detections.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const Detection &d = decoded.detections[i];
            QCOMPARE(d.classId, expected[i].classId);
            QCOMPARE(d.className, expected[i].className);
            QCOMPARE(d.score, expected[i].score);
            QCOMPARE(d.box, expected[i].box);
        }
    }

    void decodingRefusesLayoutsThatDoNotFit()
    {
        const std::vector<float> output = channelMajor({{320, 320, 20, 20, 0.9f, 0}, {320, 320, 20, 20, 0.9f, 0}});
        const LetterboxMapping mapping{1.0f, 0, 0, 640, 640};
        QCOMPARE(decodeCandidates(output, 6, 2, 2, mapping, 0.25f, {}).detections.size(), 2);
        QVERIFY(decodeCandidates(output, 6, 3, 2, mapping, 0.25f, {}).detections.isEmpty()); // more columns than data
        QVERIFY(decodeCandidates(output, 6, 2, 3, mapping, 0.25f, {}).detections.isEmpty()); // class rows beyond nFeat
        QVERIFY(decodeCandidates({}, 6, 2, 2, mapping, 0.25f, {}).detections.isEmpty());
    }

    void maskCrop_data()
    {
        QTest::addColumn<QRectF>("letterboxBox");
        QTest::addColumn<QSize>("grid");  // prototype planes (cells) of a model
        QTest::addColumn<QSize>("input"); // its input, pixels
        QTest::addColumn<QRect>("cells"); // x0, y0 and x1 - x0, y1 - y0
        const QSize p640(160, 160), i640(640, 640);
        QTest::newRow("inside") << QRectF(140, 220, 280, 120) << p640 << i640 << QRect(35, 55, 70, 30);
        QTest::newRow("rounding") << QRectF(3.9, 3.9, 1.0, 1.0) << p640 << i640 << QRect(0, 0, 1, 1);
        QTest::newRow("negative start") << QRectF(-50, -3, 100, 10) << p640 << i640 << QRect(0, 0, 13, 2);
        QTest::newRow("beyond the mask") << QRectF(700, 1e30, 100, 1e30) << p640 << i640 << QRect(159, 159, 1, 1);
        QTest::newRow("not finite") << QRectF(qQNaN(), qQNaN(), qQNaN(), qQNaN()) << p640 << i640 << QRect(0, 0, 0, 0);
        QTest::newRow("exported at 320") << QRectF(300, 300, 100, 100) << QSize(80, 80) << QSize(320, 320)
                                         << QRect(75, 75, 5, 5);
        QTest::newRow("exported at 1280")
            << QRectF(1000, 40, 400, 40) << QSize(320, 320) << QSize(1280, 1280) << QRect(250, 10, 70, 10);
        QTest::newRow("non-square input")
            << QRectF(600, 360, 100, 100) << QSize(160, 96) << QSize(640, 384) << QRect(150, 90, 10, 6);
    }

    void maskCrop()
    {
        QFETCH(QRectF, letterboxBox);
        QFETCH(QSize, grid);
        QFETCH(QSize, input);
        QFETCH(QRect, cells);
        const PrototypeGrid planes = prototypeGridFor(grid.width(), grid.height(), input.width(), input.height());
        const MaskCrop crop = maskCropForBox(letterboxBox, planes);
        QCOMPARE(QRect(crop.x0, crop.y0, crop.x1 - crop.x0, crop.y1 - crop.y0), cells);
    }

    // Planes of 160 x 96 cells: the mask is read with the grid's own row length,
    // and an outline reaching into the border above the picture is clamped to it.
    void instanceOutlineOnANonSquareGrid()
    {
        const PrototypeGrid grid = prototypeGridFor(160, 96, 640, 384);
        QCOMPARE(grid.cellWidth, 4.0f);
        QCOMPARE(grid.cellHeight, 4.0f);
        std::vector<float> prototypes(grid.valueCount(), -10.0f);
        for (int r = 0; r < 12; ++r)
            for (int c = 140; c < 150; ++c)
                prototypes[size_t(r) * 160 + size_t(c)] = 10.0f; // plane 0
        std::array<float, maskCoefficientCount> coefficients{};
        coefficients[0] = 1.0f;
        // A 1280 x 600 picture in 640 x 384: scale 0.5, 42 rows of border above.
        const LetterboxMapping mapping{0.5f, 0, 42, 1280, 600};
        const QList<QPointF> outline =
            instanceOutline(prototypes, coefficients, QRectF(540, -20, 100, 80), mapping, grid);
        // Rows 0-11 centre at 2 ... 46 model pixels: (2 - 42) / 0.5 is clamped to 0.
        QCOMPARE(outline, (QList<QPointF>{{1120, 0}, {1120, 8}, {1200, 8}, {1200, 0}}));

        QVERIFY(instanceOutline(std::span<const float>(prototypes).first(grid.valueCount() - 1), coefficients,
                                QRectF(540, -20, 100, 80), mapping, grid)
                    .isEmpty());
    }
};

QM_TEST_MAIN(TestDetection)
#include "tst_detection.moc"
