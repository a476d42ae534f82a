#pragma once
#include <cstddef>
#include <cstdint>

class IDevice;

// Bytes of the label buffer ReadVolumeLabel fills.
constexpr size_t kVolumeLabelBytes = 80;

// Reads the label of the NTFS volume whose boot sector (512 bytes, a copy) lies at
// `partitionStart` of `device`: the $VOLUME_NAME of its $Volume record (record 3), as UTF-8,
// into at most 80 bytes of `out` without a terminator (the caller passes a zeroed buffer).
// True whenever the record could be read, whether it held a label or not. A record size that
// the boot sector gives outside 1,024 to 4,096 bytes is taken as 1,024 bytes.
bool ReadVolumeLabel(IDevice* device, uint64_t partitionStart, const uint8_t* boot, char* out);
