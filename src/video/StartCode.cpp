/*
 * Finds 00 00 01 prefixes by locating each 01 byte and checking the two bytes before it.
 */
#include "video/StartCode.h"

#include <cstring>

namespace Quillmark {

std::size_t nextStartCode(const uint8_t *data, std::size_t size, std::size_t from)
{
    // Starting at from + 2 keeps data[i - 2] within the buffer.
    for (std::size_t i = from + 2; i < size;) {
        const void *one = std::memchr(data + i, 1, size - i);
        if (!one)
            return size;
        i = std::size_t(static_cast<const uint8_t *>(one) - data);
        if (data[i - 1] == 0 && data[i - 2] == 0)
            return i - 2;
        ++i;
    }
    return size;
}

std::size_t nextStartCodeWithKind(const uint8_t *data, std::size_t size, std::size_t from)
{
    if (size == 0)
        return size;
    // Searching size - 1 bytes leaves a kind byte after any prefix found.
    const std::size_t at = nextStartCode(data, size - 1, from);
    return at < size - 1 ? at : size;
}

} // namespace Quillmark
