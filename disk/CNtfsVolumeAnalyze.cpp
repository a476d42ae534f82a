/*
 * Recognises NTFS at firstSector from one boot sector, read in the shared database's sector size,
 * and records the kind, the total sectors and the volume label.
 */
#include "disk/CNtfsVolumeAnalyze.h"

#include <cstring>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/FileSystemKind.h"
#include "engine/ntfs/NtfsBootSector.h"
#include "engine/ntfs/NtfsVolumeLabel.h"

CNtfsVolumeAnalyze::CNtfsVolumeAnalyze(IDevice* device, uint64_t firstSector) {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    // Only 512- or 4096-byte sectors are read; any other size, like a null device, leaves the
    // fields untouched.
    if (device == nullptr || (bps != 512 && bps != 4096)) return;
    std::vector<uint8_t> sector(size_t(bps), 0);
    if (!device->ReadSectors(sector.data(), firstSector, 1, bps)) return;
    const ByteView boot(sector.data(), sector.size());
    if (!IsNtfsBootSector(boot)) return;
    m_nTotalSectors = boot.U64(0x28);
    m_nFileSystemType = kFsNtfs;
    uint8_t bootCopy[512];
    std::memcpy(bootCopy, sector.data(), sizeof bootCopy);
    char label[kVolumeLabelBytes] = {};
    ReadVolumeLabel(device, firstSector, bootCopy, label);
    std::memcpy(m_szLabel, label, sizeof label);  // the rest of the field stays zero
}
