#include "engine/fat/FatTable.h"

#include <new>

#include "disk/IDevice.h"
#include "engine/model/ByteView.h"

namespace {

constexpr int kSectorBytes = 512;

// FAT12 and FAT16 entries in the form GetNextCluster answers: the all-ones end value as
// kEndOfChain, the other reserved values as kReserved.
uint32_t TranslateShortEntry(uint32_t value, uint32_t allOnes, uint32_t firstReserved) {
    if (value == allOnes) return IFATTable::kEndOfChain;
    if (value >= firstReserved) return IFATTable::kReserved;
    return value;
}

}  // namespace

IRealFATTable::IRealFATTable(IDevice* device, uint64_t firstSector, uint32_t sectors, uint32_t minSectors,
                             uint32_t maxSectors)
    : m_pDevice(device), m_nFirstSector(firstSector), m_nSectors(sectors) {
    if (device == nullptr || sectors < minSectors || sectors > maxSectors) return;
    try {
        m_Table.assign(size_t(sectors) * kSectorBytes, 0);
    } catch (const std::bad_alloc&) {
        m_Table.clear();
        return;
    }
    // Sectors that cannot be read stay zero, which no check accepts as a table head.
    ReadSectorsOrZero(*device, m_Table.data(), firstSector, sectors, kSectorBytes);
}

template <class EntryAt>
bool IRealFATTable::CheckEntriesAndChains(uint32_t entries, uint32_t firstReserved, uint32_t lastCluster,
                                          EntryAt entryAt) const {
    // Entry check: nothing names cluster 1, itself, or a cluster the table cannot hold.
    for (uint32_t i = 2; i < entries; ++i) {
        const uint32_t e = entryAt(i);
        if (e == 1 || e == i || (e >= entries && e < firstReserved)) return false;
    }
    // Chain check: every cluster has at most one predecessor (no cross-links) and no chain
    // returns to a cluster it has passed (no loops). A walk stops where it meets an edge an
    // earlier walk has checked, so every entry is followed once.
    std::vector<uint32_t> predecessor;
    std::vector<bool> onWalk;
    try {
        predecessor.assign(entries, 0);
        onWalk.assign(entries, false);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t start = 2; start < entries; ++start) {
        if (predecessor[start] != 0) continue;
        bool valid = true;
        onWalk[start] = true;
        uint32_t b = start;
        for (;;) {
            const uint32_t c = entryAt(b);
            if (c < 2 || c > lastCluster || c >= entries) break;
            if (onWalk[c]) {
                valid = false;  // a loop
                break;
            }
            if (predecessor[c] == 0) {
                predecessor[c] = b;
            } else if (predecessor[c] != b) {
                valid = false;  // two chains join
                break;
            } else {
                break;  // the rest of this chain has been checked
            }
            onWalk[c] = true;
            b = c;
        }
        // Clear the marks of this walk: it passed each cluster once, so it ends where it ended.
        for (uint32_t x = start;;) {
            onWalk[x] = false;
            if (x == b) break;
            x = entryAt(x);
        }
        if (!valid) return false;
    }
    return true;
}

CFAT12Table::CFAT12Table(IDevice* device, uint64_t firstSector, uint32_t sectors)
    : IRealFATTable(device, firstSector, sectors, kMinSectors, kMaxSectors) {}

uint32_t CFAT12Table::GetNextCluster(uint32_t cluster) {
    const ByteView table(m_Table.data(), m_Table.size());
    const size_t offset = size_t(cluster) * 3 / 2;
    if (!table.Has(offset, 2)) return IFATTable::kFree;
    const uint16_t word = table.U16(offset);
    const uint32_t value = (cluster & 1) != 0 ? uint32_t(word >> 4) : uint32_t(word & 0xFFF);
    return TranslateShortEntry(value, 0xFFF, 0xFF8);
}

bool CFAT12Table::IsValidTable() {
    if (m_Table.size() < 3) return false;
    return m_Table[0] >= 0xF0 && m_Table[1] == 0xFF && m_Table[2] == 0xFF;
}

CFAT16Table::CFAT16Table(IDevice* device, uint64_t firstSector, uint32_t sectors)
    : IRealFATTable(device, firstSector, sectors, kMinSectors, kMaxSectors), m_nEntryCount(sectors * 256) {}

uint32_t CFAT16Table::Entry(uint32_t index) const {
    return ByteView(m_Table.data(), m_Table.size()).U16(size_t(index) * 2);
}

uint32_t CFAT16Table::GetNextCluster(uint32_t cluster) {
    if (!IsLoaded() || cluster / 256 >= m_nSectors) return IFATTable::kFree;
    return TranslateShortEntry(Entry(cluster), 0xFFFF, 0xFFF8);
}

bool CFAT16Table::IsValidTable() {
    if (!IsLoaded()) return false;
    if (Entry(0) != 0xFFF8 || Entry(1) != 0xFFFF) return false;
    return CheckEntriesAndChains(m_nEntryCount, 0xFFF7, 0xFFF6, [this](uint32_t i) { return Entry(i); });
}

CFAT32Table::CFAT32Table(IDevice* device, uint64_t firstSector, uint32_t sectors)
    : IRealFATTable(device, firstSector, sectors, kMinSectors, kMaxSectors), m_nEntryCount(sectors * 128) {}

uint32_t CFAT32Table::Entry(uint32_t index) const {
    return ByteView(m_Table.data(), m_Table.size()).U32(size_t(index) * 4);
}

uint32_t CFAT32Table::GetNextCluster(uint32_t cluster) {
    if (!IsLoaded() || cluster / 128 >= m_nSectors) return IFATTable::kFree;
    return Entry(cluster);  // as stored: the upper four bits are not masked
}

bool CFAT32Table::IsValidTable() {
    if (!IsLoaded()) return false;
    if ((Entry(0) & 0x0FFFFFFF) != 0x0FFFFFF8 || (Entry(1) & 0x0FFFFFF8) != 0x0FFFFFF8) return false;
    return CheckEntriesAndChains(m_nEntryCount, 0x0FFFFFF7, 0x0FFFFFF6, [this](uint32_t i) { return Entry(i); });
}

uint32_t CDoubleFATTable::GetNextCluster(uint32_t cluster) {
    if (m_pFirst) return m_pFirst->GetNextCluster(cluster);
    if (m_pSecond) return m_pSecond->GetNextCluster(cluster);
    return IFATTable::kFree;
}

std::unique_ptr<IRealFATTable> CreateFatTable(IDevice* device, int type, uint64_t firstSector, uint32_t sectors) {
    std::unique_ptr<IRealFATTable> table;
    switch (type) {
        case 1: table.reset(new (std::nothrow) CFAT12Table(device, firstSector, sectors)); break;
        case 2: table.reset(new (std::nothrow) CFAT16Table(device, firstSector, sectors)); break;
        case 3: table.reset(new (std::nothrow) CFAT32Table(device, firstSector, sectors)); break;
        default: return nullptr;
    }
    if (!table || !table->IsValidTable()) return nullptr;
    return table;
}

std::unique_ptr<CDoubleFATTable> CreateDoubleFatTable(IDevice* device, int type, uint64_t firstSector,
                                                      uint32_t sectors, bool wantFirst, bool wantSecond) {
    std::unique_ptr<IRealFATTable> first;
    std::unique_ptr<IRealFATTable> second;
    if (wantFirst) first = CreateFatTable(device, type, firstSector, sectors);
    if (wantSecond && !first) second = CreateFatTable(device, type, firstSector + sectors, sectors);
    return std::make_unique<CDoubleFATTable>(std::move(first), std::move(second));
}
