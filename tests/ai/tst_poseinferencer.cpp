/*
 * Tests PoseInferencer and the free decoding helpers against small generated ONNX models found
 * through model(). Most tests build an engine and call loadModel. They then check kind,
 * keypointCount, input size, lastError and the persons that run returns for generated pictures. A
 * refused or unusable model is checked by its exact error text or by a pattern, and the warnings
 * it logs are either expected with ignoreMessage or forbidden with failOnWarning. palmAnchors and
 * decodePoseRows are also tested on their own, with no engine.
 */
#include "ai/PoseDecoding.h"
#include "ai/PoseInferencer.h"

#include "FacePoseTestSupport.h"
#include "QmTest.h"

#include <QMetaType>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <limits>
#include <vector>

using namespace Quillmark;
using namespace FacePoseTest;

// Each slot that needs an engine makes its own local PoseInferencer, so no engine state carries
// from one test to the next.
class TestPoseInferencer : public QObject {
    Q_OBJECT

private slots:
    // Every later test loads one of these generated files, so a missing model stops the run here
    // rather than failing each test on its own.
    void initTestCase() { QVERIFY2(QFile::exists(model("pose_17.onnx")), "test models were not generated"); }

    void freshEngine()
    {
        PoseInferencer engine;
        QVERIFY(!engine.isReady());
        QCOMPARE(engine.keypointCount(), 17);
        QCOMPARE(engine.kind(), YoloPoseModel);
        // The three thresholds follow the order used throughout this file: person score,
        // suppression overlap, then keypoint score. With no model loaded, run returns nothing and
        // leaves a reason in lastError.
        QVERIFY(engine.run(picture(64, 64), 0.25f, 0.45f, 0.3f).isEmpty());
        QVERIFY(!engine.lastError().isEmpty());
        // The person list type must be registered under its qualified name so it can be looked up
        // by that name.
        QVERIFY(QMetaType::fromName("QList<Quillmark::PosePerson>").isValid());
    }

