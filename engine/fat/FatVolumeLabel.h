#pragma once
#include <cstdint>
#include <string>

#include "engine/model/ByteView.h"

class CFATBootSector;
class IDevice;

// The volume label of the FAT volume whose boot sector `boot` lies at `volumeStart`: the
// first live label entry (attribute exactly 0x08) of its root directory, formatted without a
// dot. FAT12/16 read the fixed root region one cluster's worth of sectors at a time; FAT32
// follows the root cluster's chain through the FAT, at most once round and never beyond the
// volume's clusters. False, with `label` empty, when there is none.
bool FindVolumeLabel(IDevice* device, uint64_t volumeStart, const CFATBootSector& boot, std::string& label);

// Looks for the label in the entries of one piece of a root directory, in order; the first
// entry that is no directory entry, or the end of the directory, ends the piece. True with
// the label when found.
bool FindLabelInCluster(ByteView piece, std::string& label);
