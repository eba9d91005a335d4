/*
 * Reads and writes CreateML JSON: one top-level array of objects, each naming an image and listing
 * boxes as a label plus centre-based coordinates. Detection looks only at the first 512 bytes of a
 * file. Import parses the whole document into CreateMLImage records, then resolves each name
 * against the file's folder and adds the entries to the dataset in file order. Export turns every
 * annotation into a box with exportedBox, builds the array in memory and hands the bytes to
 * writeDocumentFile.
 */
#include "formats/CreateMLHandler.h"

#include "formats/AnnotationGeometry.h"
#include "formats/DatasetImagePath.h"
#include "formats/ExportNames.h"
#include "formats/FolderListing.h"
#include "formats/ImportFailure.h"
#include "formats/SafeRead.h"
#include "formats/SafeWrite.h"
#include "model/FiniteNumber.h"
#include "model/JsonIndentedWriter.h"
#include "model/JsonParser.h"
#include "model/RegularFile.h"

#include <QBuffer>
#include <QFileInfo>

namespace Quillmark {

QString CreateMLHandler::name() const
{
    return QStringLiteral("CreateML");
}
QString CreateMLHandler::extension() const
{
    return QStringLiteral("json");
}

bool isCreateMLJsonFile(const QString &path)
{
    // The head is read raw, so a UTF-8 byte-order mark may come before the bracket. Trimming both
    // before and after removing it lets white space sit on either side of the mark.
    const QByteArray head = readRegularFileHead(path, 512);
    QByteArray start = head.trimmed();
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3).trimmed();
    if (!start.startsWith('['))
        return false;
    // The match is on the text alone, so the key anywhere in the first 512 bytes counts.
    if (head.contains("\"coordinates\""))
        return true;
    // A file whose first images have no boxes yet: their keys.
    return head.contains("\"annotations\"") && head.contains("\"image\"");
}

bool CreateMLHandler::canImport(const QString &path) const
{
    // A path ending in .json is judged by itself; any other path is listed as a folder and
    // accepted when at least one *.json file in it passes.
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return isCreateMLJsonFile(path);
    const QStringList candidates = listFiles(path, {QStringLiteral("*.json")});
    return std::any_of(candidates.cbegin(), candidates.cend(), isCreateMLJsonFile);
}

namespace {

// One image of the file as read, before its picture is looked for.
struct CreateMLImage {
    QString name;
    QList<Annotation> annotations;
};

Annotation readAnnotation(JsonValue &value, bool *keep)
{
    Annotation annotation;
    annotation.kind = BoundingBox;
    // All four stay 0 when "coordinates" is missing, which gives a zero-size box at the origin.
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    value.forEachMember([&](std::string_view key, JsonValue &member) {
        if (key == "label") {
            annotation.className = member.toString().trimmed();
        } else if (key == "coordinates") {
            // Resetting here means that when "coordinates" appears twice, the last one wins and
            // takes no fields from the first.
            x = y = width = height = 0.0;
            member.forEachMember([&](std::string_view name, JsonValue &number) {
                if (name == "x")
                    x = number.toDouble(0.0);
                else if (name == "y")
                    y = number.toDouble(0.0);
                else if (name == "width")
                    width = number.toDouble(0.0);
                else if (name == "height")
                    height = number.toDouble(0.0);
            });
        }
    });
    // CreateML gives the centre, so the corner is the centre minus half the size: x 50, y 40,
    // width 20, height 10 gives left 40, top 35.
    annotation.bbox = QRectF(x - width * 0.5, y - height * 0.5, width, height);
    // The finite-number rule: a box that single precision cannot hold is left out.
    *keep = !annotation.className.isEmpty() && geometryFitsFloat(annotation);
    return annotation;
}

CreateMLImage readImage(JsonValue &value)
{
    CreateMLImage image;
    value.forEachMember([&](std::string_view key, JsonValue &member) {
        if (key == "image") {
            image.name = member.toString();
        } else if (key == "annotations") {
            // When "annotations" appears twice, only the last list is kept.
            image.annotations.clear();
            member.forEachElement([&](JsonValue &element) {
                bool keep = false;
                const Annotation annotation = readAnnotation(element, &keep);
                if (keep)
                    image.annotations.append(annotation);
            });
        }
    });
    return image;
}

// Every kind becomes one box: lines and points through lineOrPointBox, boxes and shapes without
// points through their stored box (normalized, so a negative size flips), keypoint sets through
// their joints' bounds.
QRectF exportedBox(const Annotation &annotation)
{
    if (annotation.kind == Polyline || annotation.kind == Point)
        return lineOrPointBox(annotation);
    if (annotation.kind == BoundingBox || annotation.points.isEmpty())
        return annotation.bbox.normalized();
    if (annotation.kind == Keypoint)
        return keypointBounds(annotation);
    // A polygon object of several parts is boxed whole.
    return polygonObjectBox(annotation);
}

} // namespace

