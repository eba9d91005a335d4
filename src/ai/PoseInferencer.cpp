/*
 * Finds people or hands in a picture with an ONNX Runtime session of one of two model kinds.
 * loadModel drops any previous session, creates the new one, reads its picture size, and lets
 * classifyOutputs choose between a palm detector (3-D outputs whose last dimensions are 18 and 1)
 * and a YOLO-pose model (output 0 of 5 + 3K rows). width, height, ready and loadedPath change only
 * when a model is accepted. run checks readiness, runs the model, checks the outputs against what
 * loading found, decodes them and suppresses overlapping results; every failure leaves its reason
 * in error and gives an empty list.
 */
#include "ai/PoseInferencer.h"

#include "ai/FloatTensorView.h"
#include "ai/OrtRuntime.h"
#include "ai/PictureInference.h"
#include "ai/PoseDecoding.h"

#include <optional>
#include <string>
#include <vector>

namespace Quillmark {

namespace {

// Labels that keepEngineError and keepRunError attach to recorded errors.
constexpr char runOperation[] = "PoseInferencer::run";
constexpr char loadOperation[] = "PoseInferencer::loadModel";

// Rows before the keypoints, so nFeat = 5 + 3K; e.g. 56 for 17 keypoints.
constexpr int64_t yoloPoseFixedRows = 5;
constexpr int64_t palmRegressionWidth = 18;
constexpr int palmKeypointCount = 7;

// Why a run's outputs cannot be decoded, or nothing when they can.
using Refusal = std::optional<QString>;

// Output 0 of a YOLO-pose model checked against the keypoint count it was
// loaded with: a row-major [5 + 3K, n] block of floats.
Refusal checkYoloPoseOutput(const Ort::Value &value, int keypointCount, std::optional<FloatTensorView> &view)
{
    // view is an out parameter so that run can decode the very data checked here.
    QString why;
    view = FloatTensorView::from(value, &why);
    if (!view || !view->requireRank(3, &why))
        return why;
    const int64_t nFeat = yoloPoseFixedRows + 3 * int64_t(keypointCount);
    // For K = 17, dim(1) must be 56; a 57-row output from a model loaded for 17 keypoints is
    // refused.
    if (view->dim(1) != nFeat) {
        return QStringLiteral("output shape %1, expected [1,%2,candidates] for %3 keypoints")
            .arg(view->shapeText())
            .arg(nFeat)
            .arg(keypointCount);
    }
    // Checks the tensor against the {nFeat, candidates} block that decodePoseRows indexes.
    if (!view->requireElements({nFeat, view->dim(2)}, &why))
        return why;
    return std::nullopt;
}

// The palm detector's outputs: 18 regression values and one score per anchor.
Refusal checkPalmOutputs(const Ort::Value &regression, const Ort::Value &scores, int64_t anchors,
                         std::optional<FloatTensorView> &regressionView, std::optional<FloatTensorView> &scoreView)
{
    // The prefixes below tell which of the two outputs failed.
    QString why;
    regressionView = FloatTensorView::from(regression, &why);
    if (!regressionView || !regressionView->requireElements({anchors, palmRegressionWidth}, &why))
        return QStringLiteral("regression output: %1").arg(why);
    scoreView = FloatTensorView::from(scores, &why);
    if (!scoreView || !scoreView->requireElements({anchors, 1}, &why))
        return QStringLiteral("score output: %1").arg(why);
    return std::nullopt;
}

} // namespace

// Everything tied to one loaded session; drop() empties it between models.
struct PoseInferencer::Runtime {
    // Declared before the session, so the session is released first.
    OrtRuntime ort{"QuillmarkPose"};
    std::unique_ptr<Ort::Session> session;
    std::string inputName;
    std::string firstOutputName;  // YOLO-pose output, or the palm regression output
    std::string secondOutputName; // palm score output
    std::vector<QPointF> anchors; // palm detector only

