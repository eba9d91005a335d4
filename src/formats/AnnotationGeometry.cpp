/*
 * Turns annotation geometry into the shapes export formats write, and keeps polygon objects of
 * several parts consistent through moves and edits. Such an object stores every part as a flat x,
 * y number list under GeometryAttribute::Parts and uses the largest part as its points.
 * setPolygonParts writes that form; objectParts reads it back and trusts it only while the points
 * still match one stored part. setOutline and mapKeptGeometry change the stored parts in step with
 * the outline so that this match survives. The box helpers feed wholePixelBox and
 * wholePixelCorners, which round to whole pixels and widen spans under a pixel.
 */
#include "formats/AnnotationGeometry.h"

#include "formats/NumberFormat.h"
#include "formats/RunLengthMask.h"
#include "model/AnnotationKind.h"
#include "model/FiniteNumber.h"
#include "model/GeometryAttributes.h"

#include <QHash>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Quillmark {

namespace {

// A kept part, a flat list x0, y0, x1, y1, ..., as points; empty when it is no
// such list of at least three points that single precision holds.
QList<QPointF> keptPart(const QVariant &part)
{
    const QVariantList numbers = part.toList();
    // Fewer than six numbers cannot make three points. The loop below drops an odd trailing
    // number: seven numbers give three points.
    if (numbers.size() < 6)
        return {};
    QList<QPointF> points;
    points.reserve(numbers.size() / 2);
    for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
        bool xOk = false;
        bool yOk = false;
        const double x = numbers.at(i).toDouble(&xOk);
        const double y = numbers.at(i + 1).toDouble(&yOk);
        // One coordinate that fails either check rejects the whole part, not just its point.
        if (!xOk || !yOk || !fitsFloat(x) || !fitsFloat(y))
            return {};
        points.append(QPointF(x, y));
    }
    return points;
}

// The inverse of keptPart: interleaves x and y so that keptPart reads the same points back.
QVariantList flatPart(const QList<QPointF> &points)
{
    QVariantList flat;
    flat.reserve(points.size() * 2);
    for (const QPointF &p : points) {
        flat.append(p.x());
        flat.append(p.y());
    }
    return flat;
}

} // namespace

qsizetype setPolygonParts(Annotation &a, const QList<QList<QPointF>> &parts, QRectF *bounds)
{
    QVariantList kept;
    QRectF keptBounds;
    const QList<QPointF> *largest = nullptr;
    // The value starts below any real area so that a part of zero area (collinear points) can
    // still become the outline. The strict comparison keeps the first of equal areas.
    double largestArea = -1.0;
    for (const QList<QPointF> &part : parts) {
        if (part.size() < 3)
            continue;
        // Every kept part is stored, the largest as well, so that objectParts later finds the
        // outline among them.
        kept.append(QVariant(flatPart(part)));
        // united with the null starting rectangle returns the other rectangle, so the bounds are
        // not pulled to the origin.
        keptBounds = keptBounds.united(pointsBounds(part));
        const double partArea = outlineArea(part);
        if (partArea > largestArea) {
            largestArea = partArea;
            // Points into `parts`, which stays unchanged until the copy below.
            largest = &part;
        }
    }
    // The bounds are written even when no part is kept; they are then a null rectangle.
    if (bounds)
        *bounds = keptBounds;
    if (!largest)
        return 0;
    a.kind = Polygon;
    a.points = *largest;
    // A single kept part is only the outline, so no Parts attribute is written for it.
    if (kept.size() > 1)
        a.attributes.insert(GeometryAttribute::Parts, kept);
    return kept.size();
}

