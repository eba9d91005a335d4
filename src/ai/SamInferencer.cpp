/*
 * Turns a picture and clicked points into an object outline with a SAM-family ONNX model.
 * loadEncoder sorts a model file into a kind by its inputs and outputs, encodeImage prepares the
 * picture once per image (keeping the tensor for a single-file model, or running a separate
 * encoder and keeping its outputs), and decode or decodeMask then runs the single-file model on
 * the kept tensor plus the points. runDecoder is the shared step both decode paths go through, and
 * DecodedMasks keeps the runtime's output tensors alive while the chosen mask is read. The flags
 * isEncoderLoaded, isDecoderReady and isImageEncoded gate each step, so calls must come in the
 * order load, encode, decode.
 */
#include "ai/SamInferencer.h"

#include "ai/FloatTensorView.h"
#include "ai/ImagePreprocessing.h"
#include "ai/OrtRuntime.h"
#include "ai/OutlineTracing.h"

#include <QStringList>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace Quillmark {

namespace {

// Fixed tensor sizes as value counts; for example, the embedding holds 256 x 64 x 64 = 1,048,576
// floats, and a copy is cut to exactly that many.
constexpr int samSide = 1024;
constexpr size_t samPlane = size_t(samSide) * samSide;
constexpr size_t embeddingValues = size_t(256) * 64 * 64;
constexpr size_t highResFeats0Values = size_t(32) * 256 * 256;
constexpr size_t highResFeats1Values = size_t(64) * 128 * 128;
constexpr size_t maskInputValues = size_t(256) * 256;

// ImageNet statistics on the byte scale, R, G, B.
constexpr float pixelMean[3] = {123.675f, 116.28f, 103.53f};
constexpr float pixelStd[3] = {58.395f, 57.12f, 57.375f};

// Built once on first use: every byte value of each channel is mapped to its normalised float, so
// preparing a picture needs a table read per pixel channel instead of a division. For example, a
// red byte of 255 becomes (255 - 123.675) / 58.395, about 2.249.
const ChannelLookup &normalisation()
{
    static const ChannelLookup table = [] {
        ChannelLookup t;
        for (int c = 0; c < 3; ++c) {
            for (int b = 0; b < 256; ++b)
                t[size_t(c)][size_t(b)] = (float(b) - pixelMean[c]) / pixelStd[c];
        }
        return t;
    }();
    return table;
}

// Used only in the load log after a successful load, so None never reaches it; the default branch
// covers Sam1.
const char *kindWord(SamModelKind kind)
{
    switch (kind) {
    case SamModelKind::Combined: return "Combined";
    case SamModelKind::Sam2: return "SAM2";
    default: return "SAM1";
    }
}

// The inputs a single-file model may take; the program feeds each of them.
const QStringList &combinedInputNames()
{
    static const QStringList names{"image", "point_coords", "point_labels", "mask_input",
                                   "has_mask_input", "orig_im_size"};
    return names;
}

// Why a model with five or more inputs cannot decode on its own; empty when it
// can: it must take the image itself, and nothing the program cannot feed.
QString combinedModelProblem(Ort::Session &session, const std::vector<std::string> &inputs)
{
    const auto has = [&](const char *name) { return std::find(inputs.begin(), inputs.end(), name) != inputs.end(); };
    if (!has("image") || has("image_embeddings")) {
        return QStringLiteral("the model is a prompt decoder without an image input (%1); choose a "
                              "single-file SAM model such as segmentation_mobile_sam.onnx")
            .arg(joinedNames(inputs));
    }
    for (const std::string &name : inputs) {
        if (!combinedInputNames().contains(QString::fromStdString(name)))
            return QStringLiteral("the model needs an input '%1' that a point-prompt model does not take")
                .arg(QString::fromStdString(name));
    }
    const size_t imageIndex = size_t(std::find(inputs.begin(), inputs.end(), "image") - inputs.begin());
    const Ort::TypeInfo type = session.GetInputTypeInfo(imageIndex);
    if (type.GetONNXType() != ONNX_TYPE_TENSOR)
        return QStringLiteral("the model's image input is not a tensor");
    const auto info = type.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        return QStringLiteral("the model's image input holds %1 values, expected float")
            .arg(FloatTensorView::elementTypeName(info.GetElementType()));
    }
    const std::vector<int64_t> shape = info.GetShape();
    const std::array<int64_t, 4> expected{1, 3, samSide, samSide};
    bool fits = shape.size() == expected.size();
    for (size_t i = 0; fits && i < shape.size(); ++i)
        fits = shape[i] <= 0 || shape[i] == expected[i];
    if (!fits) {
        QStringList dims;
        for (int64_t d : shape)
            dims << QString::number(d);
        return QStringLiteral("the model's image input is [%1], expected [1,3,1024,1024]").arg(dims.join(','));
    }
    return {};
}

