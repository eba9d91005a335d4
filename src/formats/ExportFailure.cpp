/*
 * Stores a failure reason in the open ExportFailure scopes of this thread (forEachOpen), and words
 * the reason for a source that kept changing while read.
 */
#include "formats/ExportFailure.h"

#include <QDir>

namespace Quillmark {

void ExportFailure::note(const QString &reason)
{
    forEachOpen([&reason](ExportFailure &scope) { scope.m_reason = reason; });
}

QString ExportFailure::changingSource(const QString &source)
{
    return QStringLiteral("%1 kept changing while it was read (another program is writing it); "
                          "try again once it is saved.")
        .arg(QDir::toNativeSeparators(source));
}

} // namespace Quillmark
