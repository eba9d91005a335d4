#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmark {

// Reads the NAL unit structure of H.264 and H.265 packets, as far as it
// matters for numbering and seeking, without decoding:
// - whether FFmpeg's decoder can split the packet into NAL units at all: a
//   length-prefixed packet (MP4, Matroska) whose lengths run past its end (a
//   damaged file) is refused whole and gives no picture;
// - whether it holds a slice of a picture at all (a packet of zeros holds none);
// - for H.264, whether the packet starts an IDR picture, and the recovery
//   point its SEI announces: a stream coded with intra refresh has a single
//   IDR picture and, after it, recovery points from which the picture is
//   refreshed column by column over several pictures (cameras, drones,
//   low-latency encoders write it).
class H264NalReader {
public:
    struct Units {
        // FFmpeg's decoder splits the packet; when false nothing else is known.
        bool splittable = true;
        // NAL units in the packet at all, and a slice of a picture among them
        // (H.264 and H.265): without one the decoder gives out no picture for
        // the packet, and without any unit the packet is damaged data (a
        // stretch of the file overwritten with zeros holds lengths of 0 or no
        // start code).
        bool anyUnit = false;
        bool slice = false;
        bool idr = false;
        // A slice of a picture later pictures refer to (nal_ref_idc not 0).
        bool reference = false;
        // Reference pictures, counted in decode order from this one, until the
        // stream is whole again (the SEI's recovery_frame_cnt, in frame_num
        // steps); -1 without a recovery point.
        int recoveryFrames = -1;
    };

    // Learns how the stream stores NAL units from its extradata: lengths of
    // 1 to 4 bytes (avcC, hvcC) or start codes (none, or Annex B).
    void readConfiguration(const uint8_t *data, std::size_t size, bool hevc);
    Units inspect(const uint8_t *data, std::size_t size) const;

private:
    void inspectUnit(const uint8_t *unit, std::size_t size, Units *units) const;

    bool hevc = false;
    // Bytes of each NAL unit's length; 0 for start codes.
    int lengthSize = 0;
};

} // namespace Quillmark
