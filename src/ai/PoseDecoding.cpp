/*
 * Decodes two kinds of pose model output into PosePerson lists, with boxes and keypoints mapped
 * back to the picture. decodePoseRows reads a row-major block of 5 + 3K rows by n candidate
 * columns. decodeScoredBoxes picks the columns that pass the confidence threshold, then each
 * keypoint's x, y and score triple is read from those columns. palmAnchors builds the normalised
 * anchor centres that a palm detector's offsets are added to, and decodePalms must get the same
 * anchors in the same order to turn each anchor's score logit and 18 regression values into a box
 * and seven keypoints.
 */
#include "ai/PoseDecoding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Quillmark {

namespace {

// The first five rows of each column precede the keypoints; keypoint k's x, y and score sit in
// rows 5 + 3k, 6 + 3k and 7 + 3k.
constexpr int64_t firstKeypointRow = 5;
// A keypoint this far above the threshold counts as plainly visible.
constexpr float visibleMargin = 0.4f;

// Per anchor: centre offset (0, 1), size (2, 3), then seven x, y keypoint offsets at 4 + 2k and 5
// + 2k, ending at index 17.
constexpr int palmValuesPerAnchor = 18;
constexpr int palmKeypointCount = 7;
// Clamping keeps std::exp(-logit) well inside float range, since e^50 is about 5e21.
constexpr float palmLogitLimit = 50.0f;

int visibilityOf(float score, float threshold)
{
    // A score that is not finite is no sighting (its keypoint's score reads 0).
    if (!std::isfinite(score) || !(score >= threshold))
        return 0;
    // With threshold 0.5: a score of 0.95 gives 2, 0.6 gives 1, and 0.3 or NaN gives 0.
    return score >= threshold + visibleMargin ? 2 : 1;
}

} // namespace

QList<PosePerson> decodePoseRows(std::span<const float> rows, int keypointCount, int64_t n,
                                 const LetterboxMapping &mapping, float confThreshold, float keypointThreshold)
{
    QList<PosePerson> persons;
    if (keypointCount < 1)
        return persons;
    const int64_t nFeat = firstKeypointRow + 3 * int64_t(keypointCount);
    const DecodedCandidates candidates = decodeScoredBoxes(rows, nFeat, n, mapping, confThreshold);
    // At least 32 slots are reserved, even for few detections.
    persons.reserve(std::max<qsizetype>(32, candidates.detections.size()));
    const float *v = rows.data();
    for (qsizetype d = 0; d < candidates.detections.size(); ++d) {
        const int64_t column = candidates.columns[size_t(d)];
        // Cell (row, column) of the row-major block is v[row * n + column].
        const auto at = [v, n, column](int64_t row) { return v[size_t(row * n + column)]; };
        PosePerson person;
        person.box = candidates.detections[d].box;
        person.score = candidates.detections[d].score;
        person.keypoints.reserve(keypointCount);
        for (int k = 0; k < keypointCount; ++k) {
            const int64_t row = firstKeypointRow + 3 * int64_t(k);
            const QPointF p = mapPointToPicture(at(row), at(row + 1), mapping);
            const float score = at(row + 2);
            // A non-finite score is stored as 0, matching its visibility of 0.
            person.keypoints.append({float(p.x()), float(p.y()), std::isfinite(score) ? score : 0.0f,
                                     visibilityOf(score, keypointThreshold)});
        }
        persons.append(person);
    }
    return persons;
}

std::vector<QPointF> palmAnchors(int inputWidth)
{
    constexpr std::array<std::pair<int, int>, 3> layers{{{8, 2}, {16, 2}, {32, 6}}};
    std::vector<QPointF> anchors;
    for (const auto &[stride, perCell] : layers) {
        // Anchors depend on the width alone, on a square grid. For example, width 192 gives grids
        // 24, 12 and 6, so 24·24·2 + 12·12·2 + 6·6·6 = 1656 anchors.
        const int grid = inputWidth / stride;
        // An input narrower than a layer's stride gives that layer no anchors.
        if (grid <= 0)
            continue;
        for (int j = 0; j < grid; ++j) {
            for (int k = 0; k < grid; ++k) {
                const QPointF centre((k + 0.5f) / float(grid), (j + 0.5f) / float(grid));
                anchors.insert(anchors.end(), size_t(perCell), centre);
            }
        }
    }
    return anchors;
}

QList<PosePerson> decodePalms(std::span<const float> regression, std::span<const float> scores,
                              const std::vector<QPointF> &anchors, int inputWidth, int inputHeight,
                              const LetterboxMapping &mapping, float confThreshold)
{
    QList<PosePerson> hands;
    const size_t count = anchors.size();
    // Too few scores or regression values for the anchors give no hands at all.
    if (inputWidth <= 0 || scores.size() < count || regression.size() / palmValuesPerAnchor < count)
        return hands;
    // Offsets are in input pixels. They are divided by the input width, added to the normalised
    // anchor and scaled back; e.g. width 192, ax 0.5, r[0] 12 gives (0.0625 + 0.5)·192 = 108.
    const float size = float(inputWidth);
    const float width = float(inputWidth);
    const float height = float(inputHeight);
    for (size_t a = 0; a < count; ++a) {
        const float logit = std::clamp(scores[a], -palmLogitLimit, palmLogitLimit);
        const float score = 1.0f / (1.0f + std::exp(-logit));
        // Written as a negation so a NaN score is dropped too.
        if (!(score >= confThreshold))
            continue;
        const float *r = regression.data() + a * palmValuesPerAnchor;
        const float ax = float(anchors[a].x());
        const float ay = float(anchors[a].y());
        const float cx = (r[0] / size + ax) * width;
        const float cy = (r[1] / size + ay) * height;
        const float halfWidth = (r[2] / size) * width / 2;
        const float halfHeight = (r[3] / size) * height / 2;
        const QRectF box = mapBoxToPicture(cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight, mapping);
        // A null box is skipped with its keypoints.
        if (box.isNull())
            continue;
        PosePerson hand;
        hand.box = box;
        hand.score = score;
        hand.keypoints.reserve(palmKeypointCount);
        for (int k = 0; k < palmKeypointCount; ++k) {
            const QPointF p =
                mapPointToPicture((r[4 + 2 * k] / size + ax) * width, (r[5 + 2 * k] / size + ay) * height, mapping);
            // Palm keypoints carry the detection's score and visibility 2, as the detector gives
            // none per keypoint.
            hand.keypoints.append({float(p.x()), float(p.y()), score, 2});
        }
        hands.append(hand);
    }
    return hands;
}

} // namespace Quillmark