void joinGroupedPolygons(QList<Annotation> &annotations, const QList<qint64> &groups)
{
    // The members of each group, by the first of them.
    QHash<QPair<QString, qint64>, qsizetype> firstOfGroup;
    QHash<qsizetype, QList<qsizetype>> members;
    // Only indices present in both lists take part.
    for (qsizetype i = 0; i < annotations.size() && i < groups.size(); ++i) {
        if (groups.at(i) < 0)
            continue;
        const QPair<QString, qint64> key{annotations.at(i).className, groups.at(i)};
        auto first = firstOfGroup.constFind(key);
        if (first == firstOfGroup.cend())
            first = firstOfGroup.insert(key, i);
        // Members are keyed by the first member's index, so the joined object takes the first
        // member's place in the list.
        members[first.value()].append(i);
    }
    if (members.isEmpty())
        return;
    QList<bool> joined(annotations.size(), false);
    bool anyJoined = false;
    // Groups share no indices, so the hash's arbitrary order does not change the result.
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QList<qsizetype> &group = it.value();
        if (group.size() < 2)
            continue;
        Annotation &object = annotations[it.key()];
        QList<QList<QPointF>> parts;
        for (const qsizetype i : group) {
            // The points of every member, the first included, are copied before setPolygonParts
            // overwrites the first member's points.
            parts.append(annotations.at(i).points);
            const QVariantMap &attributes = annotations.at(i).attributes;
            for (auto a = attributes.cbegin(); a != attributes.cend(); ++a) {
                // Only missing keys are added. The first member's own values therefore win, then
                // those of earlier members.
                if (!object.attributes.contains(a.key()))
                    object.attributes.insert(a.key(), a.value());
            }
            if (i != it.key())
                joined[i] = anyJoined = true;
        }
        QRectF bounds;
        setPolygonParts(object, parts, &bounds);
        // The object's box becomes the union of all its parts, not just the outline's bounds.
        object.bbox = bounds;
    }
    // When no group had two members, the list is left untouched.
    if (!anyJoined)
        return;
    QList<Annotation> kept;
    kept.reserve(annotations.size());
    // Rebuilds the list in its old order, without the joined members.
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        if (!joined.at(i))
            kept.append(std::move(annotations[i]));
    }
    annotations = std::move(kept);
}

QList<QList<QPointF>> objectParts(const Annotation &a)
{
    if (a.kind != Polygon || a.points.isEmpty())
        return {};
    const QVariantList stored = a.attributes.value(GeometryAttribute::Parts).toList();
    QList<QList<QPointF>> parts;
    bool outlineAmongThem = false;
    for (const QVariant &part : stored) {
        QList<QPointF> points = keptPart(part);
        if (points.isEmpty())
            continue;
        // Compares point by point with QPointF's own equality.
        outlineAmongThem = outlineAmongThem || points == a.points;
        parts.append(std::move(points));
    }
    // An outline edited without setOutline matches no stored part. It then stands alone, so stale
    // parts are not exported. One readable part is also just the outline.
    if (!outlineAmongThem || parts.size() < 2)
        return {a.points};
    return parts;
}

QList<QList<QPointF>> keypointSetOutlines(const Annotation &a)
{
    if (a.kind != Keypoint)
        return {};
    const auto stored = a.attributes.constFind(GeometryAttribute::Parts);
    // Unlike objectParts, nothing is required to match the points; every readable part is
    // returned.
    if (stored == a.attributes.cend())
        return {};
    QList<QList<QPointF>> parts;
    for (const QVariant &part : stored->toList()) {
        QList<QPointF> points = keptPart(part);
        if (!points.isEmpty())
            parts.append(std::move(points));
    }
    return parts;
}

qsizetype setKeypointSetOutlines(Annotation &a, const QList<QList<QPointF>> &parts)
{
    QVariantList kept;
    for (const QList<QPointF> &part : parts) {
        if (part.size() >= 3)
            kept.append(QVariant(flatPart(part)));
    }
    // With no part kept, any Parts attribute already stored stays as it was.
    if (!kept.isEmpty())
        a.attributes.insert(GeometryAttribute::Parts, kept);
    return kept.size();
}

QRectF objectPartsBounds(const Annotation &a)
{
    if (a.kind != Polygon || !a.attributes.contains(GeometryAttribute::Parts))
        return pointsBounds(a.points);
    QRectF bounds;
    for (const QList<QPointF> &part : objectParts(a))
        bounds = bounds.isNull() ? pointsBounds(part) : bounds.united(pointsBounds(part));
    return bounds;
}

