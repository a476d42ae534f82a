/*
 * Builds the disk images for dynamic-disk tests. Build makes one zeroed image per disk and calls
 * WriteHeaders on each. WriteHeaders writes the MBR entry, the PRIVHEAD copies, the TOCBLOCK and
 * the VMDB, then copies in the VBLK bytes from Vblocks. Vblocks encodes each record with
 * LdmFieldWriter and cuts it into blocks with SplitRecord. StampVolume then lays each volume's
 * sectors, stamped or given content, onto its member extents by component layout. Parity is XORed
 * into place, so it relies on stamping after the zeroed images are made.
 */
#include "support/LdmImageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr size_t kSector = 512;
constexpr uint64_t kTocSector = 2;    // in the configuration area
// Counted from the configuration area's start; the VBLK blocks follow in the next sector.
constexpr uint64_t kVmdbSector = 17;  // the "config" bitmap of the TOCBLOCK points here

// Most significant byte first: value 0x0102 over 2 bytes gives 01 02, and over 4 bytes gives 00 00
// 01 02.
void PutBig(uint8_t* p, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

void PutText(uint8_t* p, const std::string& text) { std::memcpy(p, text.data(), text.size()); }

uint8_t* SectorAt(std::vector<uint8_t>& image, uint64_t sector) { return image.data() + sector * kSector; }

// The 16 bytes of a GUID text, in the order the text writes them.
void GuidBytes(const std::string& text, uint8_t (&out)[16]) {
    // Dashes are skipped and each following pair of hex digits makes one byte; std::stoi throws on
    // a pair that is not hex.
    size_t n = 0;
    for (size_t i = 0; i + 1 < text.size() && n < 16; ++i) {
        if (text[i] == '-') continue;
        out[n++] = uint8_t(std::stoi(text.substr(i, 2), nullptr, 16));
        ++i;
    }
}

// The fewest bytes, from 1 to 8, that hold the value: 0 gives 1, 300 gives 2.
uint64_t NumberBytes(uint64_t value) {
    uint64_t n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) ++n;
    return n;
}

}  // namespace

// A length byte, then the value in that many big-endian bytes: 300 is written as 02 01 2C.
LdmFieldWriter& LdmFieldWriter::Number(uint64_t value) {
    const uint64_t n = NumberBytes(value);
    m_bytes.push_back(uint8_t(n));
    return BigEndian(value, size_t(n));
}