// Copies the first `count` values of an encoder output; false, with the reason,
// when the output is not float or holds fewer values.
bool copyOutput(const Ort::Value &value, size_t count, std::vector<float> &target, QString *reason)
{
    const std::optional<FloatTensorView> view = FloatTensorView::from(value, reason);
    if (!view)
        return false;
    if (view->elementCount() < count) {
        *reason = QStringLiteral("output shape %1 holds %2 values, expected %3")
                      .arg(view->shapeText()).arg(view->elementCount()).arg(count);
        return false;
    }
    target.assign(view->data(), view->data() + count);
    return true;
}

// Maps a dimension outside 0..INT_MAX to -1, so the callers' "less than 1" checks reject it
// instead of truncating.
int checkedInt(int64_t value)
{
    return value < 0 || value > INT_MAX ? -1 : int(value);
}

// Whether an outline in picture pixels encloses any of the picture. A mask that
// lies only in the padding of the model's square is clamped onto the picture's
// edge, a flat outline with nothing inside: that is no mask.
bool coversPicture(const QList<QPointF> &outline)
{
    // An outline clamped onto an edge encloses no area, so any threshold above zero rejects it;
    // 0.5 also drops slivers thinner than half a pixel.
    constexpr double smallestArea = 0.5; // square pixels
    return enclosedArea(outline) >= smallestArea;
}

} // namespace

// A null image gives an empty tensor, size 0 x 0 and scale 1. For a 2000 x 1000 picture the scale
// is 1024 / 2000 = 0.512, giving 1024 x 512; the rounding is clamped to 1..1024 so a very thin
// picture keeps at least one pixel.
SamPreparedImage prepareSamImage(const QImage &image)
{
    SamPreparedImage prepared;
    if (image.isNull())
        return prepared;
    const int w = image.width();
    const int h = image.height();
    prepared.scale = float(samSide) / float(std::max(w, h));
    prepared.width = std::clamp(int(float(w) * prepared.scale + 0.5f), 1, samSide);
    prepared.height = std::clamp(int(float(h) * prepared.scale + 0.5f), 1, samSide);
    const QImage scaled = smoothScaledRgb888(image, prepared.width, prepared.height);
    // The buffer is zeroed to its full 3 x 1024 x 1024 size before the scaled picture is written
    // into its top-left corner.
    prepared.tensor.assign(3 * samPlane, 0.0f);
    writePlanarTensor(scaled, normalisation(), prepared.tensor, samSide, samSide);
    return prepared;
}

