#pragma once

#include <QImage>
#include <QList>
#include <QPointF>

#include <span>
#include <vector>

namespace Quillmark {

// A run of foreground cells in one row of a mask: columns begin to end - 1.
struct MaskRun {
    int row = 0;
    int begin = 0;
    int end = 0;
};

// The runs of the largest region among `runs` (given row by row, top to bottom,
// each row's runs left to right): runs in neighbouring rows whose cells touch,
// diagonally too, belong to one region, as the boundary trace walks it. Size is
// counted in cells; of regions of equal size the one met first in row order
// wins. A mask's stray specks and fragments are thus never taken for the object.
std::vector<MaskRun> largestRegion(const std::vector<MaskRun> &runs);

// One run per row of a region: from its row's leftmost cell to one past its
// rightmost, gaps included (the coarse outlines' rows).
std::vector<MaskRun> rowSpans(const std::vector<MaskRun> &region);

// Outer boundary of the largest foreground region (bytes above 128, regions
// 8-connected) of an 8-bit mask, traced clockwise pixel by pixel from its
// top-left pixel and thinned with simplifyClosedPolygon. Points are the pixels'
// integer coordinates. Holes and smaller regions are ignored; a region of fewer
// than 3 boundary pixels gives an empty list. Masks of other depths are
// converted to Grayscale8 first.
QList<QPointF> maskToPolygon(const QImage &mask, double epsilon);

// The area enclosed by a closed outline (shoelace formula), in square units of
// its points; 0 for fewer than three points or an outline along one line.
double enclosedArea(const QList<QPointF> &points);

// Ramer-Douglas-Peucker thinning of a traced chain: the first and last points
// stay, and a point is kept when it lies at least epsilon from its chord.
QList<QPointF> simplifyClosedPolygon(const QList<QPointF> &points, double epsilon);

// Coarse outline of a detector's mask: the ends of each row of the largest region
// of cells above 0.5 (largestRegion) within columns x0..x1-1 and rows y0..y1-1,
// the left ends top to bottom then
// the right ends bottom to top, each mapped from mask cells (cellWidth x
// cellHeight model pixels, 4 x 4 in YOLO-style models) back through the letterbox
// (scale, padX, padY), clamped to the picture and thinned by simplifyPolygon with
// tolerance 2. Cell (r, c) is mask[r * stride + c]; cells beyond the end of
// `mask` are never read.
QList<QPointF> maskRowsToPolygon(std::span<const float> mask, int stride, int x0, int y0, int x1, int y1, float scale,
                                 int padX, int padY, int imageWidth, int imageHeight, float cellWidth = 4.0f,
                                 float cellHeight = 4.0f);

// Ramer-Douglas-Peucker thinning of an open point list: the first and last points
// stay, and a point is kept when it lies strictly more than epsilon from its
// chord.
QList<QPointF> simplifyPolygon(const QList<QPointF> &points, double epsilon);

} // namespace Quillmark
