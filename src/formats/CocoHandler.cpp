/*
 * Reads and writes COCO JSON for the handler. Import takes a single file, the COCO file inside a
 * folder, or one file per subset folder, and loads each file's text before CocoDocumentReader
 * parses it. A file fails, with a noted reason, when it cannot be loaded, changes while read, is
 * damaged, or lists no images. A lone file's images enter the dataset with their own ids. Subset
 * files are read into a scratch dataset whose classes, keypoint schema and images are then merged
 * in as new entries. Export streams the document through a QSaveFile, taking its segmentation mode
 * from projectType.
 */
#include "formats/CocoHandler.h"

#include "formats/CocoDocumentReader.h"
#include "formats/CocoFileDetection.h"
#include "formats/CocoJsonWriter.h"
#include "formats/ExportJournal.h"
#include "formats/ImportFailure.h"
#include "formats/SafeRead.h"
#include "formats/SafeWrite.h"
#include "formats/SplitSubsets.h"
#include "model/JsonText.h"
#include "model/ProjectTypeTable.h"

#include <QFileInfo>
#include <QSaveFile>

namespace Quillmark {

QString CocoHandler::name() const { return QStringLiteral("COCO"); }
QString CocoHandler::extension() const { return QStringLiteral("json"); }

bool CocoHandler::canImport(const QString &path) const
{
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return isCocoJsonFile(path);
    return !cocoFileInFolder(path).isEmpty() || !cocoSubsetFiles(path).isEmpty();
}

namespace {

enum class FileIds { Kept, New };

// Reads one COCO file into the dataset.
bool importCocoFile(const QString &path, Dataset &dataset, const ProgressCallback &progress, FileIds ids)
{
    JsonText text;
    if (!text.load(path, kMaxDocumentFileBytes, JsonText::Mapping::IfLarge)) {
        ImportFailure::noteCannotLoad(path, kMaxDocumentFileBytes);
        return false;
    }
    CocoDocumentReader reader(path);
    const bool read = reader.read(text);
    // A large file is read where it lies on the disk: another program may
    // have cut it short or rewritten it meanwhile.
    if (text.changedSinceLoad()) {
        ImportFailure::note(path, QStringLiteral("the file changed while it was read."));
        return false;
    }
    // Checked after the change test, so a file rewritten mid-read is reported as changed rather
    // than as damaged JSON.
    if (!read) {
        ImportFailure::noteDamagedJson(path);
        return false;
    }
    // Drops the loaded text, which may map the file, before any image is appended.
    text = JsonText();
    if (!reader.holdsImages()) {
        ImportFailure::note(path, QStringLiteral("the file lists no images."));
        return false;
    }
    if (ids == FileIds::Kept) {
        reader.appendTo(dataset, progress);
        return true;
    }
    // Each subset numbers its images from its own start: they join the
    // dataset as new entries.
    Dataset subset;
    reader.appendTo(subset, progress);
    for (auto it = subset.classColors.cbegin(); it != subset.classColors.cend(); ++it)
        dataset.addClass(it.key(), QColor());
    // The first subset whose schema is in use sets it; later subsets never replace it.
    if (subset.keypointSchema.isInUse() && !dataset.keypointSchema.isInUse())
        dataset.setKeypointSchema(subset.keypointSchema);
    dataset.images.reserve(dataset.images.size() + subset.images.size());
    for (ImageEntry &entry : subset.images) {
        // The subset's own numbering is cleared to -1 before addImage, since subsets may reuse the
        // same ids.
        entry.id = -1;
        dataset.addImage(entry);
    }
    return true;
}

// What an export of a project of the type segments (CocoHandler::projectType).
CocoSegmentation segmentationOf(const QString &projectType)
{
    const bool masks = projectType == QLatin1String(ProjectTypes::Segmentation) ||
                       projectType == QLatin1String(ProjectTypes::SemanticSegmentation);
    // Only these two types give EveryObject; every other type gives AsDrawn.
    return masks ? CocoSegmentation::EveryObject : CocoSegmentation::AsDrawn;
}

} // namespace

bool CocoHandler::importDataset(const QString &path, Dataset &dataset, ProgressCallback progress)
{
    // Any path that is not a folder is read as one file, keeping its ids.
    if (!QFileInfo(path).isDir())
        return importCocoFile(path, dataset, progress, FileIds::Kept);
    if (const QString file = cocoFileInFolder(path); !file.isEmpty())
        return importCocoFile(file, dataset, progress, FileIds::Kept);
    const QStringList subsets = cocoSubsetFiles(path);
    if (subsets.isEmpty()) {
        ImportFailure::note(path, QStringLiteral("no COCO annotation file (.json) was found."));
        return false;
    }
    // Every subset file goes through importCocoFile with FileIds::New, so ids from different
    // subsets cannot collide.
    return importSplitSubsets(subsets, dataset, progress,
                              [](const QString &file, Dataset &into, const ProgressCallback &share) {
                                  return importCocoFile(file, into, share, FileIds::New);
                              });
}

bool CocoHandler::exportDataset(const QString &path, const Dataset &dataset, ProgressCallback progress)
{
    if (!ensureFolder(QFileInfo(path).absolutePath()))
        return false;
    // Streamed into place: the file replaces an older one only once it is
    // whole and on disk.
    ExportJournal::noteWrite(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Flushing before commit brings write errors out while cancelWriting can still leave the older
    // file untouched.
    if (!writeCocoJson(file, dataset, progress, segmentationOf(projectType)) || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace Quillmark