// The input is width x height logits row by row; a null pointer or a non-positive size gives an
// empty outline.
QList<QPointF> samLogitsToPolygon(const float *logits, int width, int height)
{
    if (!logits || width <= 0 || height <= 0)
        return {};
    std::vector<MaskRun> runs;
    for (int r = 0; r < height; ++r) {
        const float *row = logits + size_t(r) * size_t(width);
        // Runs are half-open: positive logits at columns 5 to 9 of row 3 become MaskRun{3, 5, 10}.
        // A NaN fails the "> 0" test and ends a run.
        for (int c = 0; c < width;) {
            if (!(row[c] > 0.0f)) {
                ++c;
                continue;
            }
            const int begin = c;
            while (c < width && row[c] > 0.0f)
                ++c;
            runs.push_back(MaskRun{r, begin, c});
        }
    }
    // The object is the mask's largest region: specks elsewhere in the mask
    // would pull its rows' ends out to them.
    const std::vector<MaskRun> spans = rowSpans(largestRegion(runs));
    if (spans.empty())
        return {};
    QList<QPointF> lefts;
    QList<QPointF> rights;
    lefts.reserve(qsizetype(spans.size()));
    rights.reserve(qsizetype(spans.size()));
    // Each row's span contributes one left and one right point at the row's middle; with rows 0
    // [2,6) and 1 [1,7) the lefts are (2,0.5),(1,1.5) and the rights (6,0.5),(7,1.5).
    for (const MaskRun &span : spans) {
        const double y = span.row + 0.5;
        lefts.append(QPointF(span.begin, y));
        rights.append(QPointF(span.end, y));
    }
    QList<QPointF> outline = std::move(lefts);
    outline.reserve(outline.size() + rights.size());
    // The rights are appended bottom to top, so the example closes as
    // (2,0.5),(1,1.5),(7,1.5),(6,0.5), one ring without crossing.
    for (auto it = rights.crbegin(); it != rights.crend(); ++it)
        outline.append(*it);
    return simplifyPolygon(outline, 1.5);
}

// Holds everything tied to the open model. The name lists are copied once at load so the const
// char pointers passed to Run stay valid for the life of the session.
struct SamInferencer::Runtime {
    // Declared before the session, so the session is released first.
    OrtRuntime ort{"QuillmarkSAM"};
    std::unique_ptr<Ort::Session> session;
    // The one input a separate encoder is fed the picture through.
    std::string firstInputName;
    std::vector<std::string> outputNames;
    std::vector<std::string> inputNames;         // single-file models only
    std::vector<std::string> decoderOutputNames; // single-file models only

    std::vector<float> imageEmbeddings; // SAM1 encoder
    std::vector<float> imageEmbed;      // SAM2 encoder, outputs 0 to 2
    std::vector<float> highResFeats0;
    std::vector<float> highResFeats1;
    // Kept from encodeImage until the next decode, since a single-file model needs the picture in
    // every decode run.
    std::vector<float> preparedImage;   // single-file models
};

// The outputs of one decoder run, and where in them the chosen mask lies.
struct SamInferencer::DecodedMasks {
    // Owns the runtime's output tensors; chosen points into the first of them, so it is only valid
    // while this struct lives.
    std::vector<Ort::Value> outputs;
    const float *chosen = nullptr;
    int width = 0;
    int height = 0;
    int index = 0;
};

SamInferencer::SamInferencer()
    : runtime(std::make_unique<Runtime>())
{
}

SamInferencer::~SamInferencer() = default;

// Records the message through keepEngineError; callers return its result as their own failure
// result.
bool SamInferencer::fail(const char *operation, const QString &message)
{
    return keepEngineError(error, operation, message);
}

