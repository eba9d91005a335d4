/*
 * Reads and writes datasets as one CSV file whose rows hold an image path, four corner cells and a
 * class name. A row whose five cells after the path are all empty lists an image without objects.
 * classifyRow sorts each row, and both the import probe and the import itself use it. Import
 * gathers rows per image, registers each class it meets, then reads each image's size from its
 * file. Export writes the boxes of every image, or its empty row, and then classes.csv beside the
 * annotations.
 */
#include "formats/RetinaNetHandler.h"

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

namespace Quillmark {

namespace {

const QString kDefaultFile = QStringLiteral("_annotations.csv");
// The class mapping the trainer starts from, beside the annotations.
const QString kClassesFile = QStringLiteral("classes.csv");

// Rows "name,id", ids from 0 in class order.
QByteArray classMappingBytes(const Dataset &dataset)
{
    // Classes "cat","dog" give the rows cat,0 and dog,1.
    QByteArray text;
    const QStringList names = dataset.classNames();
    for (qsizetype i = 0; i < names.size(); ++i)
        appendCsvRecord(text, {names.at(i), QString::number(i)});
    return text;
}

enum class RowKind { Invalid, Box, NoBoxes };

// What a row holds; the corners of a box row in `corners`.
RowKind classifyRow(const QStringList &cells, int corners[4])
{
    // Cells past the sixth are ignored; a row with fewer cells, or with no image path, is never
    // taken.
    if (cells.size() < 6 || cells.at(0).isEmpty())
        return RowKind::Invalid;
    // Cells 1 to 5 all empty mark an image listed without boxes, not a broken row.
    const bool allEmpty =
        std::all_of(cells.cbegin() + 1, cells.cbegin() + 6, [](const QString &cell) { return cell.isEmpty(); });
    if (allEmpty)
        return RowKind::NoBoxes;
    return readCornerCells(cells, 1, corners) ? RowKind::Box : RowKind::Invalid;
}

} // namespace

QString RetinaNetHandler::name() const
{
    return QStringLiteral("RetinaNet");
}
QString RetinaNetHandler::extension() const
{
    return QStringLiteral("csv");
}

bool RetinaNetHandler::canImport(const QString &path) const
{
    // Only the first line, up to 4096 bytes, decides: it must parse as a box row or an empty row.
    QByteArray line;
    if (!readFirstLine(csvDatasetFile(path, kDefaultFile), 4096, &line))
        return false;
    QStringList cells;
    if (!CsvReader(line).next(&cells))
        return false;
    int corners[4];
    return classifyRow(cells, corners) != RowKind::Invalid;
}

bool RetinaNetHandler::importDataset(const QString &path, Dataset &dataset, ProgressCallback progress)
{
    CsvFile file;
    if (!file.open(csvDatasetFile(path, kDefaultFile)))
        return false;
    const int total = file.lineCount;
    CsvReader reader(file);
    ListedImages images(file.folder);
    QStringList cells;
    while (reader.next(&cells)) {
        if (progress)
            progress(reader.linesRead(), total);
        int corners[4];
        const RowKind kind = classifyRow(cells, corners);
        if (kind == RowKind::Invalid)
            continue;
        // The entry is made before the NoBoxes test so that an image listed only by an empty row
        // is still imported.
        ImageEntry &entry = images.entryFor(cells.at(0));
        if (kind == RowKind::NoBoxes)
            continue;
        const QString &label = cells.at(5);
        dataset.addClass(label, QColor());
        entry.labels.append(cornerBox(label, corners[0], corners[1], corners[2], corners[3]));
    }
    if (reader.isDamaged())
        return false; // what it lost cannot be told
    // The format stores no image size, so each is probed from the file once all rows are read.
    for (ImageEntry &entry : images.entries()) {
        const QSize size = probeImageSize(entry.filePath);
        entry.width = size.width();
        entry.height = size.height();
        dataset.addImage(entry);
    }
    // A file in which no row named an image counts as a failed import.
    return !images.entries().isEmpty();
}

bool RetinaNetHandler::exportDataset(const QString &path, const Dataset &dataset, ProgressCallback progress)
{
    const QString csvPath = csvDatasetFile(path, kDefaultFile);
    if (!ensureFolder(QFileInfo(csvPath).absolutePath()))
        return false;
    QByteArray text;
    forEachExportImage(dataset.images, progress, [&](const ExportImage &at) {
        // keras-retinanet refuses the whole file over one box with x2 <= x1.
        bool wroteBox = false;
        const QSize picture(at.image.width, at.image.height);
        for (const Annotation &a : at.image.labels) {
            // An annotation that gives no whole pixel box within the picture is left out, not
            // written as a bad row.
            if (const std::optional<PixelBox> box = wholePixelBox(a, picture)) {
                appendCsvRecord(text, QStringList{at.fileName} + cornerCells(*box) + QStringList{a.className});
                wroteBox = true;
            }
        }
        // The form the format gives images without objects, so that they
        // survive a round trip.
        if (!wroteBox)
            text.append(csvRow({at.fileName})).append(",,,,,").append(kTextLineEnd);
        // Returning true goes on to the next image.
        return true;
    });
    // classes.csv is written only after the annotations were written.
    return writeDocumentFile(csvPath, text) &&
           writeDocumentFile(QFileInfo(csvPath).dir().filePath(kClassesFile), classMappingBytes(dataset));
}

} // namespace Quillmark
