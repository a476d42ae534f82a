#include "disk/CNtfsVolumeAnalyze.h"

#include <vector>

#include "disk/CDataBase.h"
#include "disk/FileSystemKind.h"
#include "engine/ntfs/NtfsBootSector.h"

CNtfsVolumeAnalyze::CNtfsVolumeAnalyze(IDevice* device, uint64_t firstSector) {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    if (device == nullptr || (bps != 512 && bps != 4096)) return;
    std::vector<uint8_t> sector(size_t(bps), 0);
    if (!device->ReadSectors(sector.data(), firstSector, 1, bps)) return;
    const ByteView boot(sector.data(), sector.size());
    if (!IsNtfsBootSector(boot)) return;
    m_nTotalSectors = boot.U64(0x28);
    m_nFileSystemType = kFsNtfs;
}
