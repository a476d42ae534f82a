/*
 * Recognises FAT12, FAT16 or FAT32 at firstSector from its boot sector and records the type, the
 * total sectors and the root directory's label.
 */
#include "disk/CFatVolumeAnalyze.h"

#include <string>
#include <vector>

#include "disk/VolumeRecord.h"
#include "engine/fat/CFATBootSector.h"
#include "engine/fat/FatVolumeLabel.h"

CFatVolumeAnalyze::CFatVolumeAnalyze(IDevice* device, uint64_t firstSector) {
    if (device == nullptr) return;
    std::vector<uint8_t> buffer(4 * 512, 0);
    if (!device->ReadSectors(buffer.data(), firstSector, 4, 512)) return;
    const CFATBootSector boot(ByteView(buffer.data(), 512));
    // Type 0: the sector is not taken as FAT, and the fields are left untouched.
    if (boot.GetType() == 0) return;
    m_nFileSystemType = boot.GetType();  // 1 FAT12, 2 FAT16, 3 FAT32, as FileSystemKind counts them
    m_nTotalSectors = boot.GetTotalSectors();
    std::string label;
    FindVolumeLabel(device, firstSector, boot, label);
    CopyTextField(m_szLabel, sizeof m_szLabel, label);
}