    void keypointCountFromTheOutput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("keypoints");
        QTest::newRow("17 keypoints") << model("pose_17.onnx") << 17;
        QTest::newRow("21 keypoints") << model("pose_21.onnx") << 21;
        // The count must come from the pose output; a second output that is not 18 columns wide
        // must not change it from 17.
        QTest::newRow("second output without 18 columns") << model("pose_two_outputs.onnx") << 17;
    }

    void keypointCountFromTheOutput()
    {
        QFETCH(QString, path);
        QFETCH(int, keypoints);
        PoseInferencer engine;
        QVERIFY2(engine.loadModel(path), qPrintable(engine.lastError()));
        QCOMPARE(engine.kind(), YoloPoseModel);
        QCOMPARE(engine.keypointCount(), keypoints);
    }

    void refusedModels_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // A YOLO-pose output has 5 + K×3 features, so 17 keypoints give 56 and 21 give 68. A count
        // of 7 leaves 2, which is not a multiple of 3, and 5 leaves no keypoints, so both are
        // refused. A rank-2 output has no feature axis and reports -1.
        const QString notPose = QStringLiteral("Not a supported pose model — nFeat=%1 (expected 5 + K×3 YOLO-pose, or "
                                               "a MediaPipe palm detector with coords+scores outputs).");
        QTest::newRow("nFeat 7") << model("pose_nfeat_7.onnx") << notPose.arg(7);
        QTest::newRow("nFeat 5") << model("pose_nfeat_5.onnx") << notPose.arg(5);
        QTest::newRow("rank 2") << model("pose_rank2.onnx") << notPose.arg(-1);
        QTest::newRow("80-class segmentation model")
            << model("seg_as_pose.onnx")
            << "Not a supported pose model — the model names 80 classes; a pose model finds one (a person or a hand).";
        // A 192-pixel palm input generates 1656 anchors (see palmAnchorScheme), so a model
        // expecting 2016 is refused.
        QTest::newRow("2016 anchors") << model("palm_2016.onnx")
                                      << "MediaPipe model anchor mismatch — model expects 2016, generated 1656.";
    }

    // A refused model leaves the engine not ready, whatever was loaded before;
    // the keypoint count still describes the last model that loaded.
    void refusedModels()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        PoseInferencer engine;
        QVERIFY(engine.loadModel(model("pose_21.onnx")));
        // Any warning from here on fails the test: a refused model reports only through lastError.
        QTest::failOnWarning(QRegularExpression(".*"));
        QVERIFY(!engine.loadModel(path));
        QVERIFY(!engine.isReady());
        QCOMPARE(engine.lastError(), message);
        QCOMPARE(engine.kind(), YoloPoseModel);
        QCOMPARE(engine.keypointCount(), 21);
        QVERIFY(engine.run(picture(64, 64), 0.25f, 0.45f, 0.3f).isEmpty());
    }

    void unreadableFilesFailToLoad()
    {
        QTemporaryDir dir;
        PoseInferencer engine;
        // A file that cannot be opened does log a warning, prefixed with the method name; it is
        // expected here so that it does not fail the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PoseInferencer::loadModel: .+"));
        QVERIFY(!engine.loadModel(dir.filePath("missing.onnx")));
        QVERIFY(!engine.lastError().isEmpty());
    }

    // A 17-keypoint output through the letterbox of a 1280 x 720 picture (scale
    // 0.5, 140 rows of border above); the first person's keypoint scores sit on
    // the visibility thresholds of a keypoint threshold of 0.3.
    void yoloPosePersons()
    {
        PoseInferencer engine;
        QVERIFY(engine.loadModel(model("pose_17.onnx")));
        // At scale 0.5 the 1280 x 720 picture becomes 640 x 360 in a 640-high input, leaving (640
        // - 360) / 2 = 140 rows of border above. Model coordinates therefore map back as (x / 0.5,
        // (y - 140) / 0.5).
        const QList<PosePerson> found = engine.run(picture(1280, 720), 0.25f, 0.45f, 0.3f);
        QVERIFY2(engine.lastError().isEmpty(), qPrintable(engine.lastError()));
        // The second person overlaps the first and is suppressed; the third
        // scores 0.2, below the threshold.
        QCOMPARE(found.size(), 1);
        const PosePerson &person = found[0];
        QCOMPARE(person.score, 0.9f);
        // The model's box is (220, 170, 200, 300). Mapped back, it becomes (440, (170 - 140) × 2,
        // 400, 600).
        QVERIFY2(near(person.box, QRectF(440, 60, 400, 600)), qPrintable(describe(person.box)));
        QCOMPARE(person.keypoints.size(), 17);
        for (int k = 0; k < 16; ++k) {
            // Keypoint k sits at model (250 + 5k, 200 + 10k). For k = 0 that is (250, 200), which
            // maps to picture (500, 120).
            QCOMPARE(person.keypoints[k].x, float(250 + 5 * k) * 2.0f);
            QCOMPARE(person.keypoints[k].y, float(200 + 10 * k - 140) * 2.0f);
        }
        QCOMPARE(person.keypoints[16].x, 1280.0f); // beyond the right edge: clamped
        QCOMPARE(person.keypoints[0].score, 0.3f);

        // The visibility codes are 0 for unlabelled, 1 for occluded and 2 for visible. They come
        // from comparing each keypoint score with the 0.3 keypoint threshold.
        QList<int> visibility;
        for (const PoseKeypoint &keypoint : person.keypoints)
            visibility.append(keypoint.visibility);
        // At the threshold: occluded; at the threshold + 0.4: visible; just below
        // the threshold: unlabelled.
        QCOMPARE(visibility.mid(0, 5), (QList<int>{1, 2, 0, 2, 1}));

        // The conversion copies box, score, points and visibilities into a Keypoint annotation
        // under the given class name.
        const Annotation annotation = posePersonToAnnotation(person, QStringLiteral("person"));
        QCOMPARE(annotation.kind, int(Keypoint));
        QCOMPARE(annotation.className, QStringLiteral("person"));
        QCOMPARE(annotation.bbox, person.box);
        QCOMPARE(annotation.confidence, 0.9f);
        QCOMPARE(annotation.points.size(), 17);
        QCOMPARE(annotation.points[3], QPointF(person.keypoints[3].x, person.keypoints[3].y));
        QCOMPARE(annotation.keypointVis, visibility);

        // A stricter suppression keeps the overlapping person too.
        QCOMPARE(engine.run(picture(1280, 720), 0.25f, 0.99f, 0.3f).size(), 2);
    }

    // The probe's person score and keypoint score are tensor values at
    // (channel, row, column) (0, 1, 1) and (2, 5, 3) of an 8 x 6 input: the
    // top-left red of a 16 x 8 picture and the grey of the bottom border row.
    void modelSeesPlanarRgbThroughTheLetterbox()
    {
        PoseInferencer engine;
        QVERIFY(engine.loadModel(model("pose_probe.onnx")));
        QCOMPARE(engine.keypointCount(), 1);
        // At scale 0.5 the 16 x 8 picture fills 8 x 4 of the 8 x 6 input, leaving one grey row
        // above and one below. Row 5 is therefore border, and (row 1, column 1) is the picture's
        // top-left quadrant.
        QCOMPARE(engine.inputWidth(), 8);
        QCOMPARE(engine.inputHeight(), 6);
        // A person threshold of 0 with a suppression of 1.0 keeps both probe candidates.
        const QList<PosePerson> found = engine.run(quadrantPicture(), 0.0f, 1.0f, 0.3f);
        QCOMPARE(found.size(), 2);
        // Half of one 8-bit step, so only the byte-to-float conversion is tolerated.
        const float tolerance = 0.5f / 255.0f;
        QVERIFY(near(found[0].score, quadrantColours[0].red() / 255.0, tolerance));
        QVERIFY(near(found[0].keypoints[0].score, 114 / 255.0, tolerance));
        QVERIFY(near(found[1].score, quadrantColours[3].green() / 255.0, tolerance));
        QVERIFY(near(found[1].keypoints[0].score, quadrantColours[0].red() / 255.0, tolerance));
        QCOMPARE(found[0].box, QRectF(4, 2, 8, 4));
        QCOMPARE(QPointF(found[0].keypoints[0].x, found[0].keypoints[0].y), QPointF(10, 4));
    }

    void palmAnchorScheme()
    {
        // For a 192 input, stride 8 gives 24² × 2 = 1152 anchors, stride 16 gives 12² × 2 = 288,
        // and stride 32 gives 6² × 6 = 216, for 1656 in total.
        const std::vector<QPointF> anchors = palmAnchors(192);
        QCOMPARE(anchors.size(), size_t(1656));
        // Stride 8: a 24 x 24 grid, two anchors a cell, rows outer.
        QCOMPARE(anchors[0], QPointF(0.5f / 24, 0.5f / 24));
        QCOMPARE(anchors[1], anchors[0]);
        QCOMPARE(anchors[2], QPointF(1.5f / 24, 0.5f / 24));
        // Index 48 follows 24 cells × 2 anchors, so it is the first anchor of the second grid row.
        QCOMPARE(anchors[48], QPointF(0.5f / 24, 1.5f / 24));
        // Stride 32: a 6 x 6 grid of six anchors a cell, after 1152 + 288.
        QCOMPARE(anchors[1440], QPointF(0.5f / 6, 0.5f / 6));
        QCOMPARE(anchors[1655], QPointF(5.5f / 6, 5.5f / 6));
        // At 256 the same scheme gives 32² × 2 + 16² × 2 + 8² × 6 = 2048 + 512 + 384 = 2944.
        QCOMPARE(palmAnchors(256).size(), size_t(2944));
    }

    // The palm detector against the decoding worked out by
    // make_facepose_models.py, for a wide and a tall picture.
    void palmDetectorMatchesTheReference()
    {
        PoseInferencer engine;
        QVERIFY(engine.loadModel(model("palm_192.onnx")));
        QCOMPARE(engine.kind(), PalmDetectorModel);
        QCOMPARE(engine.keypointCount(), 7);
        QCOMPARE(engine.inputWidth(), 192);

        // The reference holds the score threshold, plus each picture's size and expected hands in
        // order.
        const QJsonObject reference = FacePoseTest::reference("palm");
        const float conf = float(reference.value("conf").toDouble());
        const QJsonArray pictures = reference.value("pictures").toArray();
        QCOMPARE(pictures.size(), 2);
        for (const QJsonValue &entry : pictures) {
            const QJsonObject pictureRef = entry.toObject();
            const QJsonArray expected = pictureRef.value("hands").toArray();
            QCOMPARE(expected.size(), 3);
            const QImage image = picture(pictureRef.value("width").toInt(), pictureRef.value("height").toInt());
            // A suppression of 1.0 is passed so that the hand count can match the reference's
            // three.
            const QList<PosePerson> found = engine.run(image, conf, 1.0f, 0.3f);
            QVERIFY2(engine.lastError().isEmpty(), qPrintable(engine.lastError()));
            QCOMPARE(found.size(), expected.size());
            for (qsizetype i = 0; i < found.size(); ++i) {
                const QJsonObject hand = expected.at(i).toObject();
                QVERIFY(near(found[i].score, hand.value("score").toDouble(), 1e-6));
                QVERIFY2(near(found[i].box, rectOf(hand.value("box")), 0.01), qPrintable(describe(found[i].box)));
                const QJsonArray points = hand.value("keypoints").toArray();
                QCOMPARE(found[i].keypoints.size(), 7);
                for (int k = 0; k < 7; ++k) {
                    const PoseKeypoint &keypoint = found[i].keypoints[k];
                    QVERIFY(near(keypoint.x, points.at(k).toArray().at(0).toDouble(), 0.01));
                    QVERIFY(near(keypoint.y, points.at(k).toArray().at(1).toDouble(), 0.01));
                    // Every palm keypoint is marked visible and carries its hand's score.
                    QCOMPARE(keypoint.visibility, 2);
                    QCOMPARE(keypoint.score, found[i].score);
                }
            }
            // The logit of 1000 counts as 50: a score just under 1.
            QCOMPARE(found[0].score, 1.0f / (1.0f + std::exp(-50.0f)));
        }
    }

    // A person score that is not a finite number is no person, at any
    // threshold; a keypoint score that is not finite is an unlabelled keypoint
    // scoring 0. Two keypoints, boxes of 20 x 20 model pixels at scale 1.
    void nonFiniteScores_data()
    {
        QTest::addColumn<float>("score");
        QTest::addColumn<float>("conf");
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (const float conf : {0.0f, 0.25f}) {
            QTest::addRow("+inf at %g", double(conf)) << inf << conf;
            QTest::addRow("-inf at %g", double(conf)) << -inf << conf;
            QTest::addRow("NaN at %g", double(conf)) << nan << conf;
        }
    }

    void nonFiniteScores()
    {
        QFETCH(float, score);
        QFETCH(float, conf);
        // Each candidate is centre x, centre y, width, height and person score, then x, y and
        // score for each of the two keypoints: 5 + 2 × 3 = 11 values.
        const float candidates[3][11] = {{50, 50, 20, 20, score, 45, 45, 0.9f, 55, 55, 0.9f},
                                         {150, 50, 20, 20, 0.8f, 145, 45, score, 155, 55, 0.9f},
                                         {250, 50, 20, 20, score, 245, 45, 0.9f, 255, 55, 0.9f}};
        // The candidates are stored feature-major, as in the model output: feature r of candidate
        // j sits at r × 3 + j.
        std::vector<float> rows(size_t(11) * 3);
        for (int j = 0; j < 3; ++j)
            for (int r = 0; r < 11; ++r)
                rows[size_t(r * 3 + j)] = candidates[j][r];
        // The mapping uses scale 1 with no border, so the centre (150, 50) and size 20 give the
        // box (140, 40, 20, 20) unchanged.
        const LetterboxMapping mapping{1.0f, 0, 0, 640, 640};
        const QList<PosePerson> persons = decodePoseRows(rows, 2, 3, mapping, conf, 0.3f);
        // Candidates 0 and 2 carry the non-finite person score and are dropped even at threshold
        // 0. Candidate 1 survives, and its non-finite keypoint 0 becomes score 0, unlabelled.
        QCOMPARE(persons.size(), 1);
        QCOMPARE(persons[0].score, 0.8f);
        QCOMPARE(persons[0].box, QRectF(140, 40, 20, 20));
        QCOMPARE(persons[0].keypoints[0].score, 0.0f);
        QCOMPARE(persons[0].keypoints[0].visibility, 0);
        QCOMPARE(persons[0].keypoints[1].visibility, 2);
    }

    void unusableOutputs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fp16") << model("bad_pose_fp16.onnx") << "float16";
        // Each reason is a regular expression, so brackets are escaped; 56 is 5 + 17 × 3.
        QTest::newRow("other feature count") << model("bad_pose_features.onnx") << "expected \\[1,56,candidates\\]";
        QTest::newRow("short") << model("bad_pose_short.onnx") << "fewer than its layout needs";
        QTest::newRow("palm regression short")
            << model("bad_palm_short_regression.onnx") << "regression output: .*fewer";
        QTest::newRow("palm scores short") << model("bad_palm_short_scores.onnx") << "score output: .*fewer";
        QTest::newRow("palm scores fp16") << model("bad_palm_fp16.onnx") << "score output: .*float16";
    }

    void unusableOutputs()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        PoseInferencer engine;
        // These models load; their outputs are found unusable only when run.
        QVERIFY2(engine.loadModel(path), qPrintable(engine.lastError()));
        // The run warning begins with the method name and contains the reason.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PoseInferencer::run: .*" + reason));
        QVERIFY(engine.run(picture(640, 480), 0.0f, 0.5f, 0.3f).isEmpty());
        QVERIFY2(QRegularExpression(reason).match(engine.lastError()).hasMatch(), qPrintable(engine.lastError()));

        // A run that succeeds with no person above 0.99 must still clear the previous run's error.
        QVERIFY(engine.loadModel(model("pose_17.onnx")));
        QVERIFY(engine.run(picture(64, 64), 0.99f, 0.45f, 0.3f).isEmpty());
        QVERIFY(engine.lastError().isEmpty());
    }
};

QM_TEST_MAIN(TestPoseInferencer)
#include "tst_poseinferencer.moc"