namespace {

QPointF mappedPoint(const QPointF &p, const AxisMap &map, const QRectF &within)
{
    const QPointF q = map.map(p);
    // Clamping needs a positive width and height. The default QRectF(), and a NaN size, leave the
    // point unclamped, and std::clamp never gets a lower bound above its upper one.
    if (!(within.width() > 0.0) || !(within.height() > 0.0))
        return q;
    return QPointF(std::clamp(q.x(), within.left(), within.right()), std::clamp(q.y(), within.top(), within.bottom()));
}

QRectF mappedBox(const QRectF &box, const AxisMap &map, const QRectF &within)
{
    const QRectF r = box.normalized();
    // When isShift holds, the box is only translated by to − from and keeps its size; otherwise
    // map.map maps the whole rectangle.
    const QRectF moved = map.isShift() ? r.translated(map.to - map.from) : map.map(r);
    if (!(within.width() > 0.0) || !(within.height() > 0.0))
        return moved;
    // Each corner goes through mappedPoint with a default AxisMap() so that it is clamped the same
    // way points are.
    return QRectF(mappedPoint(moved.topLeft(), AxisMap(), within), mappedPoint(moved.bottomRight(), AxisMap(), within));
}

bool labelledKeypoint(const Annotation &a, qsizetype i)
{
    // A keypoint without a visibility entry counts as labelled, as in keypointBounds.
    return i >= a.keypointVis.size() || a.keypointVis.at(i) > 0;
}

// The kept parts mapped; a part that does not read stays as it is.
QVariantList mappedParts(const QVariantList &stored, const AxisMap &map, const QRectF &within)
{
    QVariantList parts;
    parts.reserve(stored.size());
    for (const QVariant &part : stored) {
        QList<QPointF> points = keptPart(part);
        if (points.isEmpty()) {
            // A part that does not read is kept verbatim, so its data is not lost.
            parts.append(part);
            continue;
        }
        for (QPointF &p : points)
            p = mappedPoint(p, map, within);
        parts.append(QVariant(flatPart(points)));
    }
    return parts;
}

} // namespace

void mapKeptGeometry(Annotation &a, const AxisMap &map, const QRectF &within)
{
    const auto parts = a.attributes.constFind(GeometryAttribute::Parts);
    if (parts != a.attributes.cend())
        a.attributes.insert(GeometryAttribute::Parts, mappedParts(parts->toList(), map, within));

    // The area changes as the mask's pixels do (so that an area that was the
    // mask's stays exactly that), else as the map changes areas.
    double areaAfter = map.areaFactor();
    double areaBefore = 1.0;
    const auto maskValue = a.attributes.constFind(GeometryAttribute::Mask);
    if (maskValue != a.attributes.cend()) {
        if (const std::optional<RunLengthMask> mask = RunLengthMask::read(*maskValue)) {
            // The mask is resampled at its own size, not at the size of `within`.
            const RunLengthMask moved = mask->mapped(map, mask->size());
            areaBefore = double(mask->area());
            // Pixel counts replace the map's factor. For example, area 50 with a mask of 100
            // pixels that maps to 400 pixels becomes 200.
            areaAfter = double(moved.area());
            a.attributes.insert(GeometryAttribute::Mask, moved.toVariant());
        }
    }
    const auto area = a.attributes.constFind(GeometryAttribute::Area);
    if (area == a.attributes.cend())
        return;
    bool known = false;
    const double value = area->toDouble(&known);
    // An area that is not a number, is negative or is NaN is left as it stands.
    if (!known || !(value >= 0.0))
        return;
    // An empty mask (0 pixels before) gives area 0 instead of a division by zero. Without a mask,
    // areaBefore stays 1 and the area is simply multiplied by areaFactor.
    const double scaled = areaBefore > 0.0 ? value * areaAfter / areaBefore : 0.0;
    if (std::isfinite(scaled))
        a.attributes.insert(GeometryAttribute::Area, scaled);
}

Annotation mappedAnnotation(const Annotation &annotation, const AxisMap &map, const QRectF &within)
{
    Annotation a = annotation;
    // Decided on the unmapped copy, the same one polygonObjectBox is given below.
    const bool severalParts = a.kind == Polygon && objectParts(a).size() > 1;
    for (qsizetype i = 0; i < a.points.size(); ++i) {
        if (a.kind != Keypoint || labelledKeypoint(a, i))
            a.points[i] = mappedPoint(a.points.at(i), map, within);
    }
    mapKeptGeometry(a, map, within);
    if (a.kind != Polygon)
        a.bbox = mappedBox(a.bbox, map, within);
    else if (severalParts)
        a.bbox = mappedBox(polygonObjectBox(annotation), map, within);
    else
        a.bbox = pointsBounds(a.points);
    return a;
}

