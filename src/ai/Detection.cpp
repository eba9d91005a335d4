#include "ai/Detection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace Quillmark {

namespace {

// A box's edges and area, as the intersection and the union take them.
// `plain`: finite with positive sides, where boxIoU needs no intersection
// rectangle of its own.
struct Edges {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double area = 0.0;
    bool plain = false;
};

Edges edgesOf(const QRectF &box)
{
    Edges e;
    e.left = box.x();
    e.top = box.y();
    e.right = box.x() + box.width();
    e.bottom = box.y() + box.height();
    e.area = box.width() * box.height();
    e.plain = std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(box.width()) &&
              std::isfinite(box.height()) && box.width() > 0.0 && box.height() > 0.0;
    return e;
}

// boxIoU of two plain boxes: the intersection is empty when one box ends
// where the other begins or before; its sides, area and the union are those
// of the rectangle QRectF::intersected gives.
float plainIoU(const Edges &a, const Edges &b)
{
    if (a.left >= b.right || b.left >= a.right || a.top >= b.bottom || b.top >= a.bottom)
        return 0.0f;
    const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    if (w <= 0.0 || h <= 0.0)
        return 0.0f;
    const float inter = float(w * h);
    const float unionArea = float(a.area + b.area) - inter;
    return unionArea > 0.0f ? inter / unionArea : 0.0f;
}

// Score order of the suppression: highest first, equal scores in input order.
// A score that is not a number sorts last, so the order stays well defined.
std::vector<int> scoreOrder(const QList<Detection> &detections)
{
    std::vector<float> keys(size_t(detections.size()));
    for (qsizetype i = 0; i < detections.size(); ++i) {
        const float score = detections[i].score;
        keys[size_t(i)] = std::isnan(score) ? -std::numeric_limits<float>::infinity() : score;
    }
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int l, int r) { return keys[size_t(l)] > keys[size_t(r)]; });
    return order;
}

// Boxes of one size class share a grid of square cells 2^level wide, at least
// as wide as their widest side; a box lies in the cell of its top-left corner.
// Levels outside this range, and boxes the grid cannot place, are compared
// one by one.
constexpr int smallestLevel = -64;
constexpr int largestLevel = 64;
// Cell numbers stay far inside what a double holds exactly: below 2^40 cells
// from the origin, rounding a coordinate or an edge (x + width) errs by less
// than 2^-11 of a cell.
constexpr double largestCell = 1099511627776.0; // 2^40
// Far more than that rounding, as a part of a cell.
constexpr double edgeSlack = 1.0 / 64.0;

struct Placement {
    int level = 0;
    int64_t cellX = 0;
    int64_t cellY = 0;
};

std::optional<Placement> placementOf(const QRectF &box)
{
    const double x = box.x();
    const double y = box.y();
    const double w = box.width();
    const double h = box.height();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) ||
        !(h > 0.0))
        return std::nullopt;
    int exponent = 0;
    std::frexp(std::max(w, h), &exponent); // 2^exponent > the widest side
    if (exponent < smallestLevel || exponent > largestLevel)
        return std::nullopt;
    const double cellX = std::floor(std::ldexp(x, -exponent));
    const double cellY = std::floor(std::ldexp(y, -exponent));
    if (!(std::abs(cellX) < largestCell) || !(std::abs(cellY) < largestCell))
        return std::nullopt;
    return Placement{exponent, int64_t(cellX), int64_t(cellY)};
}

struct CellKey {
    int classSlot = 0;
    int level = 0;
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const CellKey &) const = default;
};

struct CellKeyHash {
    size_t operator()(const CellKey &key) const noexcept
    {
        uint64_t h = (uint64_t(uint32_t(key.classSlot)) << 8 | uint8_t(key.level)) * 0x9E3779B97F4A7C15ULL;
        h = (h ^ uint64_t(key.x)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ uint64_t(key.y)) * 0x94D049BB133111EBULL;
        return size_t(h ^ (h >> 29));
    }
};

