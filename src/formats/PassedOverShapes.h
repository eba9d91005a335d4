#pragma once

#include "model/ThreadScope.h"

#include <QList>
#include <QPair>
#include <QString>

namespace Quillmark {

// Shapes and tags of a kind a reader does not read (a CVAT cuboid, say) would
// otherwise be left out of an import without a word. While an object of this
// class lives, the readers on the calling thread note each one they pass
// over, so that the import can say how many of each kind it did not read.
// Objects nest; each counts what was met while it lived. Outside any object
// nothing is kept.
class PassedOverShapes final : public ThreadScope<PassedOverShapes> {
public:
    // How many were passed over, of every kind.
    int count() const;
    // "2 CVAT <cuboid>, 1 CVAT <tag3d>": the kinds in the order first met;
    // empty when none was passed over.
    QString summary() const;

    // Notes `count` shapes of the kind (as the file names it, "CVAT <cuboid>").
    static void note(const QString &kind, int count = 1);

private:
    QList<QPair<QString, int>> m_kinds;
};

} // namespace Quillmark
