/*
 * Recognises exFAT at firstSector from its whole boot region, then records the kind, the volume
 * length the boot sector gives and the label its root directory holds.
 */
#include "disk/CExFatVolumeAnalyze.h"

#include <string>
#include <vector>

#include "disk/FileSystemKind.h"
#include "disk/VolumeRecord.h"
#include "engine/exfat/CExFATBootSector.h"
#include "engine/exfat/ExFatVolumeLabel.h"

CExFatVolumeAnalyze::CExFatVolumeAnalyze(IDevice* device, uint64_t firstSector) {
    if (device == nullptr) return;
    std::vector<uint8_t> region(CExFATBootSector::kRegionSectors * CExFATBootSector::kSectorBytes, 0);
    if (!device->ReadSectors(region.data(), firstSector, CExFATBootSector::kRegionSectors,
                             CExFATBootSector::kSectorBytes))
        return;
    const ByteView view(region.data(), region.size());
    // A null device, a failed read or an invalid region returns early, leaving the base's fields
    // untouched.
    if (!IsValidExFatBootRegion(view)) return;
    const CExFATBootSector boot(view.Sub(0, CExFATBootSector::kSectorBytes));
    m_nFileSystemType = kFsExFat;
    m_nTotalSectors = boot.GetVolumeLength();
    std::string label;
    FindExFatVolumeLabel(device, firstSector, boot, label);
    CopyTextField(m_szLabel, sizeof m_szLabel, label);
}
