#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmark {

// Where the next start code prefix (00 00 01) at or after `from` begins in
// `data`: it lies whole within `size` bytes; `size` when none does. Looks for
// the 01 with memchr, which passes over a whole packet of coded picture data
// quickly.
std::size_t nextStartCode(const uint8_t *data, std::size_t size, std::size_t from);

// As nextStartCode, for a start code with a byte after it (the kind of unit
// it starts): `size` when none has.
std::size_t nextStartCodeWithKind(const uint8_t *data, std::size_t size, std::size_t from);

} // namespace Quillmark