// A length byte, then the text with no terminator.
LdmFieldWriter& LdmFieldWriter::String(const std::string& text) {
    m_bytes.push_back(uint8_t(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

LdmFieldWriter& LdmFieldWriter::Byte(uint8_t value) {
    m_bytes.push_back(value);
    return *this;
}

LdmFieldWriter& LdmFieldWriter::Zeros(size_t count) {
    m_bytes.insert(m_bytes.end(), count, 0);
    return *this;
}

LdmFieldWriter& LdmFieldWriter::BigEndian(uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) m_bytes.push_back(uint8_t(value >> (8 * (bytes - 1 - i))));
    return *this;
}

LdmFieldWriter& LdmFieldWriter::Raw(const uint8_t* bytes, size_t count) {
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    return *this;
}

LdmImageBuilder::LdmImageBuilder(std::string groupName)
    : m_groupName(std::move(groupName)), m_groupGuid("6a4f2b1c-7e3d-4c5b-9a8e-0123456789ab") {}

int LdmImageBuilder::AddDisk(uint64_t sectors, bool binaryGuidRecord) {
    Disk d;
    char guid[40];
    // Disk GUIDs differ only in their last byte, the disk's index in two hex digits, so index 10
    // ends in "0a".
    std::snprintf(guid, sizeof guid, "1d2b3c4e-5f60-4172-8394-a5b6c7d8e9%02x", unsigned(m_disks.size()));
    d.guid = guid;
    d.sectors = sectors;
    d.binaryGuidRecord = binaryGuidRecord;
    m_disks.push_back(d);
    return int(m_disks.size() - 1);
}

int LdmImageBuilder::AddVolume(const Volume& volume) {
    m_volumes.push_back(volume);
    return int(m_volumes.size() - 1);
}

std::vector<uint8_t> LdmImageBuilder::SplitRecord(uint32_t group, uint32_t sequence, uint8_t type, uint8_t flags,
                                                  const std::vector<uint8_t>& data) {
    // The record head (status, flags, type, data size) and the data, 112 bytes per block.
    std::vector<uint8_t> body(8, 0);
    body[2] = flags;
    body[3] = type;
    PutBig(body.data() + 4, data.size(), 4);
    body.insert(body.end(), data.begin(), data.end());
    // Each 128-byte block has a 16-byte head and carries 112 body bytes. For example, 200 data
    // bytes make a 208-byte body, which needs 2 blocks; the second holds 96 bytes and is zero
    // after them.
    const size_t blocks = (body.size() + 111) / 112;
    std::vector<uint8_t> out(blocks * 128, 0);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t* block = out.data() + b * 128;
        PutText(block, "VBLK");
        PutBig(block + 4, sequence + b, 4);
        PutBig(block + 8, group, 4);
        PutBig(block + 12, b, 2);
        PutBig(block + 14, blocks, 2);
        std::memcpy(block + 16, body.data() + b * 112, std::min<size_t>(112, body.size() - b * 112));
    }
    return out;
}

std::vector<uint8_t> LdmImageBuilder::Vblocks() const {
    std::vector<uint8_t> blocks;
    // Group numbers rise by one per record, and sequence numbers by the blocks each record takes.
    uint32_t group = 1, sequence = 1;
    // Ids are given in write order. For one disk and one volume with one concatenated extent:
    // group 1, disk 2, volume 3, component 4, partition 5.
    uint64_t nextId = 1;
    auto add = [&](uint8_t type, uint8_t flags, const LdmFieldWriter& w) {
        const std::vector<uint8_t> b = SplitRecord(group++, sequence, type, flags, w.Bytes());
        sequence += uint32_t(b.size() / 128);
        blocks.insert(blocks.end(), b.begin(), b.end());
    };

    add(0x35, 0, LdmFieldWriter().Number(nextId++).String(m_groupName).String(m_groupGuid));
    // Disk ids are consecutive, so a partition finds its disk's id as firstDiskId plus the
    // extent's disk index.
    const uint64_t firstDiskId = nextId;
    for (size_t i = 0; i < m_disks.size(); ++i) {
        const Disk& d = m_disks[i];
        LdmFieldWriter w;
        w.Number(nextId++).String("Disk" + std::to_string(i + 1));
        // The binary form writes the 16 GUID bytes after the name (type 0x44). The other form
        // writes the GUID text and an empty string (type 0x34).
        if (d.binaryGuidRecord) {
            uint8_t g[16] = {};
            GuidBytes(d.guid, g);
            w.Raw(g, sizeof g);
            add(0x44, 0, w);
        } else {
            w.String(d.guid).String("");
            add(0x34, 0, w);
        }
    }
    // Counted across all volumes, so that every "DiskN-M" partition name is distinct.
    int partitionNumber = 0;
    for (size_t vi = 0; vi < m_volumes.size(); ++vi) {
        const Volume& v = m_volumes[vi];
        const uint64_t volumeId = nextId++;
        // The first two bytes are 0x5a, the third is the volume index, and the rest are zero.
        uint8_t guid[16] = {0x5a, 0x5a, uint8_t(vi)};
        LdmFieldWriter vw;
        vw.Number(volumeId).String(v.name).String(v.volumeType == 4 ? "raid5" : "gen").Byte(0).Zeros(14);
        vw.Byte(v.volumeType).Byte(0).Byte(uint8_t(vi + 1)).Zeros(3).Byte(0).Number(v.components.size());
        vw.Zeros(16).Number(v.size).Zeros(4).Byte(v.partitionType).Raw(guid, sizeof guid);
        add(0x51, 0, vw);
        for (size_t ci = 0; ci < v.components.size(); ++ci) {
            const Component& c = v.components[ci];
            const uint64_t componentId = nextId++;
            // RAID-5 components are striped too: they get flag 0x10 plus the stripe size and the
            // column count.
            const bool striped = c.type == 1 || c.type == 3;
            LdmFieldWriter cw;
            cw.Number(componentId).String(v.name + "-0" + std::to_string(ci + 1)).String("ACTIVE").Byte(c.type);
            cw.Zeros(4).Number(c.extents.size()).Zeros(16).Number(volumeId).Byte(0);
            if (striped) cw.Number(kStripe).Number(c.extents.size());
            add(0x32, striped ? 0x10 : 0, cw);
            for (const Extent& e : c.extents) {
                LdmFieldWriter pw;
                pw.Number(nextId++).String("Disk" + std::to_string(e.disk + 1) + "-" + std::to_string(++partitionNumber));
                pw.Zeros(12).BigEndian(e.start, 8).BigEndian(e.volumeOffset, 8).Number(e.size);
                pw.Number(componentId).Number(firstDiskId + uint64_t(e.disk));
                // The column is written only when set, and then the record carries flag 0x08.
                if (e.column >= 0) pw.Number(uint64_t(e.column));
                add(0x33, e.column >= 0 ? 0x08 : 0, pw);
            }
        }
    }
    return blocks;
}

void LdmImageBuilder::WriteHeaders(std::vector<uint8_t>& image, int index) const {
    const Disk& d = m_disks[size_t(index)];
    // The disk needs more than kDataStart + kConfigSectors sectors for the offsets below to fall
    // inside it.
    const uint64_t config = d.sectors - kConfigSectors;

    uint8_t* mbr = SectorAt(image, 0);
    PutBig(mbr + 440, 0x4c444d00u + uint32_t(index), 4);
    // The first MBR entry has type 0x42, and its start and length are written little-endian byte
    // by byte. It spans from kDataStart to the disk's end, configuration area included.
    uint8_t* entry = mbr + 446;
    entry[4] = 0x42;
    for (int i = 0; i < 4; ++i) entry[8 + i] = uint8_t(kDataStart >> (8 * i));
    for (int i = 0; i < 4; ++i) entry[12 + i] = uint8_t((d.sectors - kDataStart) >> (8 * i));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    // Built once and copied to each sector in privHeadSectors, which is sector 6 unless changed.
    uint8_t head[kSector] = {};
    PutText(head, "PRIVHEAD");
    PutBig(head + 0x08, 1, 4);
    PutBig(head + 0x0C, 2, 2);
    PutBig(head + 0x0E, 12, 2);
    PutText(head + 0x30, d.guid);
    PutText(head + 0x70, "0c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d5e");
    PutText(head + 0xB0, m_groupGuid);
    PutText(head + 0xF0, m_groupName);
    PutBig(head + 0x11B, kDataStart, 8);
    PutBig(head + 0x123, config - kDataStart, 8);
    PutBig(head + 0x12B, config, 8);
    PutBig(head + 0x133, kConfigSectors, 8);
    PutBig(head + 0x13B, 2, 8);
    PutBig(head + 0x143, 1, 8);
    PutBig(head + 0x14B, 1, 4);
    PutBig(head + 0x14F, 1, 4);
    PutBig(head + 0x153, 1472, 8);
    PutBig(head + 0x15B, 224, 8);
    for (uint64_t at : d.privHeadSectors) std::memcpy(SectorAt(image, at), head, kSector);

    // The TOCBLOCK's log area starts where the 1472-sector config area starting at kVmdbSector
    // ends.
    uint8_t* toc = SectorAt(image, config + kTocSector);
    PutText(toc, "TOCBLOCK");
    PutBig(toc + 0x08, 1, 4);
    PutBig(toc + 0x10, 1, 4);
    PutText(toc + 0x24, "config");
    PutBig(toc + 0x2E, kVmdbSector, 8);
    PutBig(toc + 0x36, 1472, 8);
    PutText(toc + 0x46, "log");
    PutBig(toc + 0x50, kVmdbSector + 1472, 8);
    PutBig(toc + 0x58, 224, 8);

    // Vblocks is rebuilt for each disk and gives the same bytes each time, so every disk holds the
    // same database.
    const std::vector<uint8_t> blocks = Vblocks();
    uint8_t* vmdb = SectorAt(image, config + kVmdbSector);
    PutText(vmdb, "VMDB");
    // The VBLK block count plus 4: the VMDB sector itself spans four 128-byte blocks.
    PutBig(vmdb + 0x04, 4 + blocks.size() / 128, 4);
    PutBig(vmdb + 0x08, 128, 4);
    PutBig(vmdb + 0x0C, kSector, 4);
    PutBig(vmdb + 0x12, 4, 2);
    PutBig(vmdb + 0x14, 10, 2);
    PutText(vmdb + 0x16, m_groupName);
    PutText(vmdb + 0x35, m_groupGuid);
    PutBig(vmdb + 0x75, 7, 8);
    PutBig(vmdb + 0x7D, 7, 8);
    // Volume, component, partition and disk counts, written as four 4-byte numbers from offset
    // 0x85.
    uint32_t counts[4] = {uint32_t(m_volumes.size()), 0, 0, uint32_t(m_disks.size())};
    for (const Volume& v : m_volumes)
        for (const Component& c : v.components) {
            ++counts[1];
            counts[2] += uint32_t(c.extents.size());
        }
    for (int i = 0; i < 4; ++i) PutBig(vmdb + 0x85 + 4 * i, counts[i], 4);
    // Records must end inside the configuration area. With 2048 sectors and VBLKs starting at
    // sector 18, that leaves room for 8120 blocks.
    if ((kVmdbSector + 1) * kSector + blocks.size() > kConfigSectors * kSector) throw std::length_error("database");
    std::memcpy(vmdb + kSector, blocks.data(), blocks.size());
}

uint8_t LdmImageBuilder::StampedByte(int volume, uint64_t sector, size_t offset) {
    // The first 8 bytes hold the sector number, least significant first, so any sector read back
    // shows which volume sector it is.
    if (offset < 8) return uint8_t(sector >> (8 * offset));
    // The rest mixes sector, offset and volume, so volumes differ: volume 0, sector 2, offset 8
    // gives 2*13+8 = 34.
    return uint8_t(sector * 13 + offset + uint64_t(volume) * 101);
}

std::vector<uint8_t> LdmImageBuilder::StampedSector(int volume, uint64_t sector) {
    std::vector<uint8_t> s(kSector);
    for (size_t i = 0; i < kSector; ++i) s[i] = StampedByte(volume, sector, i);
    return s;
}

std::vector<uint8_t> LdmImageBuilder::VolumeSector(int volume, uint64_t sector) const {
    const auto content = m_contents.find(size_t(volume));
    // Given content takes the place of stamping. Sectors past its end are zero, and a partial last
    // sector is zero-padded.
    if (content == m_contents.end()) return StampedSector(volume, sector);
    std::vector<uint8_t> s(kSector, 0);
    const std::vector<uint8_t>& bytes = content->second;
    if (sector * kSector < bytes.size())
        std::memcpy(s.data(), bytes.data() + sector * kSector, std::min(kSector, size_t(bytes.size() - sector * kSector)));
    return s;
}

void LdmImageBuilder::StampVolume(std::vector<std::vector<uint8_t>>& images, int index) const {
    const Volume& v = m_volumes[size_t(index)];
    auto put = [&](const Extent& e, uint64_t inExtent, const std::vector<uint8_t>& bytes) {
        // Sectors past the extent's size are dropped; the rest land at kDataStart + start + offset
        // within the extent.
        if (inExtent >= e.size) return;
        std::memcpy(SectorAt(images[size_t(e.disk)], kDataStart + e.start + inExtent), bytes.data(), kSector);
    };
    for (const Component& c : v.components) {
        std::vector<Extent> columns = c.extents;
        // A stable sort keeps extents that have no column (-1) in database order, ahead of
        // numbered ones.
        std::stable_sort(columns.begin(), columns.end(),
                         [](const Extent& a, const Extent& b) { return a.column < b.column; });
        const uint64_t n = columns.size();
        // Concatenated: each extent holds the volume sectors from its volumeOffset on, clipped at
        // the volume size.
        if (c.type == 2) {
            for (const Extent& e : c.extents)
                for (uint64_t i = 0; i < e.size && e.volumeOffset + i < v.size; ++i)
                    put(e, i, VolumeSector(index, e.volumeOffset + i));
        } else if (c.type == 1) {
            // Sector s is in stripe s/kStripe, on column (stripe mod n), in row s/(kStripe*n).
            // With n=2 and s=300: stripe 2, column 0, row 1, and in-extent sector 128+44=172.
            for (uint64_t s = 0; s < v.size; ++s)
                put(columns[(s / kStripe) % n], s / (kStripe * n) * kStripe + s % kStripe, VolumeSector(index, s));
        } else {
            // Left-symmetric RAID-5: the parity of row r lies on member n - 1 - r mod n, and data
            // column d on member (n - r mod n + d) mod n.
            for (uint64_t s = 0; s < v.size; s += kStripe) {
                // Each row holds n-1 data stripes. With n=3 and s=256: row 1, d 0, data on member
                // (3-1+0)%3=2, parity on member (3-1-1)%3=1.
                const uint64_t row = s / (kStripe * (n - 1));
                const uint64_t d = (s / kStripe) % (n - 1);
                for (uint64_t i = 0; i < kStripe && s + i < v.size; ++i) {
                    const std::vector<uint8_t> data = VolumeSector(index, s + i);
                    const Extent& member = columns[(n - row % n + d) % n];
                    put(member, row * kStripe + i, data);
                    const Extent& parity = columns[(n - 1 - row % n) % n];
                    uint8_t* p = SectorAt(images[size_t(parity.disk)], kDataStart + parity.start + row * kStripe + i);
                    // Parity accumulates by XOR over the row's data sectors, starting from the
                    // zeroed image.
                    for (size_t b = 0; b < kSector; ++b) p[b] ^= data[b];
                }
            }
        }
    }
}

std::vector<std::vector<uint8_t>> LdmImageBuilder::Build(bool stamp) const {
    std::vector<std::vector<uint8_t>> images;
    for (size_t i = 0; i < m_disks.size(); ++i) {
        // Headers are written first, then stamping; with stamp false, the data area stays zero.
        images.emplace_back(size_t(m_disks[i].sectors) * kSector, 0);
        WriteHeaders(images.back(), int(i));
    }
    if (stamp)
        for (size_t v = 0; v < m_volumes.size(); ++v) StampVolume(images, int(v));
    return images;
}
