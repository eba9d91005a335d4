/*
 * Turns the raw output block of a YOLO-style model into detections in source-picture pixels, and
 * builds instance outlines from segmentation prototypes. decodeCandidates walks the candidate
 * columns, picks each candidate's best class, undoes the letterbox (subtract the padding, divide
 * by the scale) and clamps the box to the picture. For each candidate that passes, it also keeps
 * the output column and the unclamped model-pixel box, so the caller can later read that
 * candidate's mask coefficients. instanceOutline chains maskCropForBox, instanceMask and
 * maskRowsToPolygon, and passes one crop to both so the tracer reads only cells that were
 * computed.
 */
#include "ai/DetectionDecoding.h"

#include "ai/OutlineTracing.h"

#include <algorithm>
#include <cmath>

namespace Quillmark {

namespace {

// A NaN comes out of this std::min/std::max pair unchanged, which is why callers test finiteness
// before clamping.
float clampTo(float value, float upper)
{
    return std::max(std::min(value, upper), 0.0f);
}

QString classNameFor(int classId, const QStringList &classNames)
{
    // An id beyond the list gets a made-up name: id 85 with 80 names gives "cls_85".
    if (classId < classNames.size())
        return classNames.at(classId);
    return QStringLiteral("cls_%1").arg(classId);
}

// Integer part of a model-pixel coordinate in mask cells, kept within [0, upper]
// before the conversion so that no huge or non-finite value reaches it.
int maskCell(float value, int upper)
{
    // The negated test sends NaN and negatives to cell 0. Examples: 37.9 with upper 159 gives 37,
    // and 1e30 gives 159.
    if (!(value > 0.0f))
        return 0;
    return int(std::min(value, float(upper)));
}

} // namespace

LetterboxMapping letterboxMapping(const LetterboxResult &letterbox, QSize pictureSize)
{
    LetterboxMapping mapping;
    mapping.scale = letterbox.scale;
    mapping.padX = letterbox.padX;
    mapping.padY = letterbox.padY;
    mapping.imageWidth = pictureSize.width();
    mapping.imageHeight = pictureSize.height();
    return mapping;
}

QPointF mapPointToPicture(float u, float v, const LetterboxMapping &mapping)
{
    // Example: a 1280 x 720 picture in a 640 x 640 letterbox has scale 0.5, padX 0 and padY 140,
    // so (320, 320) maps to (640, 360). A non-finite result, as with scale 0, becomes 0.
    const float x = (u - float(mapping.padX)) / mapping.scale;
    const float y = (v - float(mapping.padY)) / mapping.scale;
    return QPointF(std::isfinite(x) ? clampTo(x, float(mapping.imageWidth)) : 0.0f,
                   std::isfinite(y) ? clampTo(y, float(mapping.imageHeight)) : 0.0f);
}

QRectF mapBoxToPicture(float x1, float y1, float x2, float y2, const LetterboxMapping &mapping)
{
    // Non-finite corners are refused here rather than clamped, since mapPointToPicture would
    // quietly turn them into 0.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return {};
    const QPointF topLeft = mapPointToPicture(x1, y1, mapping);
    const QPointF bottomRight = mapPointToPicture(x2, y2, mapping);
    // A box lying wholly outside the picture collapses to zero width or height after clamping. The
    // negated comparison also rejects NaN.
    if (!(topLeft.x() < bottomRight.x()) || !(topLeft.y() < bottomRight.y()))
        return {};
    return QRectF(topLeft, bottomRight);
}

DecodedCandidates decodeCandidates(std::span<const float> output, int64_t nFeat, int64_t n, int64_t classCount,
                                   const LetterboxMapping &mapping, float confThreshold, const QStringList &classNames)
{
    DecodedCandidates result;
    // Needs the 4 box rows plus at least one score row, and the class rows must fit within the
    // nFeat - 4 rows after the box.
    if (nFeat < 5 || n <= 0 || classCount < 1 || classCount > nFeat - 4)
        return result;
    // Division instead of nFeat * n avoids overflow. Example: nFeat 84 and n 8400 need 705600
    // values.
    if (uint64_t(n) > output.size() / uint64_t(nFeat))
        return result;
    result.detections.reserve(256);
    result.columns.reserve(256);
    result.letterboxBoxes.reserve(256);

    const float *rows = output.data();
    const float imageWidth = float(mapping.imageWidth);
    const float imageHeight = float(mapping.imageHeight);
    // Each candidate is a column: row r of candidate j sits at rows[r * n + j].
    for (int64_t j = 0; j < n; ++j) {
        // best starts at 0, so a candidate whose scores are all <= 0 stays class 0 with score 0.
        // The strict > keeps the lower id on ties.
        float best = 0.0f;
        int bestClass = 0;
        bool finite = true;
        // The loop stops at the first non-finite score, and the whole candidate is then skipped.
        for (int64_t c = 0; c < classCount && finite; ++c) {
            const float score = rows[(4 + c) * n + j];
            finite = std::isfinite(score);
            if (score > best) {
                best = score;
                bestClass = int(c);
            }
        }
        // A score that is not a number, or infinite, is nothing the model
        // found: the candidate is no detection, whatever its other classes say.
        if (!finite)
            continue;
        // Taken over every finite candidate before the threshold test, so the caller can spot
        // score rows that reach well above 1.
        result.largestScore = std::max(result.largestScore, best);
        // Ties pass: with threshold 0.25, a best score of exactly 0.25 is kept. With threshold 0,
        // all-nonpositive candidates pass with score 0.
        if (confThreshold > best)
            continue;

        const float cx = rows[j];
        const float cy = rows[n + j];
        const float w = rows[2 * n + j];
        const float h = rows[3 * n + j];
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(w) || !std::isfinite(h))
            continue;
        // Example with the mapping above: cx 320 and w 100 give x1 = 270 / 0.5 = 540 and x2 = 740,
        // before clamping to the picture's width.
        const float x1 = clampTo((cx - w / 2 - float(mapping.padX)) / mapping.scale, imageWidth);
        const float y1 = clampTo((cy - h / 2 - float(mapping.padY)) / mapping.scale, imageHeight);
        const float x2 = clampTo((cx + w / 2 - float(mapping.padX)) / mapping.scale, imageWidth);
        const float y2 = clampTo((cy + h / 2 - float(mapping.padY)) / mapping.scale, imageHeight);
        // Drops boxes lying wholly in the padding and boxes with zero or negative size.
        if (!(x1 < x2) || !(y1 < y2))
            continue;

        Detection detection;
        detection.classId = bestClass;
        detection.className = classNameFor(bestClass, classNames);
        detection.score = best;
        detection.box = QRectF(x1, y1, x2 - x1, y2 - y1);
        result.detections.append(detection);
        // columns and letterboxBoxes grow in step with detections, so one index addresses all
        // three. The model-pixel box is left unclamped so the mask crop still covers padding.
        result.columns.push_back(j);
        result.letterboxBoxes.emplace_back(cx - w / 2, cy - h / 2, w, h);
    }
    return result;
}

