/*
 * Passes each raw file name that a listing could not name to every counting scope open on this
 * thread, each scope keeping a path once.
 */
#include "formats/UnreadableFileNames.h"

namespace Quillmark {

bool UnreadableFileNames::isCounting()
{
    return anyOpen();
}

void UnreadableFileNames::note(const QByteArray &rawPath)
{
    forEachOpen([&rawPath](UnreadableFileNames &scope) {
        if (scope.m_seen.contains(rawPath))
            return;
        scope.m_seen.insert(rawPath);
        scope.m_paths.append(QString::fromUtf8(rawPath));
    });
}

} // namespace Quillmark
