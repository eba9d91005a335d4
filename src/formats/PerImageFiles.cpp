/*
 * Turns per-image label files into dataset entries, and writes datasets back out as one file per
 * image. On import, importLabelFiles pairs each label file with an image through the caller's
 * finder, adds background images found beside those, and asks the caller's reader for each file's
 * annotations; classIdLineReader builds such a reader from a line parser. On export,
 * writePerImageFiles writes the pictures before their label files, and writeAnnotationFiles writes
 * one file per image from the caller's byte builder, each through writeFileAtomically.
 */
#include "formats/PerImageFiles.h"

#include "formats/ExportImageWriter.h"
#include "formats/ExportNames.h"
#include "formats/FolderListing.h"
#include "formats/ImageProbe.h"
#include "formats/SafeWrite.h"
#include "model/PathInFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace Quillmark {

// Built on the first call; the returned reference stays valid for the life of the program.
const QStringList &labelSplitNames()
{
    static const QStringList splits = {QStringLiteral("train"), QStringLiteral("valid"), QStringLiteral("val"),
                                       QStringLiteral("test")};
    return splits;
}

namespace {

// The images of the folders that hold a labelled image, other than those:
// the background images, which these layouts keep without a label file.
QStringList backgroundImages(const QStringList &pairedImages, const QStringList &extensions)
{
    QStringList folders;
    for (const QString &image : pairedImages) {
        if (!image.isEmpty())
            folders.append(QDir::cleanPath(QFileInfo(image).absolutePath()));
    }
    // Several labelled images often share a folder; removing duplicates lists each folder only
    // once.
    folders.removeDuplicates();
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return unpairedImages(folders, pairedImages, patterns);
}

} // namespace

QStringList unpairedImages(const QStringList &folders, const QStringList &pairedImages,
                           const QStringList &namePatterns)
{
    // Paired images and files already listed share one set of cleaned paths, so a file comes back
    // at most once, and never when it has a label file.
    QSet<QString> seen;
    for (const QString &image : pairedImages)
        seen.insert(QDir::cleanPath(image));
    QStringList images;
    for (const QString &folder : folders) {
        for (const QString &image : listFiles(folder, namePatterns)) {
            const QString clean = QDir::cleanPath(image);
            if (seen.contains(clean))
                continue;
            seen.insert(clean);
            images.append(clean);
        }
    }
    return images;
}

int importLabelFiles(const QStringList &labelFiles, Dataset &dataset, const ProgressCallback &progress,
                     const FindImage &findImage, const ReadLabels &readLabels,
                     const QStringList &backgroundExtensions)
{
    QStringList imagePaths;
    imagePaths.reserve(labelFiles.size());
    for (const QString &labelFile : labelFiles)
        imagePaths.append(findImage(labelFile));
    // Backgrounds are sought only when extensions are given, and they follow the labelled images,
    // so for i < labelled the index i addresses labelFiles.
    const QStringList backgrounds =
        backgroundExtensions.isEmpty() ? QStringList() : backgroundImages(imagePaths, backgroundExtensions);
    const int labelled = int(labelFiles.size());
    const int total = labelled + int(backgrounds.size());
    int added = 0;
    for (int i = 0; i < total; ++i) {
        const QString &imagePath = i < labelled ? imagePaths.at(i) : backgrounds.at(i - labelled);
        const QSize size = probeImageSize(imagePath);
        ImageEntry entry;
        // Backgrounds skip the reader and are added with no labels, while a labelled image is
        // added only when readLabels succeeds. For example, 3 label files and 2 backgrounds give
        // total 5, with i = 3 and 4 taking backgrounds.at(0) and at(1).
        if (i >= labelled || readLabels(labelFiles.at(i), imagePath, size, &entry.labels)) {
            // When the finder returned an empty path, the entry takes the label file's path.
            entry.filePath = imagePath.isEmpty() ? labelFiles.at(i) : imagePath;
            entry.width = size.width();
            entry.height = size.height();
            dataset.addImage(entry);
            ++added;
        }
        if (progress)
            progress(i + 1, total);
    }
    return added;
}

ReadLabels classIdLineReader(const QStringList &names, Dataset &dataset, const ReadLabelLine &readLine)
{
    // Shared by every copy of the returned lambda, so the names list is added once, after the
    // first label file that reads. The dataset is captured by reference and must outlive the
    // reader.
    auto namesAdded = std::make_shared<bool>(false);
    return [names, &dataset, readLine, namesAdded](const QString &labelFile, const QString &, QSize size,
                                                   QList<Annotation> *labels) {
        const bool read = forEachLabelLine(labelFile, [&](const LabelFields &fields) {
            Annotation a;
            // A line the parser rejects is skipped without failing the file.
            if (!readLine(fields, names, size, &a))
                return;
            dataset.addClass(a.className, QColor());
            labels->append(a);
        });
        if (read && !*namesAdded) {
            for (const QString &name : names)
                dataset.addClass(name, QColor());
            *namesAdded = true;
        }
        return read;
    };
}

namespace {

bool writeLabelFiles(const QList<ImageEntry> &images, const PerImageFiles &files, const ProgressCallback &progress)
{
    return forEachExportImage(images, progress, [&](const ExportImage &at) {
        // An empty labels folder means no label files are wanted, and each image then counts as
        // done.
        return files.labelsDir.isEmpty() ||
               writeFileAtomically(files.labelsDir + QLatin1Char('/') + at.stem + QStringLiteral(".txt"),
                                   files.labelBytes(at.image));
    });
}

} // namespace

bool writePerImageFiles(const QList<ImageEntry> &images, const PerImageFiles &files, const ProgressCallback &progress)
{
    // Without an images folder, only label files are written, and they report the progress.
    if (files.imagesDir.isEmpty())
        return writeLabelFiles(images, files, progress);
    // The pictures first, on several threads, then their label files.
    const QStringList stems = uniqueExportStems(images);
    QStringList destinations;
    destinations.reserve(images.size());
    for (qsizetype i = 0; i < images.size(); ++i)
        destinations.append(files.imagesDir + QLatin1Char('/') + exportFileName(stems.at(i), images.at(i).filePath));
    // Label files get no progress callback because the picture pass already reported it; the &&
    // skips them when the pictures fail.
    return writeExportImagesReporting(images, destinations, progress) &&
           (files.labelsDir.isEmpty() || writeLabelFiles(images, files, {}));
}

bool writeAnnotationFiles(const QString &folder, const Dataset &dataset, const QString &suffix,
                          FunctionRef<QByteArray(const ImageEntry &, const QString &)> contents,
                          const ProgressCallback &progress)
{
    if (!ensureFolder(folder))
        return false;
    const QDir out(folder);
    return forEachExportImage(dataset.images, progress, [&](const ExportImage &at) {
        const QByteArray bytes = contents(at.image, at.fileName);
        // A null byte array from the builder makes this image return false without writing a file.
        return !bytes.isNull() && writeFileAtomically(pathInFolder(out, at.stem + suffix), bytes);
    });
}

} // namespace Quillmark
