#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

class IRSData;

// One extent of a found file's data: `length` allocation units from `start` on. The unit is
// the list builder's: clusters for FAT and non-resident NTFS data, sectors for carved files.
// A start of -1 marks a sparse run, which occupies no device space.
struct DataRunExtent {
    int64_t start = 0;
    uint64_t length = 0;

    bool IsSparse() const { return start == -1; }
    bool operator==(const DataRunExtent& o) const { return start == o.start && length == o.length; }
};

// Where a found file's data lies: an ordered list of extents with a cursor.
class IDataRunList {
public:
    enum Kind { kFatChain = 0, kResidentNtfs = 1, kNonResidentNtfs = 2, kRaw = 3 };

    virtual ~IDataRunList() = default;
    virtual int IsResident() const { return 0; }
    virtual uint32_t GetResidentValue() const { return 0; }
    // The list payload of a scan-state stream: extent count, then start and length of each.
    // Stream failures pass to the caller as the stream's exception.
    virtual void Save(IRSData& stream) const;
    // Appends the extents read, without merging.
    virtual void Load(IRSData& stream);
    virtual int GetKind() const = 0;

    // Appends a copy, merging it into the last extent when that one is not sparse and ends
    // where the new one starts (how a FAT chain's consecutive clusters become one extent).
    void AppendExtent(const DataRunExtent& extent);
    void Clear();

    // The cursor: FirstExtent starts it, NextExtent moves it; both give null past the end.
    const DataRunExtent* FirstExtent();
    const DataRunExtent* NextExtent();
    bool IsAtEnd() const { return m_nCursor >= m_Extents.size(); }

    const std::deque<DataRunExtent>& Extents() const { return m_Extents; }

protected:
    void AddUnmerged(int64_t start, uint64_t length) { m_Extents.push_back({start, length}); }

private:
    std::deque<DataRunExtent> m_Extents;
    size_t m_nCursor = 0;
};

// The cluster chain of a FAT file.
class CFATDataRun : public IDataRunList {
public:
    int GetKind() const override { return kFatChain; }
};

// Resident NTFS data: one extent of length 1 whose start the NTFS tree builder chooses, and
// the byte offset of the data inside the file's MFT record.
class CResidentNTFSDataRunList : public IDataRunList {
public:
    int IsResident() const override { return 1; }
    uint32_t GetResidentValue() const override { return m_nResidentValue; }
    void Save(IRSData& stream) const override;
    void Load(IRSData& stream) override;
    int GetKind() const override { return kResidentNtfs; }

    void AddExtent(int64_t start, uint64_t length, uint32_t residentValue);

private:
    uint32_t m_nResidentValue = 0;
};

// The runs of a non-resident NTFS attribute, sparse runs included.
class CNoneResidentNTFSDataRunList : public IDataRunList {
public:
    int GetKind() const override { return kNonResidentNtfs; }

    // Appends without merging.
    void AddExtent(int64_t start, uint64_t length) { AddUnmerged(start, length); }

    // Appends the extents of packed mapping pairs (fields of up to 8 bytes; a pair without
    // an offset field is sparse). Stops at a 0 header, at `count` bytes, or at the first pair
    // whose fields are above 8 bytes or run past `count`, keeping what came before; false
    // only in that last case.
    bool LoadFromMappingPairs(const uint8_t* pairs, size_t count);
};

// A carved file: one extent of whole 512-byte sectors from its first sector.
class CRAWDataRunList : public IDataRunList {
public:
    int GetKind() const override { return kRaw; }

    // Appends without merging.
    void AddExtent(int64_t start, uint64_t length) { AddUnmerged(start, length); }
};
