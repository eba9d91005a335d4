/*
 * Puts each exported image at its destination and explains why a write failed. writeExportImage
 * copies an entry's own file when the entry names one by absolute path, checking that its first
 * bytes are a picture's. Otherwise it writes the encoded bytes or decoded pixels the entry holds.
 * writeExportImages runs this over a list, in jobs of kImagesPerJob on a JobQueue when the list is
 * longer, and collects a result per image; the first failed or changing write sets a shared stop
 * flag. writeExportImagesReporting adds progress reporting and turns the first failure into an
 * ExportFailure note, while the remaining functions word messages and check sources before an
 * export.
 */
#include "formats/ExportImageWriter.h"

#include "formats/ExportFailure.h"
#include "formats/ImageProbe.h"
#include "formats/SafeWrite.h"
#include "model/JobQueue.h"
#include "model/PathInFolder.h"
#include "model/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

namespace Quillmark {

namespace {

// Encodes pixels in the format named by the destination's suffix when an image writer handles it,
// and as PNG otherwise: "a.xyz", or a name without a suffix, gives "png". An empty result means
// encoding failed.
QByteArray encodedPixels(const QImage &image, const QString &destination)
{
    QByteArray format = QFileInfo(destination).suffix().toLower().toLatin1();
    // The list of writable formats is built once, on first use, and then shared by every call.
    static const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    if (!writable.contains(format))
        format = "png";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.constData()))
        return {};
    return bytes;
}

// Whether the first bytes of a file are a picture's: the two formats most
// pictures come in are told by their signatures (the very test the image
// readers make), the others by asking every image reader, which takes far
// longer than the copy of a small picture.
bool isPictureHead(const QByteArray &head)
{
    static const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray jpeg("\xff\xd8", 2);
    return head.startsWith(png) || head.startsWith(jpeg) || isPictureData(head);
}

// Whether the entry names a file of its own: a bare name is never looked up in
// the working folder.
bool hasAbsolutePath(const ImageEntry &image)
{
    return isAbsoluteFilePath(image.filePath);
}

// Whether the encoded bytes an entry holds instead of a file are refused.
bool holdsNoPictureBytes(const ImageEntry &image)
{
    if (image.imageData.isEmpty() && !image.storedBytes)
        return false; // decoded pixels, or nothing at all
    // Empty bytes are not refused here; whether an entry has anything to write at all is decided
    // by hasInMemoryImage in examineExportSource.
    const QByteArray bytes = image.encodedBytes();
    return !bytes.isEmpty() && !isPictureData(bytes);
}

// The pixels an entry holds itself, written to the destination.
ExportImageResult writeHeldPixels(const ImageEntry &image, const QString &destination)
{
    // Encoded bytes go out as they are; decoded pixels are encoded by suffix.
    QByteArray bytes = image.imageData;
    // Stored bytes are read only when imageData is empty, and a store that reports Changing ends
    // the write instead of exporting bytes read mid-change.
    if (bytes.isEmpty() && image.storedBytes &&
        image.storedBytes->readInto(&bytes) == StoredImageBytes::Outcome::Changing)
        return ExportImageResult::Changing;
    // Bytes that are no picture are refused before anything is written, so the destination is not
    // touched.
    if (!bytes.isEmpty() && !isPictureData(bytes))
        return ExportImageResult::NotPicture;
    // Decoded pixels are encoded only when there are no encoded bytes, and an encoding failure
    // counts as Failed rather than NoPixels.
    if (bytes.isEmpty() && !image.image.isNull()) {
        bytes = encodedPixels(image.image, destination);
        if (bytes.isEmpty())
            return ExportImageResult::Failed;
    }
    if (bytes.isEmpty())
        return ExportImageResult::NoPixels;
    return writeFileAtomically(destination, bytes) ? ExportImageResult::Written : ExportImageResult::Failed;
}

// The images written by one thread of writeExportImages at a time.
constexpr int kImagesPerJob = 16;

} // namespace

