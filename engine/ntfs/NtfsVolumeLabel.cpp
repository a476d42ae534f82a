/*
 * Reads an NTFS volume label straight from the device. From the boot sector it derives the MFT
 * record size, the cluster size and the MFT's first cluster, then reads the whole disk sectors
 * that hold record 3. That record is validated and its fix-ups are applied only for the scope of
 * the parse. The record must be the hidden, system $Volume, and its resident $VOLUME_NAME is
 * converted to UTF-8 into the caller's buffer. The disk sector size comes from the global
 * CDataBase instance.
 */
#include "engine/ntfs/NtfsVolumeLabel.h"

#include <cstring>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/model/ByteView.h"
#include "engine/model/Utf8Text.h"
#include "engine/ntfs/NtfsAttribute.h"
#include "engine/ntfs/NtfsFileRecord.h"
#include "engine/ntfs/NtfsFixups.h"
#include "engine/ntfs/NtfsSystemFiles.h"

namespace {

constexpr uint64_t kVolumeRecord = 3;

// Bytes of one MFT record as the boot sector gives them (offset 64): a negative value v
// means 2^-v bytes, a positive one that many clusters. Anything outside 1,024..4,096 bytes
// (a damaged boot sector could claim gigabytes) is taken as 1,024.
size_t BootRecordBytes(ByteView boot) {
    const int8_t v = static_cast<int8_t>(boot.U8(64));
    uint64_t bytes = 1024;
    if (v < 0) {
        // The shift is taken only below 32: v = -10 gives 1,024 bytes, while v = -40 gives 0,
        // which the range check then turns into 1,024.
        bytes = -v < 32 ? uint64_t{1} << -v : 0;
    } else if (v > 0) {
        // Example: v = 1, 8 sectors per cluster and 512 bytes per sector give 4,096 bytes.
        bytes = uint64_t(v) * boot.U8(13) * boot.U16(11);
    }
    return bytes >= 1024 && bytes <= 4096 ? size_t(bytes) : 1024;
}

}  // namespace

bool ReadVolumeLabel(IDevice* device, uint64_t partitionStart, const uint8_t* boot, char* out) {
    if (device == nullptr || boot == nullptr || out == nullptr) return false;
    const ByteView bootView(boot, 512);
    int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    // Any other configured sector size is read as 512.
    if (bps != 512 && bps != 4096) bps = 512;
    const size_t recordBytes = BootRecordBytes(bootView);
    const uint64_t spc = bootView.U8(13);
    const uint64_t mftLcn = bootView.U64(48);
    // Refuses a zero cluster size and any MFT cluster whose sector number would not fit
    // comfortably in 64 bits.
    if (spc == 0 || mftLcn > (~uint64_t{0} - partitionStart) / spc / 2) return false;
    // Byte position of record 3, read in whole sectors of the disk.
    const uint64_t sector = partitionStart + mftLcn * spc;
    if (sector > ~uint64_t{0} / uint64_t(bps) - 1) return false;
    const uint64_t byte = sector * uint64_t(bps) + kVolumeRecord * recordBytes;
    // Example with 4,096-byte sectors and 1,024-byte records: record 3 starts 3,072 bytes into the
    // MFT's first sector. That gives inSector 3,072 and count (3,072 + 1,024 + 4,095) / 4,096 = 2
    // sectors.
    const uint64_t first = byte / uint64_t(bps);
    const size_t inSector = size_t(byte % uint64_t(bps));
    const uint64_t count = (inSector + recordBytes + size_t(bps) - 1) / size_t(bps);
    std::vector<uint8_t> buffer(size_t(count) * size_t(bps));
    if (!device->ReadSectors(buffer.data(), first, count, bps)) return false;
    uint8_t* record = buffer.data() + inSector;
    // An unreadable record still returns true, because the read itself worked; `out` is left
    // untouched.
    if (!IsValidFileRecord(record, recordBytes)) return true;
    // Fix-ups stay applied until the function returns, then the buffer gets its on-disk form back.
    // When they cannot be applied, the record is parsed as read.
    ScopedFixups fixups(record, recordBytes);
    const ByteView view(record, recordBytes);
    if (!IsNamedSystemFileFixed(view, u"$Volume")) return true;
    const NtfsAttribute name = FindAttribute(view, kAttrVolumeName, 0);
    if (!name || name.IsNonResident()) return true;
    const size_t end = name.Offset() + name.ValueOffset() + size_t(name.ValueLength());
    const ByteView value = name.Value();
    // The value must end within the first 1,024 bytes of the record, and the view must hold all of
    // its declared length.
    if (end > 1024 || value.Size() != name.ValueLength()) return true;
    // The UTF-16 unit count is half the byte length; the conversion is capped at
    // kVolumeLabelBytes, and no terminator is written.
    const std::string label = Utf16LeToUtf8(value.Data(), value.Size() / 2, kVolumeLabelBytes);
    std::memcpy(out, label.data(), label.size());
    return true;
}
