/*
 * Reads and writes one CSV of boxes, a row per box: file name, image width and height, class, then
 * the box corners in pixels. canImport looks only at the header line. importDataset groups rows by
 * file name through ListedImages, takes each image's size from its first row and registers every
 * class name it meets. exportDataset writes the header and then a row for each annotation that has
 * a box with area, probing an image's size only once that image has such a row.
 */
#include "formats/YoloTfHandler.h"

#include "formats/AnnotationGeometry.h"
#include "formats/CsvText.h"
#include "formats/ExportNames.h"
#include "formats/ImageProbe.h"
#include "formats/ListedImagePath.h"
#include "formats/SafeRead.h"
#include "formats/SafeWrite.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace Quillmark {

namespace {

const QString kDefaultFile = QStringLiteral("_annotations.csv");

} // namespace

QString YoloTfHandler::name() const
{
    return QStringLiteral("YOLO TensorFlow");
}
QString YoloTfHandler::extension() const
{
    return QStringLiteral("csv");
}

bool YoloTfHandler::canImport(const QString &path) const
{
    QByteArray line;
    if (!readFirstLine(csvDatasetFile(path, kDefaultFile), 4096, &line))
        return false;
    const QString header = QString::fromUtf8(line).trimmed().toLower();
    // The test is trimmed and case-insensitive: a header such as
    // "Filename,Width,Height,Class,XMin,..." passes, while one without an "xmin" anywhere does
    // not.
    return header.startsWith(QLatin1String("filename")) && header.contains(QLatin1String("xmin"));
}

bool YoloTfHandler::importDataset(const QString &path, Dataset &dataset, ProgressCallback progress)
{
    CsvFile file;
    if (!file.open(csvDatasetFile(path, kDefaultFile)))
        return false;
    const int total = file.lineCount;
    CsvReader reader(file);
    QStringList fields;
    // The first record is the header; it is consumed without its cells being checked.
    if (!reader.next(&fields))
        return false; // an empty file
    if (progress)
        progress(reader.linesRead(), total);

    ListedImages images(file.folder);
    while (reader.next(&fields)) {
        if (progress)
            progress(reader.linesRead(), total);
        // Short rows are skipped rather than failing the whole import.
        if (fields.size() < 8)
            continue;
        int corners[4];
        // The four corner cells start at the fifth column; a row whose corners do not read is
        // dropped.
        if (!readCornerCells(fields, 4, corners))
            continue;
        bool created = false;
        ImageEntry &entry = images.entryFor(fields.at(0), &created);
        // Only the first row of a file name sets the image size; later rows for the same file keep
        // it even when their columns differ. Negative sizes clamp to 0.
        if (created) {
            entry.width = std::max(0, intOr(QStringView(fields.at(1))));
            entry.height = std::max(0, intOr(QStringView(fields.at(2))));
        }
        const QString &className = fields.at(3);
        dataset.addClass(className, QColor());
        entry.labels.append(cornerBox(className, corners[0], corners[1], corners[2], corners[3]));
    }
    if (reader.isDamaged())
        return false; // what it lost cannot be told
    for (const ImageEntry &entry : images.entries())
        dataset.addImage(entry);
    // A file with a valid header but no usable row gives false.
    return !images.entries().isEmpty();
}

bool YoloTfHandler::exportDataset(const QString &path, const Dataset &dataset, ProgressCallback progress)
{
    const QString csvPath = csvDatasetFile(path, kDefaultFile);
    if (!ensureFolder(QFileInfo(csvPath).absolutePath()))
        return false;
    QByteArray text("filename,width,height,class,xmin,ymin,xmax,ymax");
    text.append(kTextLineEnd);
    forEachExportImage(dataset.images, progress, [&](const ExportImage &at) {
        // Held as an optional, so knownImageSize runs at most once per image, and never for an
        // image whose annotations give no box with area.
        std::optional<QSize> size; // probed only for images that have a row
        for (const Annotation &a : at.image.labels) {
            if (!annotationBoxWithArea(a))
                continue;
            if (!size)
                size = knownImageSize(at.image);
            const std::optional<PixelBox> box = wholePixelBox(a, *size);
            // A box that wholePixelBox turns down for this image size gives no row.
            if (!box)
                continue;
            appendCsvRecord(text, QStringList{at.fileName, QString::number(size->width()),
                                              QString::number(size->height()), a.className} +
                                      cornerCells(*box));
        }
        return true;
    });
    // The whole CSV is built in memory and handed to writeDocumentFile in one call.
    return writeDocumentFile(csvPath, text);
}

} // namespace Quillmark