// An entry with an absolute path is copied from its file, and content whose head is no picture is
// refused. Only when that file does not exist (NoSource) does it fall back to held pixels; a
// relative or empty path always uses them.
ExportImageResult writeExportImage(const ImageEntry &image, const QString &destination)
{
    if (hasAbsolutePath(image)) {
        switch (copyRegularFileAtomically(image.filePath, destination, isPictureHead)) {
        case FileCopyResult::Copied:
            return ExportImageResult::Written;
        // The destination is the source itself; exportImageFailure reports nothing for IsSource.
        case FileCopyResult::SameFile:
            return ExportImageResult::IsSource;
        case FileCopyResult::Refused:
            return ExportImageResult::NotPicture;
        case FileCopyResult::Changing:
            return ExportImageResult::Changing;
        case FileCopyResult::Failed:
            return ExportImageResult::Failed;
        case FileCopyResult::NoSource:
            break; // the pixels the entry holds, if any
        }
    }
    return writeHeldPixels(image, destination);
}

// Writes images[i] to destinations[i] for the length of the shorter list. done and stop are shared
// with the caller, and a stop set from outside ends the work before the next image.
ExportImagesOutcome writeExportImages(const QList<ImageEntry> &images, const QStringList &destinations,
                                      std::atomic<int> &done, std::atomic<bool> &stop)
{
    const int count = int(std::min(images.size(), destinations.size()));
    // Each thread writes the slots of its own images only.
    std::vector<ExportImageResult> results(size_t(count), ExportImageResult::Failed);
    // Marks the slots actually written, so images skipped after a stop are neither counted as
    // written nor reported. It holds char rather than bool so that threads writing neighbouring
    // slots do not share the packed bits of vector<bool>.
    std::vector<char> attempted(size_t(count), 0);
    const auto writeRange = [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            if (stop.load(std::memory_order_relaxed))
                return;
            const ExportImageResult result = writeExportImage(images.at(i), destinations.at(i));
            results[size_t(i)] = result;
            attempted[size_t(i)] = 1;
            // After this, every thread and the submitting loop stop before their next image.
            if (result == ExportImageResult::Failed || result == ExportImageResult::Changing)
                stop.store(true);
            // done counts attempted images, not written ones, and is not raised for images skipped
            // after a stop.
            done.fetch_add(1, std::memory_order_relaxed);
        }
    };
    // Copies are mostly waits on the file system: several run at once even
    // on a machine of one core.
    const int threads = std::clamp(QThread::idealThreadCount(), 2, 8);
    // Up to kImagesPerJob images are written on the calling thread without a queue: 10 images make
    // no queue, while 40 make three jobs covering 0–15, 16–31 and 32–39.
    if (count <= kImagesPerJob) {
        writeRange(0, count);
    } else {
        JobQueue queue(threads, 2 * threads);
        // Checking stop here means no further jobs are submitted after a failure.
        for (int first = 0; first < count && !stop.load(); first += kImagesPerJob) {
            const int end = std::min(count, first + kImagesPerJob);
            // writeRange is captured by reference; queue.finish() below waits for the jobs, which
            // keeps writeRange, results and attempted alive while they run.
            queue.submit([&writeRange, first, end](int) { writeRange(first, end); });
        }
        queue.finish();
    }

    ExportImagesOutcome outcome;
    outcome.written.resize(count);
    // Results are read in index order, so failedIndex is the lowest failing index among the
    // attempted images, not necessarily the first write to fail in time.
    for (int i = 0; i < count; ++i) {
        if (!attempted[size_t(i)])
            continue;
        const ExportImageResult result = results[size_t(i)];
        outcome.written[i] = result == ExportImageResult::Written;
        if (result == ExportImageResult::NotPicture)
            outcome.notPictures.append(i);
        else if (result == ExportImageResult::NoPixels)
            outcome.missing.append(i);
        else if ((result == ExportImageResult::Failed || result == ExportImageResult::Changing) &&
                 outcome.failedIndex < 0) {
            outcome.failedIndex = i;
            outcome.failure = result;
        }
    }
    return outcome;
}

