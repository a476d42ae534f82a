#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/IDataRunList.h"

class IRSData;

// The compact form in which found-file records keep their extents: mapping pairs in the
// NTFS manner (fields of up to 8 bytes, starts as signed deltas, sparse runs without an
// offset field) ended by a 0 byte, and the resident value of a resident NTFS list (0 for
// every other list; only its low 16 bits survive).
struct CPackedDataRun {
    uint32_t residentValue = 0;
    std::vector<uint8_t> pairs;
};

// Packs the list's extents in order; null for a null list or one without extents.
std::unique_ptr<CPackedDataRun> PackDataRuns(const IDataRunList* list);

// A new list of the packed extents: a CResidentNTFSDataRunList of the first run when the
// resident value is not 0, else a CNoneResidentNTFSDataRunList (so FAT chains and carved runs
// come back as kind 2). Null when there are no bytes, or no run for a resident list.
std::unique_ptr<IDataRunList> UnpackDataRuns(const CPackedDataRun* packed);

// The scan-state payload of a packed run: byte count, the pairs, the low 16 bits of the
// resident value. Save lets stream failures pass; Load catches them and gives null.
void SavePackedRuns(const CPackedDataRun& packed, IRSData& stream);
std::unique_ptr<CPackedDataRun> LoadPackedRuns(IRSData& stream);
