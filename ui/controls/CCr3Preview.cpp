#include "ui/controls/CCr3Preview.h"

#include <algorithm>
#include <cstring>

#include "engine/model/ByteView.h"

namespace {

uint64_t BigEndian(const ByteView& bytes, size_t at, size_t n) {
    if (!bytes.Has(at, n)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | bytes.U8(at + i);
    return value;
}

// The first `text` (of `length` bytes) in [from, to) of the bytes, `to` when there is none.
size_t Find(const uint8_t* data, size_t from, size_t to, const char* text, size_t length) {
    if (from >= to || to - from < length) return to;
    const uint8_t* end = data + to;
    const auto* wanted = reinterpret_cast<const uint8_t*>(text);  // bytes of 0x80 and above compare as such
    const auto* found = std::search(data + from, end, wanted, wanted + length);
    return found == end ? to : size_t(found - data);
}

}  // namespace

size_t CCr3Preview::FindJpegStart(const uint8_t* data, size_t from, size_t to) {
    return Find(data, from, to, "\xFF\xD8\xFF", 3);
}

bool CCr3Preview::FindPreviewBox(const uint8_t* data, size_t size, Range& jpeg) {
    const ByteView bytes(data, size);
    size_t at = 0;
    for (int box = 0; box < kMaxBoxes && bytes.Has(at, 8); ++box) {
        uint64_t length = BigEndian(bytes, at, 4);
        size_t header = 8;
        if (length == 1) {  // a 64-bit size follows the name
            length = BigEndian(bytes, at + 8, 8);
            header = 16;
        } else if (length == 0) {  // to the end of the file
            length = size - at;
        }
        if (length < header) return false;
        // A box that runs past the bytes read is looked into as far as they go.
        const size_t end = length > size - at ? size : at + size_t(length);
        if (bytes.Equals(at + 4, "uuid", 4)) {
            const size_t name = Find(data, at + header, end, "PRVW", 4);
            const size_t start = name < end ? FindJpegStart(data, name + 4, end) : end;
            if (start < end) {
                jpeg = Range{start, end - start};
                return true;
            }
        }
        if (end >= size) return false;
        at = end;
    }
    return false;
}

std::vector<CCr3Preview::Range> CCr3Preview::JpegCandidates(const uint8_t* data, size_t size) {
    std::vector<Range> jpegs;
    if (data == nullptr || size == 0) return jpegs;
    Range preview;
    if (FindPreviewBox(data, size, preview)) jpegs.push_back(preview);
    const size_t most = jpegs.size() + size_t(kMaxOtherJpegs);
    for (size_t at = FindJpegStart(data, 0, size); at < size && jpegs.size() < most;
         at = FindJpegStart(data, at + 3, size)) {
        if (preview.length == 0 || at != preview.offset) jpegs.push_back(Range{at, size - at});
    }
    return jpegs;
}
