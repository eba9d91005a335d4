/*
 * Walks the packet's start codes to the first picture header and returns its coding type; with no
 * picture header it tells a packet with start codes from one with none at all.
 */
#include "video/Mpeg12PictureReader.h"

#include "video/StartCode.h"

namespace Quillmark {

Mpeg12PictureReader::Type Mpeg12PictureReader::firstPicture(const uint8_t *data, std::size_t size)
{
    if (!data)
        return Unknown;
    // Picture start code 00 00 01 00, then temporal_reference (10 bits) and
    // picture_coding_type (3 bits).
    bool startCodes = false;
    for (std::size_t i = nextStartCodeWithKind(data, size, 0); i < size;
         i = nextStartCodeWithKind(data, size, i + 1)) {
        startCodes = true;
        if (data[i + 3] != 0)
            continue;
        if (i + 5 >= size)
            return Unknown;
        // Byte i+4 and two bits of i+5 hold temporal_reference, so the type is the next three
        // bits: 0x48 gives (0x48 >> 3) & 7 = 1, Intra.
        const int type = (data[i + 5] >> 3) & 0x7;
        return type >= Intra && type <= Bidirectional ? Type(type) : Unknown;
    }
    return startCodes ? NoPicture : Headerless;
}

} // namespace Quillmark