// The survivors so far, by class, held so that a new box is compared only with
// those it can overlap: survivors whose boxes do not intersect it have an IoU
// of 0, and those much smaller than it cannot reach the threshold. A survivor
// is narrower than its level's cells, so one that intersects the box starts
// less than a cell (and the rounding of its right edge) left of the box's left
// edge, and left of its right edge: in the cells from the one holding
// (left - one cell - slack) to the one holding the right edge. The same holds
// for the rows.
class SurvivorIndex {
public:
    SurvivorIndex(const QList<Detection> &detections, float iouThreshold, qint64 *overlapTests)
        : detections(detections), iou(iouThreshold), tests(overlapTests), next(size_t(detections.size()), -1)
    {
        edges.reserve(size_t(detections.size()));
        for (const Detection &detection : detections)
            edges.push_back(edgesOf(detection.box));
        cells.reserve(size_t(detections.size()));
    }

    bool overlapsSurvivor(int index) const
    {
        const auto found = classSlots.find(detections[index].classId);
        if (found == classSlots.end())
            return false;
        const ClassSurvivors &survivors = classes[size_t(found->second)];
        const QRectF &box = detections[index].box;
        for (int k : survivors.loose) {
            if (suppresses(k, index))
                return true;
        }
        if (!placementOf(box)) {
            for (int k : survivors.all) {
                if (suppresses(k, index))
                    return true;
            }
            return false;
        }
        const double area = box.width() * box.height();
        for (const Level &level : survivors.levels) {
            // A survivor of this level covers at most side^2: with twice that
            // still below iou x area (a margin far beyond rounding) it cannot
            // reach the threshold.
            const double side = std::ldexp(1.0, level.exponent);
            if (iou > 0.0f && 2.0 * side * side < double(iou) * area)
                continue;
            if (levelSuppresses(found->second, level.exponent, level.members, index))
                return true;
        }
        return false;
    }

    void add(int index)
    {
        const int classId = detections[index].classId;
        auto found = classSlots.find(classId);
        if (found == classSlots.end()) {
            found = classSlots.emplace(classId, int(classes.size())).first;
            classes.emplace_back();
        }
        ClassSurvivors &survivors = classes[size_t(found->second)];
        survivors.all.push_back(index);
        const std::optional<Placement> placement = placementOf(detections[index].box);
        if (!placement) {
            survivors.loose.push_back(index);
            return;
        }
        levelOf(survivors, placement->level).members.push_back(index);
        int &head = cells[CellKey{found->second, placement->level, placement->cellX, placement->cellY}];
        next[size_t(index)] = head - 1;
        head = index + 1; // 0 is "no survivor yet"
    }

private:
    struct Level {
        int exponent = 0;
        std::vector<int> members;
    };
    struct ClassSurvivors {
        std::vector<int> all;
        std::vector<int> loose;    // boxes the grid cannot place
        std::vector<Level> levels; // the few sizes in use, in the order met
    };

    static Level &levelOf(ClassSurvivors &survivors, int exponent)
    {
        for (Level &level : survivors.levels) {
            if (level.exponent == exponent)
                return level;
        }
        survivors.levels.push_back(Level{exponent, {}});
        return survivors.levels.back();
    }

    bool suppresses(int survivor, int candidate) const
    {
        if (tests)
            ++*tests;
        const Edges &a = edges[size_t(survivor)];
        const Edges &b = edges[size_t(candidate)];
        const float overlap = a.plain && b.plain ? plainIoU(a, b)
                                                 : boxIoU(detections[survivor].box, detections[candidate].box);
        return overlap > iou;
    }

