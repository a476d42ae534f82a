#include "engine/raw/FileRIFFAnalyser.h"

#include <cstring>

#include "disk/IDevice.h"
#include "engine/model/ByteView.h"
#include "engine/raw/CRawFileReader.h"
#include "engine/raw/RawTypeIds.h"
#include "platform/MessagePump.h"

namespace {

// The form types. A chunk walk keeps its form in the two low bits of its state: the forms
// count different chunks as content, so walks of two forms never share a trail.
enum Form : uint8_t { kWebp = 0, kAvi = 1, kWave = 2 };
// In a chunk walk: a chunk of the file's content lies behind.
constexpr uint8_t kContentSeen = 4;
// The walk over the forms that follow a first AVI form; in it, kPadded: the form before the
// position had an odd size, and the position is past its pad byte.
constexpr uint8_t kFollowing = 8;
constexpr uint8_t kPadded = 4;

uint32_t LE32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool IsChunkId(const uint8_t* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

bool FormOf(const uint8_t* type, Form& form) {
    if (std::memcmp(type, "WEBP", 4) == 0) form = kWebp;
    else if (std::memcmp(type, "AVI ", 4) == 0) form = kAvi;
    else if (std::memcmp(type, "WAVE", 4) == 0) form = kWave;
    else return false;
    return true;
}

uint32_t TypeOf(Form form) {
    return form == kWebp ? rawtype::kWebp : form == kAvi ? rawtype::kAvi : rawtype::kWav;
}

// True for the chunk at p (its id in `id`) when it holds the file's content: a WebP's image
// or animation frame, an AVI's movie list, a WAV's sound data.
bool IsContent(CRawFileReader& reader, uint64_t p, const uint8_t* id, Form form) {
    switch (form) {
    case kWebp:
        return std::memcmp(id, "VP8 ", 4) == 0 || std::memcmp(id, "VP8L", 4) == 0 || std::memcmp(id, "ANMF", 4) == 0;
    case kAvi: {
        uint8_t type[4];
        return std::memcmp(id, "LIST", 4) == 0 && reader.ReadBytes(p + 8, type, 4) && std::memcmp(type, "movi", 4) == 0;
    }
    case kWave:
        return std::memcmp(id, "data", 4) == 0;
    }
    return false;
}

// The length of the chunk at p of a form that ends at `end` (candidate offsets): 8 + its
// size, and its pad byte unless the chunk ends the form. 0 where no chunk fits: too few
// bytes left, an id that is not one, a size that runs past the form's end.
uint64_t ChunkLength(CRawFileReader& reader, uint64_t p, uint64_t end, uint8_t (&head)[8]) {
    if (p > end || end - p < 8 || !reader.ReadBytes(p, head, sizeof head) || !IsChunkId(head)) return 0;
    const uint64_t size = LE32(head + 4);
    if (size > end - p - 8) return 0;
    return 8 + size + ((size & 1) != 0 && 8 + size < end - p ? 1 : 0);
}

struct Chunks {
    uint64_t end;  // the end of the last chunk that fits the form, or the form's end
    bool content;  // a chunk of the file's content is among them
};

// Walks the chunks of a form from p to the form's end `end`. Each step depends on the bytes
// at p, the form and the walk's state alone, and ends no later than `end`, so walks that
// meet share their trails through the memo, whatever their ends.
Chunks WalkChunks(CRawFileReader& reader, uint64_t p, uint64_t end, Form form) {
    WalkTrail trail(reader.Memo(), CWalkMemo::kRiff, reader.DeviceOffset(0));
    uint8_t state = form;
    for (uint64_t step = 0;; ++step) {
        if (step % 64 == 0) platform::PumpMessages();
        trail.Visit(p, state, end);
        uint8_t head[8];
        const uint64_t length = ChunkLength(reader, p, end, head);
        if (length == 0) break;
        if ((state & kContentSeen) == 0 && IsContent(reader, p, head, form)) state |= kContentSeen;
        p += length;
    }
    return {p, (state & kContentSeen) != 0};
}

// The end of the chunks that fit an "AVIX" form from p to `end`. Writers put a movie list
// and little else in these forms: more chunks than kExtensionChunks end the walk, as a chunk
// that does not fit does. Unlike the first form's, this walk keeps no trail of its own: a
// trail for every form that a walk over the forms passes would fill the memo on a disk of
// small forms, which then forgets what the walks ahead of the scan had left.
constexpr int kExtensionChunks = 16;
uint64_t ExtensionChunksEnd(CRawFileReader& reader, uint64_t p, uint64_t end) {
    for (int chunk = 0; chunk < kExtensionChunks; ++chunk) {
        uint8_t head[8];
        const uint64_t length = ChunkLength(reader, p, end, head);
        if (length == 0) break;
        p += length;
    }
    return p;
}

// Reads the header of a form "RIFF" <size> <type> at p; false when there is none.
bool ReadFormHeader(CRawFileReader& reader, uint64_t p, uint32_t& size, uint8_t (&type)[4]) {
    uint8_t head[12];
    if (!reader.ReadBytes(p, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0) return false;
    size = LE32(head + 4);
    std::memcpy(type, head + 8, 4);
    return size >= 4;  // at least the form type
}

// The forms "AVIX" that follow a first AVI form, from p, its end (past its pad byte when
// `padded`): the end of the file, after the last of them that is whole, or within the first
// one that is not, after its chunks that fit.
uint64_t FollowExtensions(CRawFileReader& reader, uint64_t p, bool padded) {
    WalkTrail trail(reader.Memo(), CWalkMemo::kRiff, reader.DeviceOffset(0));
    uint8_t state = kFollowing | kAvi | (padded ? kPadded : 0);
    uint64_t brokenEnd = 0;  // within a form that is not whole, the end of its chunks that fit
    for (uint64_t step = 0;; ++step) {
        if (step % 64 == 0) platform::PumpMessages();
        trail.Visit(p, state);
        uint32_t size = 0;
        uint8_t type[4];
        if (!ReadFormHeader(reader, p, size, type) || std::memcmp(type, "AVIX", 4) != 0) break;
        const uint64_t end = p + 8 + size;
        const uint64_t fits = ExtensionChunksEnd(reader, p + 12, end);
        if (fits != end) {
            brokenEnd = fits > p + 12 ? fits : 0;
            break;
        }
        p = end + (size & 1);
        state = kFollowing | kAvi | ((size & 1) != 0 ? kPadded : 0);
    }
    if (brokenEnd != 0) return brokenEnd;
    return (state & kPadded) != 0 ? p - 1 : p;
}

}  // namespace

FileRIFFAnalyser::FileRIFFAnalyser() {
    m_nTypeId = 53;  // the RIFF row of the analyser list; hits take the form's type
}

bool FileRIFFAnalyser::CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) {
    const ByteView v{sector, kHeaderBytes};
    Form form = kWebp;
    if (!v.Equals(0, "RIFF", 4) || !FormOf(sector + 8, form)) return false;
    if (v.U32(4) < 12) return false;  // the form type and at least one chunk header
    switch (form) {
    case kWebp:
        // The first chunk is the image, or the extended header of fixed size; a lossy image
        // begins with a key frame and its start code, a lossless one with its signature byte.
        if (v.Equals(12, "VP8 ", 4)) {
            const uint8_t startCode[3] = {0x9D, 0x01, 0x2A};
            if (!v.Equals(23, startCode, 3)) return false;
        } else if (v.Equals(12, "VP8L", 4)) {
            if (v.U8(20) != 0x2F) return false;
        } else if (!v.Equals(12, "VP8X", 4) || v.U32(16) != 10) {
            return false;
        }
        break;
    case kAvi:
        if (!v.Equals(12, "LIST", 4) || !v.Equals(20, "hdrl", 4)) return false;
        break;
    case kWave:
        if (!IsChunkId(sector + 12)) return false;
        break;
    }
    hit.m_nTypeId = TypeOf(form);
    return true;
}

bool FileRIFFAnalyser::CalculateFileSize(CRawFileInfo& hit, CRawFileReader& reader) {
    uint32_t size = 0;
    uint8_t type[4];
    Form form = kWebp;
    if (!ReadFormHeader(reader, 0, size, type) || !FormOf(type, form)) return false;
    const uint64_t end = 8 + uint64_t(size);
    const Chunks chunks = WalkChunks(reader, 12, end, form);
    uint64_t length = end;
    if (chunks.end != end) {
        // Not whole: the chunks that fit, when they hold the content.
        if (!chunks.content) return false;
        length = chunks.end;
    } else if (form == kAvi) {
        length = FollowExtensions(reader, end + (size & 1), (size & 1) != 0);
    }
    // No length past the device's end.
    IDevice* device = reader.GetDevice();
    if (device != nullptr) {
        const uint64_t sectors = device->GetSectorCount();
        const uint64_t first = reader.GetFirstSector();
        const uint64_t left = first < sectors ? (sectors - first) * uint64_t(reader.GetSectorSize()) : 0;
        if (length > left) length = left;
    }
    hit.m_nTypeId = TypeOf(form);
    hit.m_nSize = length;
    return length != 0;
}
