#pragma once
#include "disk/CDataBase.h"

class IRSData;

// The candidate partitions of a scan in a scan-state file: their count (8 bytes), then each
// one's class code (4 bytes: 0 NTFS, 1 FAT, 3 plain) and its saved fields.

// 1 when written; 0 when the section cannot begin.
int SavePartitionList(const PartitionList& list, IRSData& out);

// Appends the saved candidates to `list`, named "Partition1", "Partition2"... in order, the
// carved-files one "Raw Partition". When a resumed scan of the partition kind is loading,
// they also join the application's list of found partitions. 1 when read. On a failure
// (an unknown class code, a damaged payload) everything this call added is taken out again,
// what the lists held before stays, and the failure passes.
int LoadPartitionList(PartitionList& list, IRSData& in);