    bool levelSuppresses(int classSlot, int exponent, const std::vector<int> &members, int index) const
    {
        const QRectF &box = detections[index].box;
        const double firstX = std::floor(std::ldexp(box.x(), -exponent) - 1.0 - edgeSlack);
        const double firstY = std::floor(std::ldexp(box.y(), -exponent) - 1.0 - edgeSlack);
        const double lastX = std::floor(std::ldexp(box.x() + box.width(), -exponent));
        const double lastY = std::floor(std::ldexp(box.y() + box.height(), -exponent));
        const double cellCount = (lastX - firstX + 1.0) * (lastY - firstY + 1.0);
        // Fewer survivors than cells to look at (a box far larger than the
        // level's): compare with each of them.
        const bool placeable = std::abs(firstX) < largestCell && std::abs(lastX) < largestCell &&
                               std::abs(firstY) < largestCell && std::abs(lastY) < largestCell;
        if (!placeable || !(cellCount <= double(members.size()))) {
            for (int k : members) {
                if (suppresses(k, index))
                    return true;
            }
            return false;
        }
        for (int64_t y = int64_t(firstY); y <= int64_t(lastY); ++y) {
            for (int64_t x = int64_t(firstX); x <= int64_t(lastX); ++x) {
                const auto cell = cells.find(CellKey{classSlot, exponent, x, y});
                if (cell == cells.end())
                    continue;
                for (int k = cell->second - 1; k >= 0; k = next[size_t(k)]) {
                    if (suppresses(k, index))
                        return true;
                }
            }
        }
        return false;
    }

    const QList<Detection> &detections;
    std::vector<Edges> edges; // of each detection
    const float iou;
    qint64 *tests;
    std::unordered_map<int, int> classSlots; // class id -> index into classes
    std::vector<ClassSurvivors> classes;
    std::unordered_map<CellKey, int, CellKeyHash> cells; // first survivor of a cell, plus one
    std::vector<int> next;                               // the cell's next survivor, or -1
};

} // namespace

float boxIoU(const QRectF &a, const QRectF &b)
{
    const Edges ea = edgesOf(a);
    const Edges eb = edgesOf(b);
    if (ea.plain && eb.plain)
        return plainIoU(ea, eb);
    const QRectF intersection = a.intersected(b);
    if (intersection.isEmpty())
        return 0.0f;
    const float inter = float(intersection.width() * intersection.height());
    const float unionArea = float(a.width() * a.height() + b.width() * b.height()) - inter;
    return unionArea > 0.0f ? inter / unionArea : 0.0f;
}

std::vector<int> nmsSurvivors(const QList<Detection> &detections, float iouThreshold, qint64 *overlapTests)
{
    std::vector<int> order = scoreOrder(detections);
    // No overlap is greater than "not a number": everything stays.
    if (std::isnan(iouThreshold))
        return order;

    std::vector<int> kept;
    kept.reserve(order.size());
    if (iouThreshold < 0.0f) {
        // Every survivor of a class suppresses all later boxes of it (even
        // boxes it does not touch): the first of each class stays.
        std::unordered_map<int, std::vector<int>> survivorsByClass;
        for (int index : order) {
            std::vector<int> &sameClass = survivorsByClass[detections[index].classId];
            const bool suppressed = std::any_of(sameClass.begin(), sameClass.end(), [&](int k) {
                if (overlapTests)
                    ++*overlapTests;
                return boxIoU(detections[k].box, detections[index].box) > iouThreshold;
            });
            if (suppressed)
                continue;
            sameClass.push_back(index);
            kept.push_back(index);
        }
        return kept;
    }

    // Greedy suppression in score order: a detection survives when no earlier
    // survivor of its class overlaps it too much. That is the same as
    // suppressing forward from each survivor; the index finds the survivors a
    // box can overlap without comparing it with every one of them.
    SurvivorIndex survivors(detections, iouThreshold, overlapTests);
    for (int index : order) {
        if (survivors.overlapsSurvivor(index))
            continue;
        survivors.add(index);
        kept.push_back(index);
    }
    return kept;
}

QList<Detection> nmsPerClass(const QList<Detection> &detections, float iouThreshold)
{
    QList<Detection> result;
    const std::vector<int> kept = nmsSurvivors(detections, iouThreshold);
    result.reserve(qsizetype(kept.size()));
    for (int index : kept)
        result.append(detections[index]);
    return result;
}

} // namespace Quillmark