bool CreateMLHandler::importDataset(const QString &path, Dataset &dataset, ProgressCallback progress)
{
    JsonText text;
    if (!text.load(path, kMaxDocumentFileBytes)) {
        ImportFailure::noteCannotLoad(path, kMaxDocumentFileBytes);
        return false;
    }
    QList<CreateMLImage> images;
    bool isArray = false;
    JsonParser parser;
    const bool parsed = parser.parse(text, [&](JsonValue &root) {
        // The root's kind is recorded here so that a parse that succeeds on a non-array root is
        // still refused below.
        isArray = root.isArray();
        root.forEachElement([&](JsonValue &element) { images.append(readImage(element)); });
    });
    if (!parsed) {
        ImportFailure::noteDamagedJson(path);
        return false;
    }
    // An empty array is refused too, so "[]" fails to import rather than adding nothing.
    if (!isArray || images.isEmpty()) {
        ImportFailure::note(path, QStringLiteral("the file holds no list of annotated images."));
        return false;
    }

    const QDir base(QFileInfo(path).absolutePath());
    const int total = int(images.size());
    for (int i = 0; i < total; ++i) {
        ImageEntry entry = datasetImageEntry(base, images.at(i).name, i);
        entry.labels = images.at(i).annotations;
        dataset.addImage(entry);
        // Progress counts the images added so far, from 1 up to total.
        if (progress)
            progress(i + 1, total);
    }
    return true;
}

bool CreateMLHandler::exportDataset(const QString &path, const Dataset &dataset, ProgressCallback progress)
{
    // The output file's folder is created first; if that fails, nothing is written.
    if (!ensureFolder(QFileInfo(path).absolutePath()))
        return false;
    // The whole document is built in memory so that the file is written in one step.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    JsonIndentedWriter w(&buffer);
    w.beginArray();
    forEachExportImage(dataset.images, progress, [&](const ExportImage &at) {
        w.beginObject();
        w.key("annotations");
        w.beginArray();
        // Every label is written, whatever its kind; exportedBox always yields a box, including
        // one of zero size.
        for (const Annotation &annotation : at.image.labels) {
            const QRectF box = exportedBox(annotation);
            w.beginObject();
            w.key("coordinates");
            w.beginObject();
            w.key("height");
            w.value(box.height());
            w.key("width");
            w.value(box.width());
            w.key("x");
            // This reverses the import: left 40 + 20 × 0.5 gives x 50.
            w.value(box.left() + box.width() * 0.5);
            w.key("y");
            w.value(box.top() + box.height() * 0.5);
            w.endObject();
            w.key("label");
            w.value(annotation.className);
            w.endObject();
        }
        w.endArray();
        w.key("image");
        w.value(at.fileName);
        w.endObject();
        return true;
    });
    w.endArray();
    // If the writer reports a failure, no file is written.
    if (!w.finish())
        return false;
    return writeDocumentFile(path, bytes);
}

} // namespace Quillmark