void setOutline(Annotation &a, const QList<QPointF> &outline)
{
    const auto parts = a.attributes.constFind(GeometryAttribute::Parts);
    if (a.kind == Polygon && parts != a.attributes.cend()) {
        QVariantList stored = parts->toList();
        for (QVariant &part : stored) {
            // Only the first stored part that matches the current outline is replaced. With no
            // match, the parts stay unchanged and objectParts will ignore them.
            if (keptPart(part) != a.points)
                continue;
            part = QVariant(flatPart(outline));
            a.attributes.insert(GeometryAttribute::Parts, stored);
            // The area is dropped only when a part was replaced.
            a.attributes.remove(GeometryAttribute::Area);
            break;
        }
    }
    a.points = outline;
}

QRectF pointsBounds(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return QRectF();
    // Seeded with the first point, so one point gives a zero-size rectangle at that point.
    double minX = points.first().x(), maxX = minX;
    double minY = points.first().y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

double outlineArea(const QList<QPointF> &points)
{
    double twice = 0.0;
    // j trails i and starts at the last point, so the closing edge (last to first) is counted.
    // Unit square (0,0),(1,0),(1,1),(0,1): the terms are 0, 0, 1 and 1, twice the area is 2, and
    // the area is 1. An empty list, or fewer than three points, gives 0.
    for (qsizetype i = 0, j = points.size() - 1; i < points.size(); j = i++)
        twice += points.at(j).x() * points.at(i).y() - points.at(i).x() * points.at(j).y();
    // abs makes the result independent of the winding direction.
    return std::abs(twice) / 2.0;
}

QRectF polygonObjectBox(const Annotation &a)
{
    const QList<QList<QPointF>> parts = objectParts(a);
    if (parts.size() < 2)
        return pointsBounds(a.points);
    QRectF bounds = pointsBounds(parts.first());
    for (const QList<QPointF> &part : parts)
        bounds = bounds.united(pointsBounds(part));
    // The object's own box as it came, unless it no longer holds its parts.
    const QRectF stored = a.bbox.normalized();
    const bool holdsParts = stored.width() > 0.0 && stored.height() > 0.0 &&
                            stored.adjusted(-0.5, -0.5, 0.5, 0.5).contains(bounds);
    return holdsParts ? stored : bounds;
}

bool isCrowdRegion(const Annotation &a)
{
    const QVariant flag = a.attributes.value(GeometryAttribute::Crowd);
    if (!flag.isValid() || flag.isNull())
        return false;
    if (flag.typeId() == QMetaType::Bool)
        return flag.toBool();
    bool number = false;
    // Text that reads as a number counts by its value; other text counts as not crowd.
    const double value = flag.toDouble(&number);
    return number && value != 0.0;
}

QRectF keypointBounds(const Annotation &a)
{
    QPolygonF labelled;
    for (qsizetype i = 0; i < a.points.size(); ++i) {
        if (i >= a.keypointVis.size() || a.keypointVis.at(i) > 0)
            labelled.append(a.points.at(i));
    }
    if (!labelled.isEmpty())
        return labelled.boundingRect();
    // Either side being nonzero is enough here, unlike keypointSetBox, which needs both.
    const bool hasObjectBox = a.bbox.width() != 0 || a.bbox.height() != 0;
    // The fallback bounds include unlabelled points; with no points at all, it is an empty
    // rectangle.
    return hasObjectBox ? a.bbox.normalized() : QPolygonF(a.points).boundingRect();
}

QRectF keypointSetBox(const Annotation &a)
{
    const QRectF stored = a.bbox.normalized();
    if (stored.width() > 0.0 && stored.height() > 0.0)
        return stored;
    return keypointBounds(a);
}

std::optional<QRectF> annotationBox(const Annotation &a)
{
    switch (a.kind) {
    case BoundingBox:
        return a.bbox.normalized();
    case Polygon:
        if (a.points.isEmpty())
            return std::nullopt;
        return polygonObjectBox(a);
    case Keypoint:
        // A keypoint set needs either points or a non-null stored box.
        if (a.points.isEmpty() && a.bbox.isNull())
            return std::nullopt;
        return keypointBounds(a);
    default:
        return std::nullopt;
    }
}

std::optional<QRectF> annotationBoxWithArea(const Annotation &a)
{
    const std::optional<QRectF> box = annotationBox(a);
    // The negated comparisons also reject NaN sizes.
    if (!box || !(box->width() > 0.0) || !(box->height() > 0.0))
        return std::nullopt;
    return box;
}

QRectF lineOrPointBox(const Annotation &a)
{
    const QRectF stored = a.bbox.normalized();
    if ((stored.width() > 0.0 && stored.height() > 0.0) || a.points.isEmpty())
        return stored;
    // For a point, only its first point counts, giving a zero-size box at it; a line uses all of
    // its points.
    return pointsBounds(a.kind == Point ? QList<QPointF>{a.points.first()} : a.points);
}

namespace {

// One axis of wholePixelBox: the edges `low` < `high` as whole pixels at
// least one apart, within 0..extent when the extent is known (above 0).
std::optional<std::pair<qint64, qint64>> wholePixelSpan(double low, double high, int extent)
{
    // Beyond 2^53 a double holds no neighbouring whole numbers.
    constexpr double limit = 9007199254740992.0;
    // A box of zero width reaches this check with high equal to low and is refused.
    if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || std::abs(low) >= limit ||
        std::abs(high) >= limit)
        return std::nullopt;
    const qint64 first = roundHalfAwayFromZero(low);
    // Example: low 2.5, high 4.2 round to 3 and 4, giving the span [3, 4].
    const qint64 last = roundHalfAwayFromZero(high);
    if (last > first)
        return std::make_pair(first, last);
    // Under a pixel wide: the pixel its middle lies in, [first, first + 1]
    // or [first - 1, first], turned the other way where it would reach out
    // of the picture.
    const double middle = (low + high) / 2.0;
    bool after = middle >= double(first);
    // Only flips when the other side fits. Example: low 3.4, high 3.6 both round to 3 with middle
    // 3.5, giving [3, 4]; with extent 3, 4 lies outside, so [2, 3]. Low −0.4, high −0.2 round to 0
    // with middle −0.3, giving [−1, 0] flipped to [0, 1].
    if (extent > 0 && after && first + 1 > extent && first - 1 >= 0)
        after = false;
    else if (extent > 0 && !after && first - 1 < 0 && first + 1 <= extent)
        after = true;
    return after ? std::make_pair(first, first + 1) : std::make_pair(first - 1, first);
}

} // namespace

