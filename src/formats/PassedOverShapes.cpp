#include "formats/PassedOverShapes.h"

#include <QStringList>

#include <algorithm>

namespace Quillmark {

namespace {

thread_local PassedOverShapes *t_innermost = nullptr;

} // namespace

PassedOverShapes::PassedOverShapes() : m_outer(t_innermost)
{
    t_innermost = this;
}

PassedOverShapes::~PassedOverShapes()
{
    t_innermost = m_outer;
}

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

void PassedOverShapes::note(const QString &kind)
{
    for (PassedOverShapes *scope = t_innermost; scope; scope = scope->m_outer) {
        auto found = std::find_if(scope->m_kinds.begin(), scope->m_kinds.end(),
                                  [&kind](const QPair<QString, int> &k) { return k.first == kind; });
        if (found != scope->m_kinds.end())
            ++found->second;
        else
            scope->m_kinds.append({kind, 1});
    }
}

} // namespace Quillmark
