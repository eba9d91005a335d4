#include "video/H264NalReader.h"

#include "video/StartCode.h"

#include <vector>

namespace Quillmark {

namespace {

constexpr int codedSlice = 1;
constexpr int idrSlice = 5;
constexpr int seiUnit = 6;
constexpr int lastHevcSlice = 31;
constexpr int recoveryPointPayload = 6;
// Bytes of an SEI looked at: recovery points come first in the SEI units
// encoders write, and a message of this size is read whole.
constexpr std::size_t seiBytesRead = 256;

// The unit's payload without its emulation prevention bytes (00 00 03).
std::vector<uint8_t> unescaped(const uint8_t *data, std::size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

// Exp-Golomb ue(v) at the start of `bytes`; -1 when it does not fit.
int unsignedGolomb(const std::vector<uint8_t> &bytes, std::size_t from, std::size_t end)
{
    std::size_t bit = from * 8;
    const std::size_t last = end * 8;
    int zeros = 0;
    while (bit < last && !((bytes[bit / 8] >> (7 - bit % 8)) & 1)) {
        ++zeros;
        ++bit;
    }
    if (bit >= last || zeros > 30)
        return -1;
    ++bit;
    int value = 0;
    for (int i = 0; i < zeros; ++i, ++bit) {
        if (bit >= last)
            return -1;
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return (1 << zeros) - 1 + value;
}

} // namespace

void H264NalReader::readConfiguration(const uint8_t *data, std::size_t size, bool isHevc)
{
    hevc = isHevc;
    lengthSize = 0;
    // avcC and hvcC start with configuration version 1; Annex B with a start code.
    if (!data || size < 7 || data[0] != 1)
        return;
    if (!hevc)
        lengthSize = (data[4] & 3) + 1;
    else if (size >= 23)
        lengthSize = (data[21] & 3) + 1;
}

H264NalReader::Units H264NalReader::inspect(const uint8_t *data, std::size_t size) const
{
    Units units;
    if (!data || size == 0)
        return units;
    if (lengthSize > 0) {
        // As FFmpeg splits a length-prefixed packet: a length past the bytes
        // left fails the whole packet.
        std::size_t at = 0;
        while (size - at >= 4 && size - at >= std::size_t(lengthSize)) {
            std::size_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = (length << 8) | data[at + std::size_t(i)];
            at += std::size_t(lengthSize);
            if (length > size - at) {
                units.splittable = false;
                return units;
            }
            inspectUnit(data + at, length, &units);
            at += length;
        }
        return units;
    }
    // Start codes: a unit runs to the next one.
    std::size_t start = std::size_t(-1);
    for (std::size_t i = nextStartCode(data, size, 0); i < size; i = nextStartCode(data, size, i + 3)) {
        if (start != std::size_t(-1))
            inspectUnit(data + start, i - start, &units);
        start = i + 3;
    }
    if (start != std::size_t(-1) && start < size)
        inspectUnit(data + start, size - start, &units);
    return units;
}

void H264NalReader::inspectUnit(const uint8_t *unit, std::size_t size, Units *units) const
{
    if (hevc) {
        // A two-byte header whose temporal id (plus 1) is never 0: the
        // decoder passes over a unit of zeros. Types 0 to 31 are slices.
        if (size < 2 || (unit[1] & 7) == 0)
            return;
        units->anyUnit = true;
        units->slice = units->slice || (size > 2 && ((unit[0] >> 1) & 0x3f) <= lastHevcSlice);
        return;
    }
    // Type 0 is unspecified, and a unit of zeros is one: the decoder passes
    // over it.
    if (size == 0 || (unit[0] & 0x1f) == 0)
        return;
    units->anyUnit = true;
    if (size < 2)
        return;
    const int type = unit[0] & 0x1f;
    const bool referred = (unit[0] & 0x60) != 0;
    if (type >= codedSlice && type <= idrSlice)
        units->slice = true;
    if (type == idrSlice || type == codedSlice) {
        units->idr = units->idr || type == idrSlice;
        units->reference = units->reference || referred;
        return;
    }
    if (type != seiUnit || units->recoveryFrames >= 0)
        return;
    const std::vector<uint8_t> payload = unescaped(unit + 1, std::min(size - 1, seiBytesRead));
    std::size_t at = 0;
    // SEI messages: type and size as runs of 0xFF plus a last byte, then the payload.
    while (at < payload.size() && payload[at] != 0x80) {
        int kind = 0;
        while (at < payload.size() && payload[at] == 0xff)
            kind += payload[at++];
        if (at >= payload.size())
            return;
        kind += payload[at++];
        std::size_t length = 0;
        while (at < payload.size() && payload[at] == 0xff)
            length += payload[at++];
        if (at >= payload.size())
            return;
        length += payload[at++];
        if (kind == recoveryPointPayload) {
            units->recoveryFrames = unsignedGolomb(payload, at, std::min(payload.size(), at + length));
            return;
        }
        at += length;
    }
}

} // namespace Quillmark
