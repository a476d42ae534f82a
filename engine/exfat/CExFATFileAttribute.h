#pragma once
#include <cstdint>
#include <memory>

#include "engine/fat/CFATFileAttribute.h"

struct ExFatEntrySet;

// The record of a file or folder found in an exFAT directory. It is a FAT record (name, size,
// attributes, times, status, clusters, packed runs) whose name keeps its case, and it keeps the
// valid data length besides the data length (the size). Its runs count in sectors from the
// cluster heap: its sectors per cluster is 1, as exFAT clusters can be larger than that byte
// can tell.
class CExFATFileAttribute : public CFATFileAttribute {
public:
    CExFATFileAttribute();

    int GetKind() override { return kExFat; }
    int Save(IRSData& stream) override;
    int Load(IRSData& stream) override;

    uint64_t GetValidDataLength() const { return m_nValidDataLength; }
    void SetValidDataLength(uint64_t length) { m_nValidDataLength = length; }

private:
    uint64_t m_nValidDataLength = 0;
};

// A new record in its construction state; null when memory runs out.
CExFATFileAttribute* CreateExFATFileAttribute();

// The record of a decoded entry set, its position at the cluster heap's first sector.
std::unique_ptr<CExFATFileAttribute> CreateFileFromEntrySet(const ExFatEntrySet& set, uint64_t heapStart);
