#include "disk/VolumeRecord.h"

#include <cstring>

#include "disk/FileSystemKind.h"
#include "engine/model/DisplayText.h"
#include "engine/model/Utf8Text.h"
#include "engine/state/LittleEndian.h"

namespace {

uint32_t PointerMark(const void* pointer) { return pointer != nullptr ? 1 : 0; }

}  // namespace

void CopyTextField(char* field, size_t fieldSize, const std::string& text) {
    if (fieldSize == 0) return;
    std::memset(field, 0, fieldSize);
    std::memcpy(field, text.data(), text.size() < fieldSize - 1 ? text.size() : fieldSize - 1);
}

void WriteVolumeRecord(const VolumeRecord& r, uint8_t (&out)[kVolumeRecordBytes]) {
    namespace off = volume_record_offset;
    std::memset(out, 0, sizeof out);
    le::Put32(out + off::kDevice, PointerMark(r.device));
    le::Put32(out + off::kKind, uint32_t(r.kind));
    le::Put32(out + off::kFileSystemKind, uint32_t(r.fileSystemKind));
    out[off::kDriveLetter] = uint8_t(r.driveLetter);
    std::memcpy(out + off::kLabel, r.label, sizeof r.label);
    for (size_t i = 0; i < 100; ++i) le::Put16(out + off::kGptName + 2 * i, uint16_t(r.gptName[i]));
    le::Put32(out + off::kUsb, uint32_t(r.usb));
    for (int i = 0; i < VolumeRecord::kExtentSlots; ++i) {
        uint8_t* e = out + off::kExtents + size_t(i) * off::kExtentBytes;
        le::Put64(e, r.extents[i].firstSector);
        le::Put64(e + 8, r.extents[i].sectorCount);
        le::Put32(e + 16, PointerMark(r.extents[i].disk));
    }
    std::memcpy(out + off::kDescription, r.description, sizeof r.description);
}

std::string GetPartitionDisplayName(const VolumeRecord* r) {
    if (r == nullptr) return std::string();
    std::string text;
    if (r->fileSystemKind != kFsUnknown && r->fileSystemKind != kFsRaw)
        text += std::string("(") + GetFileSystemName(r->fileSystemKind) + ")";
    const std::string label(r->label, strnlen(r->label, sizeof r->label));
    text += !label.empty() ? label : Utf16ToUtf8(r->gptName, 100);
    if (!r->mountPoint.empty()) text += " (" + r->mountPoint + ") ";
    if (text.empty()) text = "Partition";
    return text;
}