DecodedCandidates decodeScoredBoxes(std::span<const float> output, int64_t nFeat, int64_t n,
                                    const LetterboxMapping &mapping, float confThreshold)
{
    // One empty name, so the single class gets an empty name rather than "cls_0". With classCount
    // 1, row 4 alone is read as the score.
    static const QStringList unnamed{QString()};
    return decodeCandidates(output, nFeat, n, 1, mapping, confThreshold, unnamed);
}

PrototypeGrid prototypeGridFor(int width, int height, int inputWidth, int inputHeight)
{
    PrototypeGrid grid;
    grid.width = width;
    grid.height = height;
    // Model pixels per cell: 640 / 160 = 4. A zero-sized grid gets cell size 0, which
    // maskCropForBox treats as no grid.
    grid.cellWidth = width > 0 ? float(inputWidth) / float(width) : 0.0f;
    grid.cellHeight = height > 0 ? float(inputHeight) / float(height) : 0.0f;
    return grid;
}

MaskCrop maskCropForBox(const QRectF &letterboxBox, const PrototypeGrid &grid)
{
    MaskCrop crop;
    // The all-zero crop that results counts as empty in instanceMask, so no cell is computed.
    if (grid.width <= 0 || grid.height <= 0 || !(grid.cellWidth > 0.0f) || !(grid.cellHeight > 0.0f))
        return crop;
    // Starts truncate, while ends add 0.5 before truncating and may equal the grid size because
    // they are exclusive. Example: left 100 and right 302 with cells of 4 give columns 25 to 75
    // (x1 = int(75.5 + 0.5) = 76).
    crop.x0 = maskCell(float(letterboxBox.left()) / grid.cellWidth, grid.width - 1);
    crop.y0 = maskCell(float(letterboxBox.top()) / grid.cellHeight, grid.height - 1);
    crop.x1 = maskCell(float(letterboxBox.right()) / grid.cellWidth + 0.5f, grid.width);
    crop.y1 = maskCell(float(letterboxBox.bottom()) / grid.cellHeight + 0.5f, grid.height);
    return crop;
}

