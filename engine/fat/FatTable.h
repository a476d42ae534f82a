#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class IDevice;

// What the FAT tree builder asks of a volume's file allocation table: the cluster that
// follows a cluster in its chain.
class IFATTable {
public:
    // Answers of GetNextCluster besides a next cluster.
    static constexpr uint32_t kFree = 0;               // no table, cluster outside it, or a free entry
    static constexpr uint32_t kEndOfChain = 0xFFFFFFFF;  // the all-ones end value of FAT12/16
    static constexpr uint32_t kReserved = 0x0FFFFFF8;    // any other reserved value of FAT12/16

    virtual ~IFATTable() = default;
    virtual uint32_t GetNextCluster(uint32_t cluster) = 0;
};

// One copy of a file allocation table, loaded whole from the device when its size lies
// inside the bounds of its type, and checked by IsValidTable.
class IRealFATTable {
public:
    IRealFATTable(IDevice* device, uint64_t firstSector, uint32_t sectors, uint32_t minSectors,
                  uint32_t maxSectors);
    virtual ~IRealFATTable() = default;
    IRealFATTable(const IRealFATTable&) = delete;
    IRealFATTable& operator=(const IRealFATTable&) = delete;

    virtual uint32_t GetNextCluster(uint32_t cluster) = 0;
    virtual bool IsValidTable() = 0;

    bool IsLoaded() const { return !m_Table.empty(); }
    uint32_t GetSectors() const { return m_nSectors; }

protected:
    // The entry check and the chain check of FAT16 and FAT32 over `entries` entries, read by
    // `entryAt`. `firstReserved` is the first reserved value, `lastCluster` the last value
    // that names a cluster.
    template <class EntryAt>
    bool CheckEntriesAndChains(uint32_t entries, uint32_t firstReserved, uint32_t lastCluster, EntryAt entryAt) const;

    IDevice* m_pDevice;
    uint64_t m_nFirstSector;
    uint32_t m_nSectors;
    std::vector<uint8_t> m_Table;  // the whole copy; empty when it was not loaded
};

class CFAT12Table : public IRealFATTable {
public:
    static constexpr uint32_t kMinSectors = 1, kMaxSectors = 12;
    CFAT12Table(IDevice* device, uint64_t firstSector, uint32_t sectors);
    uint32_t GetNextCluster(uint32_t cluster) override;
    bool IsValidTable() override;
};

class CFAT16Table : public IRealFATTable {
public:
    static constexpr uint32_t kMinSectors = 12, kMaxSectors = 256;
    CFAT16Table(IDevice* device, uint64_t firstSector, uint32_t sectors);
    uint32_t GetNextCluster(uint32_t cluster) override;
    bool IsValidTable() override;

private:
    uint32_t Entry(uint32_t index) const;
    uint32_t m_nEntryCount;  // 256 per sector
};

class CFAT32Table : public IRealFATTable {
public:
    static constexpr uint32_t kMinSectors = 256, kMaxSectors = 128000;
    CFAT32Table(IDevice* device, uint64_t firstSector, uint32_t sectors);
    uint32_t GetNextCluster(uint32_t cluster) override;
    bool IsValidTable() override;

private:
    uint32_t Entry(uint32_t index) const;
    uint32_t m_nEntryCount;  // 128 per sector
};

// The table the tree builder uses: the first copy when it is there, else the second.
class CDoubleFATTable : public IFATTable {
public:
    CDoubleFATTable(std::unique_ptr<IRealFATTable> first, std::unique_ptr<IRealFATTable> second)
        : m_pFirst(std::move(first)), m_pSecond(std::move(second)) {}
    uint32_t GetNextCluster(uint32_t cluster) override;

    bool HasFirst() const { return m_pFirst != nullptr; }
    bool HasSecond() const { return m_pSecond != nullptr; }

private:
    std::unique_ptr<IRealFATTable> m_pFirst;
    std::unique_ptr<IRealFATTable> m_pSecond;
};

// A checked copy of the table of FAT type 1, 2 or 3 at `firstSector`; null for any other
// type or when the copy cannot be loaded or fails its check.
std::unique_ptr<IRealFATTable> CreateFatTable(IDevice* device, int type, uint64_t firstSector, uint32_t sectors);

// The first copy at `firstSector` when it is wanted; the second, `sectors` further on, only
// when it is wanted and the first is absent. Made even when both copies are absent.
std::unique_ptr<CDoubleFATTable> CreateDoubleFatTable(IDevice* device, int type, uint64_t firstSector,
                                                      uint32_t sectors, bool wantFirst, bool wantSecond);
