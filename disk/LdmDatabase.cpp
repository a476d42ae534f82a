#include "disk/LdmDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "engine/model/ByteView.h"

namespace {

constexpr int kSector = 512;

uint64_t BigEndian(ByteView v, size_t off, size_t n) {
    if (n > 8 || !v.Has(off, n)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 8) | v.Data()[off + i];
    return value;
}

// Copies the zero-terminated text of `field` into `out` (capacity `size`, always terminated).
void CopyText(ByteView field, char* out, size_t size) {
    size_t n = 0;
    while (n + 1 < size && n < field.Size() && field.Data()[n] != 0) ++n;
    std::memcpy(out, field.Data(), n);
    out[n] = '\0';
}

bool ReadSector(IDevice& disk, uint64_t sector, uint8_t (&buffer)[kSector]) {
    std::memset(buffer, 0, sizeof buffer);
    return disk.ReadSectors(buffer, sector, 1, kSector);
}

// Walks the data of one record. A fixed field that does not lie inside the record marks the
// walk as failed; variable-length fields follow their own rules (ReadLdmNumber, ReadLdmString).
class FieldReader {
public:
    explicit FieldReader(ByteView data) : m_data(data) {}

    uint64_t Number() {
        uint64_t value = ~uint64_t{0};
        Consume(ReadLdmNumber(m_data.Data() + m_nPos, &value, Left()));
        return value;
    }
    std::string String(size_t maxChars) {
        std::string value;
        Consume(ReadLdmString(m_data.Data() + m_nPos, &value, Left(), maxChars));
        return value;
    }
    // The `n` bytes `at` bytes from the current position, which does not move.
    ByteView FixedAt(size_t at, size_t n) {
        if (!m_data.Has(m_nPos + at, n)) m_bFailed = true;
        return m_data.Sub(m_nPos + at, n);
    }
    void Skip(size_t n) {
        if (n > Left()) m_bFailed = true;
        m_nPos += std::min(n, Left());
    }
    bool Failed() const { return m_bFailed; }

private:
    size_t Left() const { return m_data.Size() - m_nPos; }
    // A field with no length byte left to read fails the walk.
    void Consume(size_t used) {
        if (used == 0) m_bFailed = true;
        m_nPos += used;
    }