bool SamInferencer::loadEncoder(const QString &path)
{
    static const char operation[] = "SAM loadEncoder";
    // Every state flag is cleared first, so a refused or failed load leaves the engine unloaded
    // whatever was open before.
    modelKind = SamModelKind::None;
    isEncoderLoaded = false;
    isDecoderReady = false;
    isImageEncoded = false;
    error.clear();
    try {
        // The previous model goes first, so two models never sit in memory at once.
        runtime->session.reset();
        runtime->preparedImage = {};
        std::unique_ptr<Ort::Session> session = runtime->ort.createSession(path);
        const std::vector<std::string> inputs = sessionInputNames(*session);
        const std::vector<std::string> outputs = sessionOutputNames(*session);
        if (inputs.empty() || outputs.empty())
            return fail(operation, QStringLiteral("the model has no inputs or no outputs"));

        // Fewer than three outputs is read as the first generation, three or more as the second;
        // five or more inputs override both. A model with six inputs named image, point_coords,
        // point_labels, mask_input, has_mask_input and orig_im_size becomes Combined.
        SamModelKind kind = outputs.size() < 3 ? SamModelKind::Sam1 : SamModelKind::Sam2;
        if (inputs.size() >= 5) {
            const QString problem = combinedModelProblem(*session, inputs);
            if (!problem.isEmpty())
                return fail(operation, problem);
            kind = SamModelKind::Combined;
        }

        // The new session is stored only after every check passed; on a refusal runtime->session
        // stays empty from the reset above.
        runtime->session = std::move(session);
        runtime->firstInputName = inputs.front();
        runtime->outputNames = outputs;
        runtime->inputNames.clear();
        runtime->decoderOutputNames.clear();
        if (kind == SamModelKind::Combined) {
            runtime->inputNames = inputs;
            runtime->decoderOutputNames = outputs;
            // Only a single-file model can decode, so only it gets the input and decoder output
            // names runDecoder needs.
            isDecoderReady = true;
        }
        modelKind = kind;
        isEncoderLoaded = true;
        qDebug("SAM loadEncoder: %s (%s, %d inputs, %d outputs)", path.toLocal8Bit().constData(),
               kindWord(kind), int(inputs.size()), int(outputs.size()));
        return true;
    } catch (const std::exception &e) {
        // The session is dropped so a half-finished load leaves no model open.
        runtime->session.reset();
        return fail(operation, QString::fromUtf8(e.what()));
    }
}

bool SamInferencer::encodeImage(const QImage &image)
{
    static const char operation[] = "SAM encodeImage";
    error.clear();
    if (!isEncoderLoaded) {
        error = QStringLiteral("Encoder not loaded");
        return false;
    }
    // The encoding of an earlier picture is no longer the current one, whether
    // or not this one succeeds.
    isImageEncoded = false;
    if (image.isNull()) {
        error = QStringLiteral("No image to encode");
        return false;
    }
    try {
        // For a single-file model the tensor itself is the encoding; separate encoders are run now
        // and only their outputs are kept.
        SamPreparedImage prepared = prepareSamImage(image);
        if (modelKind == SamModelKind::Combined)
            runtime->preparedImage = std::move(prepared.tensor);
        else if (!storeEncoderOutputs(prepared.tensor))
            return false;
        // The picture's size and scale are recorded only on success, because decode uses them to
        // map points and masks between the picture and the 1024 frame.
        originalWidth = image.width();
        originalHeight = image.height();
        imageScale = prepared.scale;
        isImageEncoded = true;
        return true;
    } catch (const std::exception &e) {
        return fail(operation, QString::fromUtf8(e.what()));
    }
}

bool SamInferencer::storeEncoderOutputs(std::vector<float> &tensor)
{
    static const char operation[] = "SAM encodeImage";
    // Separate encoders are fed the same padded 3 x 1024 x 1024 tensor a single-file model gets.
    const std::array<int64_t, 4> shape{1, 3, samSide, samSide};
    Ort::Value input = OrtRuntime::wrapFloatTensor(tensor, shape);
    const char *inputName = runtime->firstInputName.c_str();
    const std::vector<const char *> outputNames = namePointers(runtime->outputNames);
    std::vector<Ort::Value> outputs = runtime->session->Run(Ort::RunOptions{nullptr}, &inputName, &input, 1,
                                                            outputNames.data(), outputNames.size());
    QString why;
    if (modelKind == SamModelKind::Sam2) {
        // Outputs go into temporaries first, so the kept buffers change only when all three copies
        // succeeded. A Run that throws reaches the catch in encodeImage.
        std::vector<float> embed, feats0, feats1;
        if (outputs.size() < 3 || !copyOutput(outputs[0], embeddingValues, embed, &why)
            || !copyOutput(outputs[1], highResFeats0Values, feats0, &why)
            || !copyOutput(outputs[2], highResFeats1Values, feats1, &why)) {
            return fail(operation, QStringLiteral("encoder output: %1").arg(why));
        }
        runtime->imageEmbed = std::move(embed);
        runtime->highResFeats0 = std::move(feats0);
        runtime->highResFeats1 = std::move(feats1);
        return true;
    }
    std::vector<float> embeddings;
    if (outputs.empty() || !copyOutput(outputs[0], embeddingValues, embeddings, &why))
        return fail(operation, QStringLiteral("encoder output: %1").arg(why));
    runtime->imageEmbeddings = std::move(embeddings);
    return true;
}

