/*
 * Decides whether two video entries are the same video: held bytes are compared directly, bare
 * paths match only when equal and absolute, and a mixed pair streams the named file against the
 * held bytes.
 */
#include "app/MediaIdentity.h"

#include "model/PathInFolder.h"
#include "model/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace Quillmark {

bool fileHoldsBytes(const QString &path, const QByteArray &bytes)
{
    QFile file;
    if (!openRegularFile(file, path) || file.size() != bytes.size())
        return false;
    // Reads in 1 MiB pieces, so a 2.5 MiB video takes three reads, the last of 0.5 MiB.
    constexpr qint64 piece = qint64(1) << 20;
    for (qint64 offset = 0; offset < bytes.size(); offset += piece) {
        const qint64 length = std::min(piece, bytes.size() - offset);
        const QByteArray read = file.read(length);
        if (read.size() != length || std::memcmp(read.constData(), bytes.constData() + offset, size_t(length)) != 0)
            return false;
    }
    return true;
}

bool isSameVideo(const VideoEntry &a, const VideoEntry &b)
{
    const bool aHeld = !a.bytes.isEmpty();
    const bool bHeld = !b.bytes.isEmpty();
    if (aHeld && bHeld)
        return a.bytes == b.bytes;
    if (!aHeld && !bHeld)
        return a.filePath == b.filePath && isAbsoluteFilePath(a.filePath);
    // Exactly one side holds bytes here, and the other must name an absolute path before its file
    // is read.
    const VideoEntry &held = aHeld ? a : b;
    const VideoEntry &inFile = aHeld ? b : a;
    return isAbsoluteFilePath(inFile.filePath) && fileHoldsBytes(inFile.filePath, held.bytes);
}

} // namespace Quillmark