    // inputName is left as is; loadModel sets it anew before it is used again.
    void drop()
    {
        session.reset();
        firstOutputName.clear();
        secondOutputName.clear();
        anchors.clear();
    }
};

PoseInferencer::PoseInferencer() : runtime(std::make_unique<Runtime>())
{
    registerPosePersonType();
}

PoseInferencer::~PoseInferencer() = default;

// Tells the kind of the model in runtime->session from its outputs and sets the
// output names (and the anchors of a palm detector). False, with the reason in
// `error`, for a model of neither kind.
bool PoseInferencer::classifyOutputs(int newWidth)
{
    // The palm detector is tried first. Among two or more outputs, a 3-D one with last dimension
    // 18 is the regression, and its middle dimension is the anchor count; one with last dimension
    // 1 is the scores. When several match, the last one wins.
    Ort::Session &session = *runtime->session;
    const std::vector<std::string> outputNames = sessionOutputNames(session);
    const size_t outputCount = outputNames.size();
    if (outputCount >= 2) {
        std::optional<size_t> regressionOutput;
        std::optional<size_t> scoreOutput;
        int64_t expectedAnchors = 0;
        for (size_t i = 0; i < outputCount; ++i) {
            const std::vector<int64_t> shape = sessionOutputShape(session, i);
            if (shape.size() != 3)
                continue;
            if (shape[2] == palmRegressionWidth) {
                regressionOutput = i;
                expectedAnchors = shape[1];
            } else if (shape[2] == 1) {
                scoreOutput = i;
            }
        }
        if (regressionOutput && scoreOutput) {
            runtime->firstOutputName = outputNames[*regressionOutput];
            runtime->secondOutputName = outputNames[*scoreOutput];
            runtime->anchors = palmAnchors(newWidth);
            // Width 192 generates 1656 anchors, so a regression output of any other length is
            // refused.
            if (int64_t(runtime->anchors.size()) != expectedAnchors) {
                error = QStringLiteral("MediaPipe model anchor mismatch — model expects %1, generated %2.")
                            .arg(expectedAnchors)
                            .arg(runtime->anchors.size());
                return false;
            }
            modelKind = PalmDetectorModel;
            keypoints = palmKeypointCount;
            return true;
        }
    }

    // Otherwise output 0 must be 3-D with shape[1] = 5 + 3K and K ≥ 1: 56 gives K = 17, while 7
    // and 55 are refused, as is an unknown size read as a negative.
    const std::vector<int64_t> shape = outputCount > 0 ? sessionOutputShape(session, 0) : std::vector<int64_t>{};
    const int64_t nFeat = shape.size() >= 3 ? shape[1] : -1;
    if (nFeat < yoloPoseFixedRows + 3 || (nFeat - yoloPoseFixedRows) % 3 != 0) {
        error = QStringLiteral("Not a supported pose model — nFeat=%1 (expected 5 + K×3 YOLO-pose, or a MediaPipe "
                               "palm detector with coords+scores outputs).")
                    .arg(nFeat);
        return false;
    }
    // One class, then the keypoints: a model that names several classes is of
    // another kind whose rows happen to fit (an 80-class segmentation model
    // reads as 37 keypoints).
    const qsizetype classCount = modelMetadataClassNames(session).size();
    // A model with no class names (count 0) passes.
    if (classCount > 1) {
        error = QStringLiteral("Not a supported pose model — the model names %1 classes; a pose model finds one (a "
                               "person or a hand).")
                    .arg(classCount);
        return false;
    }
    runtime->firstOutputName = outputNames.front();
    keypoints = int((nFeat - yoloPoseFixedRows) / 3);
    return true;
}

bool PoseInferencer::loadModel(const QString &path)
{
    // Reset before anything can fail, so a failed load always leaves no model ready and modelKind
    // at YoloPoseModel.
    ready = false;
    error.clear();
    modelKind = YoloPoseModel;
    // The previous model goes first, so two models never sit in memory at once.
    runtime->drop();
    try {
        runtime->session = runtime->ort.createSession(path);
        Ort::Session &session = *runtime->session;
        if (session.GetInputCount() == 0) {
            error = QStringLiteral("the model has no input");
            runtime->drop();
            return false;
        }
        // The new size stays local until the model is accepted, so a refused model leaves width
        // and height unchanged.
        int newWidth = width;
        int newHeight = height;
        error = readPictureInputSize(session, newWidth, newHeight);
        if (!error.isEmpty()) {
            runtime->drop();
            return false;
        }
        runtime->inputName = sessionInputNames(session).front();
        if (!classifyOutputs(newWidth)) {
            // drop also clears the output names and anchors that classifyOutputs may have set.
            modelKind = YoloPoseModel;
            runtime->drop();
            return false;
        }
        width = newWidth;
        height = newHeight;
        loadedPath = path;
        ready = true;
        return true;
    } catch (const std::exception &e) {
        runtime->drop();
        modelKind = YoloPoseModel;
        return keepEngineError(error, loadOperation, QString::fromUtf8(e.what()));
    }
}

QList<PosePerson> PoseInferencer::run(const QImage &image, float confThreshold, float iouThreshold,
                                      float keypointThreshold)
{
    // Needs both the ready flag and a live session; an empty reason means the run may go on.
    error = pictureRunRefusal(ready && runtime->session, image, QStringLiteral("no pose model is loaded"));
    if (!error.isEmpty())
        return {};
    try {
        // A YOLO-pose run asks for one output; a palm run asks for the regression then the scores,
        // the order in which checkPalmOutputs reads them.
        std::vector<std::string> outputNames{runtime->firstOutputName};
        if (modelKind == PalmDetectorModel)
            outputNames.push_back(runtime->secondOutputName);
        const PictureInference inference =
            inferOnPicture(*runtime->session, runtime->ort.startRun(), runtime->inputName, image, width,
                           height, outputNames);
        const std::vector<Ort::Value> &outputs = inference.outputs;
        const LetterboxMapping &mapping = inference.mapping;

        QList<PosePerson> persons;
        if (modelKind == PalmDetectorModel) {
            const int64_t anchorCount = int64_t(runtime->anchors.size());
            std::optional<FloatTensorView> regression;
            std::optional<FloatTensorView> scores;
            // Outputs are checked against what loadModel found, so the decoders get blocks of the
            // size they index.
            if (const Refusal why = checkPalmOutputs(outputs.at(0), outputs.at(1), anchorCount, regression, scores)) {
                keepEngineError(error, runOperation, *why);
                return {};
            }
            persons =
                decodePalms({regression->data(), regression->elementCount()}, {scores->data(), scores->elementCount()},
                            runtime->anchors, width, height, mapping, confThreshold);
        } else {
            std::optional<FloatTensorView> rows;
            if (const Refusal why = checkYoloPoseOutput(outputs.at(0), keypoints, rows)) {
                keepEngineError(error, runOperation, *why);
                return {};
            }
            // rows->dim(2) is the candidate count n, the column stride of the block.
            persons = decodePoseRows({rows->data(), rows->elementCount()}, keypoints, rows->dim(2), mapping,
                                     confThreshold, keypointThreshold);
        }
        // Both kinds pass through the same overlap suppression with iouThreshold.
        return suppressOverlaps(persons, iouThreshold);
    } catch (const std::exception &e) {
        // Runtime failures, including a missing output from .at(), are recorded by keepRunError.
        keepRunError(error, runOperation, runtime->ort, e);
        return {};
    }
}

// A moved-from inferencer is left without a runtime, which is why interrupt and resumeRuns check
// it.
PoseInferencer &PoseInferencer::operator=(PoseInferencer &&other) noexcept = default;

void PoseInferencer::interrupt()
{
    // Forwards to the runtime; it does nothing for an inferencer without one.
    if (runtime)
        runtime->ort.interrupt();
}

void PoseInferencer::resumeRuns()
{
    // Forwards to the runtime, like interrupt.
    if (runtime)
        runtime->ort.resume();
}

} // namespace Quillmark