// Decoding needs a single-file model, an encoded picture and at least one point of either kind.
bool SamInferencer::runDecoder(const QList<QPointF> &positive, const QList<QPointF> &negative,
                               DecodedMasks &out)
{
    static const char operation[] = "SAM1 decode";
    error.clear();
    if (!isDecoderReady || !isImageEncoded || (positive.isEmpty() && negative.isEmpty())) {
        error = QStringLiteral("Decoder not ready or no prompts");
        return false;
    }
    try {
        // The points in the 1024 frame of the prepared image, then the padding
        // point (0, 0) labelled -1.
        const int64_t n = positive.size() + negative.size() + 1;
        std::vector<float> coords;
        std::vector<float> labels;
        coords.reserve(size_t(n) * 2);
        labels.reserve(size_t(n));
        for (const QPointF &p : positive) {
            coords.insert(coords.end(), {float(p.x()) * imageScale, float(p.y()) * imageScale});
            labels.push_back(1.0f);
        }
        for (const QPointF &p : negative) {
            coords.insert(coords.end(), {float(p.x()) * imageScale, float(p.y()) * imageScale});
            labels.push_back(0.0f);
        }
        coords.insert(coords.end(), {0.0f, 0.0f});
        labels.push_back(-1.0f);
        // An all-zero 256 x 256 mask with its flag at 0; the original size is given height first.
        std::vector<float> maskInput(maskInputValues, 0.0f);
        std::vector<float> hasMaskInput{0.0f};
        std::vector<float> origSize{float(originalHeight), float(originalWidth)};

        std::vector<const char *> inputNames;
        std::vector<Ort::Value> inputs;
        // Inputs are fed in the model's own order, and only those it declares. The lambda wraps
        // local buffers, which must outlive Run, as they do in this scope.
        for (const std::string &name : runtime->inputNames) {
            const auto add = [&](std::vector<float> &buffer, std::initializer_list<int64_t> shape) {
                inputNames.push_back(name.c_str());
                inputs.push_back(OrtRuntime::wrapFloatTensor(buffer, std::span<const int64_t>(shape.begin(), shape.size())));
            };
            if (name == "image")
                add(runtime->preparedImage, {1, 3, samSide, samSide});
            else if (name == "point_coords")
                add(coords, {1, n, 2});
            else if (name == "point_labels")
                add(labels, {1, n});
            else if (name == "mask_input")
                add(maskInput, {1, 1, 256, 256});
            else if (name == "has_mask_input")
                add(hasMaskInput, {1});
            else if (name == "orig_im_size")
                add(origSize, {2});
        }
        const std::vector<const char *> outputNames = namePointers(runtime->decoderOutputNames);
        out.outputs = runtime->session->Run(Ort::RunOptions{nullptr}, inputNames.data(), inputs.data(),
                                            inputs.size(), outputNames.data(), outputNames.size());

        QString why;
        const std::optional<FloatTensorView> masks =
            out.outputs.empty() ? std::nullopt : FloatTensorView::from(out.outputs[0], &why);
        if (!masks)
            return fail(operation, QStringLiteral("mask output: %1").arg(why.isEmpty() ? QStringLiteral("missing") : why));
        if (!masks->requireRank(4, &why))
            return fail(operation, QStringLiteral("mask output: %1").arg(why));
        // Only the first batch entry is read; a zero or out-of-range dimension fails here instead
        // of producing an empty read.
        const int count = checkedInt(masks->dim(1));
        out.height = checkedInt(masks->dim(2));
        out.width = checkedInt(masks->dim(3));
        if (masks->dim(0) < 1 || count < 1 || out.height < 1 || out.width < 1)
            return fail(operation, QStringLiteral("mask output %1 holds no mask").arg(masks->shapeText()));
        if (!masks->requireElements({count, out.height, out.width}, &why))
            return fail(operation, QStringLiteral("mask output: %1").arg(why));

        out.index = 0;
        // With two or more masks and a score output, the best score wins: scores {0.7, 0.9, 0.8}
        // choose index 1; otherwise the first mask is used.
        if (out.outputs.size() >= 2 && count >= 2) {
            const std::optional<FloatTensorView> scores = FloatTensorView::from(out.outputs[1], &why);
            if (!scores || !scores->requireElements({count}, &why))
                return fail(operation, QStringLiteral("score output: %1").arg(why));
            const float *values = scores->data();
            out.index = int(std::max_element(values, values + count) - values);
        }
        // Each mask is height x width values; with index 1 and 256 x 256 masks the chosen one
        // starts 65,536 floats in.
        out.chosen = masks->data() + size_t(out.index) * size_t(out.height) * size_t(out.width);
        return true;
    } catch (const std::exception &e) {
        return fail(operation, QString::fromUtf8(e.what()));
    }
}

