#pragma once

#include "model/ThreadScope.h"

namespace Quillmark {

// Attribute values that a dataset reader left out because they nest deeper
// than a project can keep (maxAttributeNesting, AnnotationAttributes.h).
// While an object of this class lives, the readers on the calling thread
// count every value they leave out, so that an import can say so instead of
// silently keeping less. Objects nest; each counts what was met while it
// lived. Outside any object nothing is counted.
class LeftOutAttributes final : public ThreadScope<LeftOutAttributes> {
public:
    int count() const { return m_count; }

    // Counts one value left out.
    static void note();

private:
    int m_count = 0;
};

} // namespace Quillmark
