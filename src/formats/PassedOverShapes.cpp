/*
 * Keeps per-kind counts of shapes that readers skipped: note adds to each scope that forEachOpen
 * yields for the calling thread, and count and summary read back one scope's list of pairs.
 */
#include "formats/PassedOverShapes.h"

#include <QStringList>

#include <algorithm>

namespace Quillmark {

int PassedOverShapes::count() const
{
    int total = 0;
    for (const auto &kind : m_kinds)
        total += kind.second;
    return total;
}

QString PassedOverShapes::summary() const
{
    QStringList parts;
    for (const auto &kind : m_kinds)
        parts.append(QStringLiteral("%1 %2").arg(kind.second).arg(kind.first));
    return parts.join(QStringLiteral(", "));
}

void PassedOverShapes::note(const QString &kind, int count)
{
    // A zero or negative count adds nothing, so a reader may pass its tally every time.
    if (count <= 0)
        return;
    forEachOpen([&kind, count](PassedOverShapes &scope) {
        auto found = std::find_if(scope.m_kinds.begin(), scope.m_kinds.end(),
                                  [&kind](const QPair<QString, int> &k) { return k.first == kind; });
        // A kind already met grows in place, which keeps the first-met order that summary prints.
        if (found != scope.m_kinds.end())
            found->second += count;
        else
            scope.m_kinds.append({kind, count});
    });
}

} // namespace Quillmark