std::optional<PixelBox> wholePixelBox(const QRectF &box, QSize picture)
{
    const QRectF r = box.normalized();
    // A picture side below 1 reaches wholePixelSpan as an extent of 0 or less, which disables the
    // picture check.
    const auto x = wholePixelSpan(r.left(), r.right(), picture.width());
    const auto y = wholePixelSpan(r.top(), r.bottom(), picture.height());
    if (!x || !y)
        return std::nullopt;
    return PixelBox{x->first, y->first, x->second, y->second};
}

std::optional<PixelBox> wholePixelBox(const Annotation &a, QSize picture)
{
    const std::optional<QRectF> box = annotationBox(a);
    if (!box)
        return std::nullopt;
    return wholePixelBox(*box, picture);
}

ImageEntry boxOnlyImage(const ImageEntry &image, QSize size)
{
    ImageEntry boxes;
    boxes.width = size.width();
    boxes.height = size.height();
    for (const Annotation &a : image.labels) {
        const std::optional<QRectF> box = annotationBoxWithArea(a);
        if (!box)
            continue;
        // Only the class and box are carried over; attributes and other fields take their
        // defaults.
        Annotation b;
        b.className = a.className;
        b.kind = BoundingBox;
        b.bbox = *box;
        boxes.labels.append(b);
    }
    return boxes;
}