QList<QPointF> SamInferencer::decode(const QList<QPointF> &positive, const QList<QPointF> &negative)
{
    DecodedMasks masks;
    if (!runDecoder(positive, negative, masks))
        return {};
    try {
        QList<QPointF> outline = samLogitsToPolygon(masks.chosen, masks.width, masks.height);
        // A mask the size of the picture already outlines it in picture pixels.
        if (masks.width == originalWidth && masks.height == originalHeight)
            return coversPicture(outline) ? outline : QList<QPointF>();
        float rx = float(originalWidth) / float(masks.width);
        float ry = float(originalHeight) / float(masks.height);
        // For example a 256 x 256 mask of a 2000 x 1000 picture scales both axes by 2000 / 256 =
        // 7.8125, so (128, 100) becomes (1000, 781.25); points in the padding are clamped onto the
        // picture's edge.
        if (masks.width == masks.height && originalWidth != originalHeight) {
            // A square mask of a picture that is not square covers the padded
            // 1024 square the picture was encoded in (the low-resolution masks
            // of a model that does not crop to the picture), not the picture:
            // stretched onto the picture it would land off along the short
            // side. That square is the picture's longest side wide.
            rx = ry = float(std::max(originalWidth, originalHeight)) / float(masks.width);
        }
        for (QPointF &p : outline) {
            p.setX(std::clamp(float(p.x()) * rx, 0.0f, float(originalWidth)));
            p.setY(std::clamp(float(p.y()) * ry, 0.0f, float(originalHeight)));
        }
        return coversPicture(outline) ? outline : QList<QPointF>();
    } catch (const std::exception &e) {
        fail("SAM1 decode", QString::fromUtf8(e.what()));
        return {};
    }
}

// The model, its kind and isDecoderReady stay, so a new encodeImage can follow directly.
void SamInferencer::forgetImage()
{
    isImageEncoded = false;
    runtime->imageEmbeddings = {};
    runtime->imageEmbed = {};
    runtime->highResFeats0 = {};
    runtime->highResFeats1 = {};
    runtime->preparedImage = {};
}

std::optional<SamMask> SamInferencer::decodeMask(const QList<QPointF> &positive, const QList<QPointF> &negative)
{
    DecodedMasks masks;
    if (!runDecoder(positive, negative, masks))
        return std::nullopt;
    try {
        SamMask mask;
        mask.width = masks.width;
        mask.height = masks.height;
        mask.index = masks.index;
        // The logits are copied because masks, which owns the tensor they point into, is destroyed
        // on return.
        mask.logits.assign(masks.chosen, masks.chosen + size_t(masks.width) * size_t(masks.height));
        return mask;
    } catch (const std::exception &e) {
        fail("SAM1 decode", QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// Member-wise: the Runtime, with its session and buffers, passes over through its unique_ptr, and
// other keeps no Runtime afterwards.
SamInferencer &SamInferencer::operator=(SamInferencer &&other) noexcept = default;

} // namespace Quillmark
