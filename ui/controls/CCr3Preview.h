#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Where a Canon CR3 keeps the JPEG pictures it carries, so that the window shows one
// instead of decoding the raw data. A CR3 is an ISO base media file: 'ftyp' (brand "crx "),
// 'moov' (whose Canon 'uuid' box holds a 160 x 120 JPEG in its 'THMB' box), then top-level
// 'uuid' boxes, one of which holds the 'PRVW' box with a JPEG of about 1620 x 1080, then the
// raw data in 'mdat'. Within the PRVW box the JPEG follows a short header
// (offset / size / meaning, big-endian):
//   0  4  box size        4  4  "PRVW"
//   8  4  unknown (0)    12  2  unknown (1)
//  14  2  width          16  2  height
//  18  2  unknown (1)    20  4  the JPEG's length
// The header is not relied on: the JPEG is found by its start-of-image marker after the
// box's name and handed to a JPEG decoder, which stops at its end-of-image marker.
class CCr3Preview {
public:
    // Top-level boxes looked at before the search gives up on finding the preview's.
    static constexpr int kMaxBoxes = 64;
    // JPEGs tried besides the preview, in file order.
    static constexpr int kMaxOtherJpegs = 4;

    struct Range {
        size_t offset = 0;
        size_t length = 0;
    };

    // The JPEGs to try, best first, in `data` (the file's first bytes): the PRVW box's, then
    // the first few other starts of a JPEG, each running to the end of the box that holds it
    // (the preview's) or of the bytes given. Bounded work: one pass over the bytes for each.
    static std::vector<Range> JpegCandidates(const uint8_t* data, size_t size);

private:
    // The start of the first JPEG (FF D8 FF) in [from, to), `to` when there is none.
    static size_t FindJpegStart(const uint8_t* data, size_t from, size_t to);
    // The range of the JPEG in the top-level box holding a PRVW box; false when none holds it.
    static bool FindPreviewBox(const uint8_t* data, size_t size, Range& jpeg);
};
