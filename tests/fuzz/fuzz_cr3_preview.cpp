// Looks for the JPEGs a CR3 carries in arbitrary bytes, copied to a buffer of their exact
// size so that a read past them is caught: every range found lies inside the bytes, starts
// with a JPEG's first marker, and there are never more than the preview and the few others.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The search is the window's (the fuzz build has no window library): its one source file
// is built into this target.
#include "ui/controls/CCr3Preview.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::vector<CCr3Preview::Range> jpegs = CCr3Preview::JpegCandidates(bytes.data(), bytes.size());
    if (jpegs.size() > size_t(CCr3Preview::kMaxOtherJpegs) + 1) __builtin_trap();
    for (const CCr3Preview::Range& jpeg : jpegs) {
        if (jpeg.offset > bytes.size() || jpeg.length > bytes.size() - jpeg.offset || jpeg.length < 3) __builtin_trap();
        if (std::memcmp(bytes.data() + jpeg.offset, "\xFF\xD8\xFF", 3) != 0) __builtin_trap();
    }
    return 0;
}
