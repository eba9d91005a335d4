#include "model/LeftOutAttributes.h"

namespace Quillmark {

namespace {

thread_local LeftOutAttributes *t_innermost = nullptr;

} // namespace

LeftOutAttributes::LeftOutAttributes() : m_outer(t_innermost)
{
    t_innermost = this;
}

LeftOutAttributes::~LeftOutAttributes()
{
    t_innermost = m_outer;
}

void LeftOutAttributes::note()
{
    for (LeftOutAttributes *scope = t_innermost; scope; scope = scope->m_outer)
        ++scope->m_count;
}

} // namespace Quillmark
