/*
 * Adds one to the count of every open LeftOutAttributes object.
 */
#include "model/LeftOutAttributes.h"

namespace Quillmark {

void LeftOutAttributes::note()
{
    forEachOpen([](LeftOutAttributes &scope) { ++scope.m_count; });
}

} // namespace Quillmark