std::vector<float> instanceMask(std::span<const float> prototypes,
                                std::span<const float, maskCoefficientCount> coefficients, const MaskCrop &crop,
                                const PrototypeGrid &grid)
{
    // An empty vector stands only for a grid without cells. Every other early return below gives
    // an all-zero plane.
    if (grid.width <= 0 || grid.height <= 0)
        return {};
    const size_t plane = grid.planeSize();
    std::vector<float> mask(plane, 0.0f);
    if (prototypes.size() < grid.valueCount() || crop.x0 >= crop.x1 || crop.y0 >= crop.y1)
        return mask;
    // Clamped again because a crop may be built by hand rather than by maskCropForBox.
    const int x0 = std::clamp(crop.x0, 0, grid.width);
    const int x1 = std::clamp(crop.x1, 0, grid.width);
    const int y0 = std::clamp(crop.y0, 0, grid.height);
    const int y1 = std::clamp(crop.y1, 0, grid.height);

    // Plane k's cell (r, c) sits at k * plane + r * width + c. Looping plane by plane keeps the
    // inner loop contiguous in both the mask and the prototypes.
    for (int r = y0; r < y1; ++r) {
        float *cells = mask.data() + size_t(r) * size_t(grid.width);
        // Sum plane by plane: each cell adds its 32 terms in plane order.
        for (int k = 0; k < maskCoefficientCount; ++k) {
            const float coefficient = coefficients[size_t(k)];
            const float *proto = prototypes.data() + size_t(k) * plane + size_t(r) * size_t(grid.width);
            for (int c = x0; c < x1; ++c)
                cells[c] += coefficient * proto[c];
        }
        // The sigmoid is applied only inside the crop, so cells outside it stay 0 rather than the
        // sigmoid of 0, which is 0.5.
        for (int c = x0; c < x1; ++c)
            cells[c] = 1.0f / (1.0f + std::exp(-cells[c]));
    }
    return mask;
}

QList<QPointF> instanceOutline(std::span<const float> prototypes,
                               std::span<const float, maskCoefficientCount> coefficients, const QRectF &letterboxBox,
                               const LetterboxMapping &mapping, const PrototypeGrid &grid)
{
    const MaskCrop crop = maskCropForBox(letterboxBox, grid);
    const std::vector<float> mask = instanceMask(prototypes, coefficients, crop, grid);
    // Empty only when the grid has no cells; an all-zero mask still goes to the tracer.
    if (mask.empty())
        return {};
    // The cell sizes turn cells back into model pixels, and the mapping then turns model pixels
    // into clamped picture pixels.
    return maskRowsToPolygon(mask, grid.width, crop.x0, crop.y0, crop.x1, crop.y1, mapping.scale, mapping.padX,
                             mapping.padY, mapping.imageWidth, mapping.imageHeight, grid.cellWidth, grid.cellHeight);
}

} // namespace Quillmark