// Without a progress callback the work runs on this thread. With one, it runs on a separate thread
// while this thread polls done every 20 ms, so progress is only ever called here, with counts 1,
// 2, 3… up to done.
bool writeExportImagesReporting(const QList<ImageEntry> &images, const QStringList &destinations,
                                const ProgressCallback &progress)
{
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    ExportImagesOutcome outcome;
    const int total = int(images.size());
    if (!progress) {
        outcome = writeExportImages(images, destinations, done, stop);
    } else {
        std::thread writer([&] { outcome = writeExportImages(images, destinations, done, stop); });
        int told = 0;
        const auto tell = [&] {
            for (const int now = done.load(); told < now;)
                progress(++told, total);
        };
        // The loop also ends on stop, because after a failure done may never reach total; the tell
        // after join reports images finished in the meantime.
        while (done.load() < total && !stop.load()) {
            tell();
            QThread::msleep(20);
        }
        writer.join();
        tell();
    }
    // A failed or changing write is reported ahead of refused non-pictures. Entries with no pixels
    // (NoPixels) do not make the call fail.
    if (outcome.failedIndex >= 0) {
        const qsizetype i = outcome.failedIndex;
        ExportFailure::note(exportImageFailure(images.at(i), destinations.at(i), outcome.failure));
        return false;
    }
    if (!outcome.notPictures.isEmpty()) {
        const qsizetype i = outcome.notPictures.first();
        ExportFailure::note(exportImageFailure(images.at(i), destinations.at(i), ExportImageResult::NotPicture));
        return false;
    }
    return true;
}

// Names an entry in messages: its path with native separators, or "image <id>" when it has no
// path.
QString exportImageLabel(const ImageEntry &image)
{
    return image.filePath.isEmpty() ? QStringLiteral("image %1").arg(image.id)
                                    : QDir::toNativeSeparators(image.filePath);
}

// Written and IsSource give an empty string, meaning nothing to report. Failed names the
// destination; the other results name the source.
QString exportImageFailure(const ImageEntry &image, const QString &destination, ExportImageResult result)
{
    switch (result) {
    case ExportImageResult::Written:
    case ExportImageResult::IsSource:
        break;
    case ExportImageResult::NoPixels:
        return QStringLiteral("the image %1 cannot be found.").arg(exportImageLabel(image));
    case ExportImageResult::NotPicture:
        return QStringLiteral("%1 is no picture.").arg(exportImageLabel(image));
    case ExportImageResult::Changing:
        return ExportFailure::changingSource(exportImageLabel(image));
    case ExportImageResult::Failed:
        return QStringLiteral("could not write %1.").arg(QDir::toNativeSeparators(destination));
    }
    return QString();
}

// Judges a source without writing anything. With readHead false, an existing absolute file counts
// as a picture without checking its content. With readHead true, its first kCopyHeadBytes are
// tested, and a readable file (size >= 0) decides the answer. Otherwise the held bytes or pixels
// decide, and an entry with neither gives Missing.
ExportSource examineExportSource(const ImageEntry &image, bool readHead)
{
    if (hasAbsolutePath(image)) {
        if (!readHead) {
            if (QFileInfo(image.filePath).isFile())
                return ExportSource::Picture;
        } else {
            qint64 size = -1;
            const QByteArray head = readRegularFileHead(image.filePath, kCopyHeadBytes, &size);
            if (size >= 0)
                return isPictureHead(head) ? ExportSource::Picture : ExportSource::NotPicture;
        }
    }
    if (!image.hasInMemoryImage())
        return ExportSource::Missing;
    return holdsNoPictureBytes(image) ? ExportSource::NotPicture : ExportSource::Picture;
}

// Lists at most five names, plus an ellipsis when count is larger than the number shown. Count 7
// with names a to g gives "7 entries are no picture and were left out: a, b, c, d, e, …"; a count
// of 0 or less gives an empty string.
QString refusedEntriesNote(int count, const QStringList &names)
{
    if (count <= 0)
        return QString();
    QStringList shown = names.mid(0, 5);
    if (count > shown.size())
        shown.append(QStringLiteral("…"));
    return QStringLiteral("%1 %2 no picture and %3 left out: %4")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("entry is") : QStringLiteral("entries are"))
        .arg(count == 1 ? QStringLiteral("was") : QStringLiteral("were"))
        .arg(shown.join(QStringLiteral(", ")));
}

} // namespace Quillmark
