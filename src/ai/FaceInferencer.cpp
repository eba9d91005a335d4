/*
 * Loads a face model through ONNX Runtime and sorts its outputs into one of two layouts at load
 * time. At run time it runs the picture through the model and decodes faces from whichever layout
 * was found. loadModel stores the session, input and output names, input size, layout and landmark
 * flag. run relies on these, but rechecks each output's rank, size and element count, because
 * dimensions left dynamic at load are known only then. Both layouts fill one list of faces, which
 * suppressOverlaps then reduces.
 */
#include "ai/FaceInferencer.h"

#include "ai/FaceDecoding.h"
#include "ai/FloatTensorView.h"
#include "ai/OrtRuntime.h"
#include "ai/PictureInference.h"

#include <string>
#include <vector>

namespace Quillmark {

namespace {

// Prefixes for the errors kept and logged through keepEngineError and keepRunError.
constexpr char runOperation[] = "FaceInferencer::run";
constexpr char loadOperation[] = "FaceInferencer::loadModel";

// 5 values per box is box plus score, and 20 adds landmarks. Grid outputs with fewer than 80
// channels are skipped in run.
constexpr int64_t boxOnlyFeatures = 5;
constexpr int64_t landmarkFeatures = 20;
constexpr int64_t gridChannels = 80;

QString notAFaceModel(int64_t nFeat)
{
    return QStringLiteral("Not a face model — nFeat=%1, expected 5 or 20. Please select a yolov8?-face.onnx file.")
        .arg(nFeat);
}

} // namespace

struct FaceInferencer::Runtime {
    // Declared before the session, so the session is released first.
    OrtRuntime ort{"QuillmarkFace"};
    std::unique_ptr<Ort::Session> session;
    std::string inputName;
    std::vector<std::string> outputNames;
};

FaceInferencer::FaceInferencer() : runtime(std::make_unique<Runtime>())
{
    registerFaceDetectionType();
}

FaceInferencer::~FaceInferencer() = default;

// Sets the layout and the landmark flag from the outputs; false with the reason
// in `error` when the model is of another kind.
bool FaceInferencer::classifyOutputs(size_t outputCount, const std::vector<int64_t> &output0Shape)
{
    // Three outputs are taken as the multi-scale layout without inspecting their shapes; run
    // checks each one later.
    if (outputCount == 3) {
        outputLayout = 1;
        landmarks = true;
        return true;
    }
    if (outputCount != 1) {
        error = QStringLiteral("Beklenmeyen çıkış sayısı: %1. Desteklenen: 1 (post-processed) veya 3 (DFL "
                               "multi-scale).")
                    .arg(outputCount);
        return false;
    }
    if (output0Shape.size() < 3) {
        error = QStringLiteral("Bilinmeyen model çıkışı — beklenen [1,nFeat,nBox] formatı.");
        return false;
    }
    const int64_t nFeat = output0Shape[1];
    // A value <= 0 means the model leaves the dimension open.
    if (nFeat > 0 && nFeat != boxOnlyFeatures && nFeat != landmarkFeatures) {
        error = notAFaceModel(nFeat);
        return false;
    }
    // A dynamic feature count is accepted; the run checks the actual one.
    outputLayout = 0;
    // With an open count this stays false even if runs then get 20 rows. run decodes by the actual
    // count, not by this flag.
    landmarks = nFeat == landmarkFeatures;
    return true;
}

bool FaceInferencer::loadModel(const QString &path)
{
    // Cleared first, so every failing path below leaves the engine not ready.
    ready = false;
    error.clear();
    // The previous model goes first, so two models never sit in memory at once.
    runtime->session.reset();
    runtime->outputNames.clear();
    try {
        std::unique_ptr<Ort::Session> session = runtime->ort.createSession(path);
        const size_t outputCount = session->GetOutputCount();
        if (session->GetInputCount() == 0) {
            error = QStringLiteral("the model has no input");
            return false;
        }
        // With no outputs, the empty shape is never read: the count test in classifyOutputs
        // refuses the model first.
        if (!classifyOutputs(outputCount, outputCount > 0 ? sessionOutputShape(*session, 0) : std::vector<int64_t>{}))
            return false;

        // The size goes into locals, so a refused model leaves width and height as they were.
        int newWidth = width;
        int newHeight = height;
        error = readPictureInputSize(*session, newWidth, newHeight);
        if (!error.isEmpty())
            return false;

        // front() has an element because a model with no input was refused above.
        runtime->inputName = sessionInputNames(*session).front();
        runtime->outputNames = sessionOutputNames(*session);
        // Members are committed only after every check has passed.
        runtime->session = std::move(session);
        width = newWidth;
        height = newHeight;
        loadedPath = path;
        ready = true;
        return true;
    } catch (const std::exception &e) {
        // Drops anything partly set up, so a failed load never leaves a stale session behind.
        runtime->session.reset();
        runtime->outputNames.clear();
        return keepEngineError(error, loadOperation, QString::fromUtf8(e.what()));
    }
}

QList<FaceDetection> FaceInferencer::run(const QImage &image, float confThreshold, float iouThreshold)
{
    // An empty refusal clears the previous run's error.
    error = pictureRunRefusal(ready && runtime->session, image, QStringLiteral("no face model is loaded"));
    if (!error.isEmpty())
        return {};
    try {
        const PictureInference inference =
            inferOnPicture(*runtime->session, runtime->ort.startRun(), runtime->inputName, image, width,
                           height, runtime->outputNames);
        const std::vector<Ort::Value> &outputs = inference.outputs;
        const LetterboxMapping &mapping = inference.mapping;

        QList<FaceDetection> faces;
        QString why;
        if (outputLayout == 0) {
            const std::optional<FloatTensorView> out = FloatTensorView::from(outputs.at(0), &why);
            if (!out || !out->requireRank(3, &why)) {
                keepEngineError(error, runOperation, why);
                return {};
            }
            // Checked again here because load may have accepted an open feature count.
            const int64_t nFeat = out->dim(1);
            if (nFeat != boxOnlyFeatures && nFeat != landmarkFeatures) {
                keepEngineError(error, runOperation, notAFaceModel(nFeat));
                return {};
            }
            // Makes sure the buffer holds nFeat x boxes values before decodeFaceRows reads it.
            if (!out->requireElements({nFeat, out->dim(2)}, &why)) {
                keepEngineError(error, runOperation, why);
                return {};
            }
            faces = decodeFaceRows({out->data(), out->elementCount()}, nFeat, out->dim(2), mapping, confThreshold);
        } else {
            bool anyScale = false;
            for (const Ort::Value &value : outputs) {
                const std::optional<FloatTensorView> out = FloatTensorView::from(value, &why);
                if (!out) {
                    keepEngineError(error, runOperation, why);
                    return {};
                }
                // Outputs of another shape are no face scale of this head.
                if (out->rank() != 4 || out->dim(1) < gridChannels || out->dim(2) == 0 || out->dim(3) == 0)
                    continue;
                if (!out->requireElements({out->dim(1), out->dim(2), out->dim(3)}, &why)) {
                    keepEngineError(error, runOperation, why);
                    return {};
                }
                anyScale = true;
                // Model pixels per grid cell: a 640 input gives stride 8 on an 80 x 80 grid and
                // stride 32 on a 20 x 20 grid.
                const float strideX = float(width) / float(out->dim(3));
                const float strideY = float(height) / float(out->dim(2));
                decodeFaceGrid({out->data(), out->elementCount()}, out->dim(1), out->dim(2), out->dim(3), strideX,
                               strideY, mapping, confThreshold, faces);
            }
            if (!anyScale) {
                keepEngineError(error, runOperation,
                                QStringLiteral("no output has the multi-scale face layout [1,80,H,W]"));
                return {};
            }
        }
        // Faces from all scales are pooled first, so a face found on two scales keeps only its
        // better box when the two boxes overlap by more than iouThreshold.
        return suppressOverlaps(faces, iouThreshold);
    } catch (const std::exception &e) {
        keepRunError(error, runOperation, runtime->ort, e);
        return {};
    }
}

// A moved-from engine may hold a null runtime, which is why interrupt and resumeRuns test it.
FaceInferencer &FaceInferencer::operator=(FaceInferencer &&other) noexcept = default;

void FaceInferencer::interrupt()
{
    if (runtime)
        runtime->ort.interrupt();
}

void FaceInferencer::resumeRuns()
{
    if (runtime)
        runtime->ort.resume();
}

} // namespace Quillmark