namespace {

std::array<QPointF, 4> cornersOf(const QRectF &r)
{
    // Top left, top right, bottom right, bottom left: clockwise in picture coordinates, where y
    // grows downwards.
    return {r.topLeft(), QPointF(r.right(), r.top()), r.bottomRight(), QPointF(r.left(), r.bottom())};
}

} // namespace

std::optional<std::array<QPointF, 4>> orientedBoxCorners(const Annotation &a)
{
    if (a.kind == BoundingBox)
        return cornersOf(a.bbox.normalized());
    if (a.kind != Polygon)
        return std::nullopt;
    // Checked before the point count, so a multi-part object whose outline has four points still
    // gives its box.
    if (objectParts(a).size() > 1)
        return cornersOf(polygonObjectBox(a));
    if (a.points.size() < 4)
        return std::nullopt;
    if (a.points.size() == 4)
        return std::array<QPointF, 4>{a.points.at(0), a.points.at(1), a.points.at(2), a.points.at(3)};
    return cornersOf(QPolygonF(a.points).boundingRect());
}

std::optional<std::array<QPointF, 4>> wholePixelCorners(const Annotation &a, QSize picture)
{
    const std::optional<std::array<QPointF, 4>> corners = orientedBoxCorners(a);
    if (!corners)
        return std::nullopt;
    std::array<QPointF, 4> rounded;
    QList<QPointF> given;
    QList<QPointF> outline;
    for (size_t i = 0; i < rounded.size(); ++i) {
        const QPointF &p = corners->at(i);
        rounded[i] = QPointF(double(roundHalfAwayFromZero(p.x())), double(roundHalfAwayFromZero(p.y())));
        given.append(p);
        outline.append(rounded[i]);
    }
    // Rounded corners are kept only while they still enclose area.
    if (outlineArea(outline) > 0.0)
        return rounded;
    // Uses the unrounded bounds so that wholePixelBox widens around their true middle. For
    // example, corners whose y values are 10.2 and 10.4 all round to 10 and enclose no area; they
    // become the span [10, 11].
    const std::optional<PixelBox> box = wholePixelBox(pointsBounds(given), picture);
    if (!box)
        return std::nullopt;
    return cornersOf(
        QRectF(QPointF(double(box->left), double(box->top)), QPointF(double(box->right), double(box->bottom))));
}

QList<QPointF> ellipseOutline(const QPointF &centre, double rx, double ry, double degrees)
{
    // A NaN radius also gives only the centre.
    if (!(rx > 0.0) || !(ry > 0.0))
        return {centre};
    const double turn = degrees * M_PI / 180.0;
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    QList<QPointF> outline;
    outline.reserve(kEllipseVertices);
    for (int i = 0; i < kEllipseVertices; ++i) {
        // The points step by 360/32 = 11.25 degrees; i = 0 lies at centre + (rx, 0) before
        // turning.
        const double angle = 2.0 * M_PI * i / kEllipseVertices;
        const double x = rx * std::cos(angle);
        const double y = ry * std::sin(angle);
        // The usual rotation: with y growing downwards, positive degrees turn clockwise on the
        // picture.
        outline.append(degrees == 0.0 ? centre + QPointF(x, y) : centre + QPointF(x * c - y * s, x * s + y * c));
    }
    return outline;
}

Annotation cornerBox(const QString &className, double x1, double y1, double x2, double y2)
{
    Annotation a;
    a.className = className;
    a.kind = BoundingBox;
    a.bbox = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
    return a;
}

Annotation wholeImageLabel(const QString &className, int width, int height)
{
    Annotation a;
    a.className = className;
    a.kind = BoundingBox;
    const bool known = width >= 1 && height >= 1;
    // Both sides must be at least 1; otherwise a unit box stands in for the image.
    a.bbox = known ? QRectF(0, 0, width, height) : QRectF(0, 0, 1, 1);
    return a;
}

int largestKeypointCount(const Dataset &dataset)
{
    int largest = 0;
    for (const ImageEntry &image : dataset.images) {
        for (const Annotation &a : image.labels) {
            // Counts every point, unlabelled keypoints included.
            if (a.kind == Keypoint)
                largest = std::max(largest, int(a.points.size()));
        }
    }
    return largest;
}

} // namespace Quillmark
