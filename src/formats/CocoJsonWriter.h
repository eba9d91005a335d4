#pragma once

#include "formats/ProgressCallback.h"
#include "model/Annotation.h"
#include "model/Dataset.h"

#include <QByteArray>

class QIODevice;

namespace Quillmark {

// Which objects a COCO document gives a "segmentation".
enum class CocoSegmentation {
    // Those that have a region: polygons, keypoint sets that came with their
    // object's outline, crowd regions; boxes, lines and points have none
    // ("segmentation": []), as detection training reads them.
    AsDrawn,
    // Every one, as mask training needs it (it stops on an empty one): an
    // object without a region of its own is the polygon of its box's four
    // corners, from the top left clockwise.
    EveryObject,
};

// The COCO document of a dataset: "annotations", "categories" and "images".
// Categories are the dataset's classes in class order (ids from 1); keypoint
// classes carry the schema's names and skeleton. A polygon object is written
// with every part it came with, its box and its area as they came; a keypoint
// set with the outline of its object when it came with one; a crowd region
// with its flag and its run-length mask; polylines and points by the box they
// came with when it has an area, else by the box of their points, without a
// segmentation. An object whose box has no area is left out
// (cocoWritesObject): detection trainers refuse a dataset over one. Flags an
// annotation came with from a COCO file are written back. Progress (i + 1, n)
// comes before each image.
// Writes it to `device`; false when a write failed.
bool writeCocoJson(QIODevice &device, const Dataset &dataset, const ProgressCallback &progress = ProgressCallback(),
                   CocoSegmentation segmentation = CocoSegmentation::AsDrawn);

// Whether the document holds the annotation: false for one whose box has no
// width or height.
bool cocoWritesObject(const Annotation &a);

// The same document as bytes.
QByteArray cocoJsonBytes(const Dataset &dataset, const ProgressCallback &progress = ProgressCallback(),
                         CocoSegmentation segmentation = CocoSegmentation::AsDrawn);

} // namespace Quillmark