    ByteView m_data;
    size_t m_nPos = 0;
    bool m_bFailed = false;
};

// Flags 2 add a trailing string after the GUID, which is not used.
void DecodeVolume(FieldReader& r, LdmDatabase& out) {
    LdmVolumeRecord v;
    v.id = r.Number();
    v.name = r.String(127);
    r.String(64);  // type text ("gen", "raid5")
    v.volumeType = r.FixedAt(15, 1).U8(0);
    r.Skip(22);
    v.componentCount = r.Number();
    r.Skip(16);
    v.size = r.Number();
    v.partitionType = r.FixedAt(4, 1).U8(0);
    const ByteView guid = r.FixedAt(5, sizeof v.guid);
    if (guid.Size() == sizeof v.guid) std::memcpy(v.guid, guid.Data(), sizeof v.guid);
    if (!r.Failed()) out.volumes.push_back(std::move(v));
}

void DecodeComponent(FieldReader& r, uint8_t flags, LdmDatabase& out) {
    LdmComponentRecord c;
    c.id = r.Number();
    r.String(0);  // name
    r.String(0);  // state
    c.type = r.FixedAt(0, 1).U8(0);
    r.Skip(5);
    c.childCount = r.Number();
    r.Skip(16);
    c.parentId = r.Number();
    if (flags == 0x10) {
        r.Skip(1);
        c.stripeSize = r.Number();
        c.columns = r.Number();
    }
    if (!r.Failed()) out.components.push_back(c);
}

void DecodePartition(FieldReader& r, uint8_t flags, LdmDatabase& out) {
    LdmPartitionRecord p;
    p.id = r.Number();
    r.String(0);  // name
    p.start = BigEndian(r.FixedAt(12, 8), 0, 8);
    p.volumeOffset = BigEndian(r.FixedAt(20, 8), 0, 8);
    r.Skip(28);
    p.size = r.Number();
    p.parentId = r.Number();
    p.diskId = r.Number();
    if (flags == 0x08 || flags == 0x48) p.column = int(r.Number());
    if (!r.Failed()) out.partitions.push_back(p);
}

void DecodeDisk(FieldReader& r, bool binary, LdmDatabase& out) {
    LdmDiskRecord d;
    d.id = r.Number();
    r.String(0);  // name
    if (binary) {
        const ByteView bytes = r.FixedAt(0, 16);
        uint8_t g[16] = {};
        if (bytes.Size() == sizeof g) std::memcpy(g, bytes.Data(), sizeof g);
        char text[37];
        std::snprintf(text, sizeof text,
                      "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[0], g[1], g[2],
                      g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
        d.guidText = text;
        d.binaryGuid = true;
    } else {
        d.guidText = r.String(64);
    }
    if (!r.Failed()) out.disks.push_back(std::move(d));
}

// A block's place in the area, by its group and record number.
using BlockKey = std::pair<uint32_t, uint16_t>;

struct Continuation {
    size_t offset;  // of the block in the area
    bool used;
};

// Marks the continuations 1 .. blockCount - 1 of `group` as used by one record. False when
// one is missing or already joined to an earlier record of the group, so no block's bytes
// are ever copied into two records.
bool ClaimContinuations(uint32_t group, uint16_t blockCount, std::map<BlockKey, Continuation>& continuations) {
    for (uint16_t number = 1; number < blockCount; ++number) {
        const auto it = continuations.find({group, number});
        if (it == continuations.end() || it->second.used) return false;
    }
    for (uint16_t number = 1; number < blockCount; ++number) continuations.at({group, number}).used = true;
    return true;
}

}  // namespace

bool IsDynamicDisk(IDevice& disk) {
    uint8_t sector[kSector];
    if (ReadSector(disk, 2, sector)) {
        static const char kName[] = "LDM metadata partition";
        uint8_t expected[64] = {};
        for (size_t i = 0; i + 1 < sizeof kName; ++i) expected[2 * i] = uint8_t(kName[i]);
        if (std::memcmp(sector + 56, expected, sizeof expected) == 0) return true;
    }
    if (!ReadSector(disk, 0, sector)) return false;
    for (int i = 0; i < 4; ++i)
        if (sector[446 + 16 * i + 4] == 0x42) return true;
    return false;
}

bool DecodePrivHead(const uint8_t* sector, size_t size, PrivHead& out) {
    const ByteView v(sector, size);
    if (!v.Equals(0, "PRIVHEAD", 8) || !v.Has(0, kSector)) return false;
    out = PrivHead{};
    CopyText(v.Sub(0x30, 64), out.diskId, sizeof out.diskId);
    CopyText(v.Sub(0xF0, 32), out.diskGroupName, sizeof out.diskGroupName);
    out.logicalDiskStart = BigEndian(v, 0x11B, 8);
    out.configStart = BigEndian(v, 0x12B, 8);
    return true;
}

bool FindPrivHead(IDevice& disk, PrivHead& out) {
    const uint64_t count = disk.GetSectorCount();
    uint8_t sector[kSector];
    for (uint64_t at : {count - 1, uint64_t{6}, uint64_t{2081}}) {
        if (count == 0 && at == count - 1) continue;
        if (ReadSector(disk, at, sector) && DecodePrivHead(sector, sizeof sector, out)) return true;
    }
    return false;
}

bool ReadLdmConfig(IDevice& disk, const PrivHead& head, std::vector<LdmRecord>& out) {
    const uint64_t sectors = disk.GetSectorCount();
    // Two sectors of room are kept past the area, so a start near the end has nothing to read.
    if (head.configStart >= sectors || sectors - head.configStart <= 2) return false;
    const uint64_t count = std::min(kLdmConfigSectors, sectors - head.configStart - 2);
    std::vector<uint8_t> area(size_t(count) * kSector);
    if (!disk.ReadSectors(area.data(), head.configStart, count, kSector)) return false;
    ParseVblks(area.data(), area.size(), out);
    return true;
}

void ParseVblks(const uint8_t* buffer, size_t byteCount, std::vector<LdmRecord>& out) {
    struct First {
        size_t offset;
        uint32_t group;
        uint16_t blockCount;
        uint32_t dataSize;
    };
    std::vector<First> firsts;
    std::map<BlockKey, Continuation> continuations;  // the first such block in the area wins
    for (size_t off = 0; off + kVblkSize <= byteCount; off += kVblkSize) {
        const ByteView block(buffer + off, kVblkSize);
        if (!block.Equals(0, "VBLK", 4)) continue;
        const uint32_t group = uint32_t(BigEndian(block, 0x08, 4));
        const uint16_t number = uint16_t(BigEndian(block, 0x0C, 2));
        const uint16_t blockCount = uint16_t(BigEndian(block, 0x0E, 2));
        if (group == 0) continue;
        if (blockCount != 0 && number == 0)
            firsts.push_back({off, group, blockCount, uint32_t(BigEndian(block, 0x14, 4))});
        else if (blockCount > 1 && number != 0)
            continuations.emplace(BlockKey{group, number}, Continuation{off, false});
    }
    for (const First& f : firsts) {
        // The data must fit the blocks the group claims before anything is allocated for it.
        if (f.dataSize > kVblkFirstData + uint64_t(f.blockCount - 1) * kVblkMoreData) continue;
        const bool joined = f.blockCount > 1 && f.dataSize > kVblkFirstData;
        if (joined) {
            // Every block but the last is full, so the data size fixes how many are used.
            const uint64_t more = (f.dataSize - kVblkFirstData + kVblkMoreData - 1) / kVblkMoreData;
            if (more + 1 != f.blockCount || !ClaimContinuations(f.group, f.blockCount, continuations)) continue;
        }
        LdmRecord record(size_t(f.dataSize) + kVblkHeaderSize, 0);
        std::memcpy(record.data(), buffer + f.offset, std::min(record.size(), kVblkSize));
        for (uint16_t number = 1; joined && number < f.blockCount; ++number) {
            const size_t at = kVblkHeaderSize + kVblkFirstData + size_t(number - 1) * kVblkMoreData;
            const size_t n = std::min(kVblkMoreData, record.size() - at);
            std::memcpy(record.data() + at, buffer + continuations.at({f.group, number}).offset + 16, n);
        }
        out.push_back(std::move(record));
    }
}

size_t ReadLdmNumber(const uint8_t* bytes, uint64_t* value, size_t bytesLeft) {
    *value = ~uint64_t{0};
    if (bytesLeft == 0) return 0;
    const size_t length = bytes[0];
    if (length == 0 || length > 64 || length > bytesLeft - 1) return 1;
    uint64_t v = 0;
    for (size_t i = 1; i <= length; ++i) v = (v << 8) | bytes[i];
    *value = v;
    return 1 + length;
}

size_t ReadLdmString(const uint8_t* bytes, std::string* value, size_t bytesLeft, size_t maxChars) {
    value->clear();
    if (bytesLeft == 0) return 0;
    const size_t length = bytes[0];
    if (length == 0 || length > bytesLeft - 1) return 1;
    value->assign(reinterpret_cast<const char*>(bytes + 1), std::min(length, maxChars));
    return 1 + length;
}

void DecodeLdmRecords(const std::vector<LdmRecord>& records, LdmDatabase& out) {
    for (const LdmRecord& record : records) {
        if (record.size() < kVblkHeaderSize) continue;
        const uint8_t flags = record[0x12];
        FieldReader r(ByteView(record.data() + kVblkHeaderSize, record.size() - kVblkHeaderSize));
        switch (record[0x13]) {
            case 'Q': DecodeVolume(r, out); break;
            case '2': DecodeComponent(r, flags, out); break;
            case '3': DecodePartition(r, flags, out); break;
            case '4': DecodeDisk(r, false, out); break;
            case 'D': DecodeDisk(r, true, out); break;
            default: break;
        }
    }
}
