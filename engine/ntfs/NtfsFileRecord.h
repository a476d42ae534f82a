#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/model/ByteView.h"
#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsRunList.h"

// Checks and readings of MFT FILE records, which are handled as 1024-byte records. The buffer
// size given is the number of bytes the caller holds from the record's start (1024 for a
// record from a scan block); no check reads beyond it.

// Magic "FILE", at most 16 update-sequence words at an offset from 42 to 256, and every
// attribute passing CheckAttributes. The fix-ups are applied for the walk when the stride ends
// match (a record whose ends do not match is walked as it stands) and put back afterwards: the
// record leaves byte for byte as it came.
bool IsValidFileRecord(uint8_t* record, size_t size);

// The record's own number (offset 44) in the newer header layout (update sequence at 48 or
// later); false for the older layout, which does not hold it.
bool OwnRecordNumber(ByteView record, uint64_t& number);

// The attribute walk of IsValidFileRecord over a fixed-up record: every attribute before the
// end marker, a length of 0 or the AttributeWalkLimit must lie inside the buffer with a sound header,
// a non-resident $DATA must have valid mapping pairs and a $FILE_NAME must hold a valid name.
bool CheckAttributes(ByteView record);

// Appends the runs of the unnamed non-resident $DATA attributes of a fixed-up record in
// attribute order and gives the data size of the one that starts at VCN 0. With `checkRuns`,
// the clusters of every uncompressed attribute's pairs must span its VCN range. False on a
// $DATA whose header is not sound and on an unnamed resident $DATA.
bool CollectDataRuns(ByteView record, NtfsRunList& runs, bool checkRuns, uint64_t* dataSize = nullptr);

// Sectors per cluster of the volume, estimated from the data size and the clusters of a
// fixed-up record's $DATA; 0 when it cannot tell.
uint8_t EstimateSectorsPerCluster(ByteView record);
// The same for a record straight from a scan: the record must pass IsValidFileRecord, and its
// fix-ups are applied for the estimate and put back.
uint8_t EstimateScannedRecordSectorsPerCluster(uint8_t* record, size_t size);
// The same from one non-resident attribute: initialized size over the clusters of its
// mapping pairs.
uint8_t EstimateAttributeSectorsPerCluster(const NtfsAttribute& attr);

// 0, 1, 2, 4, 8, 16, 32, 64 or 128: the cluster size that holds `estimate` sectors; 0 above 128.
uint8_t RoundSectorsPerCluster(uint64_t estimate);
