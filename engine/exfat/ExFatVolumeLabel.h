#pragma once
#include <cstdint>
#include <string>

class CExFATBootSector;
class IDevice;

// The volume label of the exFAT volume whose boot sector `boot` lies at `volumeStart`: the label
// entry (0x83) among the entries of the root directory's first cluster, read up to its first
// 64 sectors (the label comes first in every root a formatter writes). False, with `label`
// empty, when there is none or the boot sector is not valid.
bool FindExFatVolumeLabel(IDevice* device, uint64_t volumeStart, const CExFATBootSector& boot, std::string& label);
