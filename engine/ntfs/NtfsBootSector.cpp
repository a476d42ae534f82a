#include "engine/ntfs/NtfsBootSector.h"

#include <cctype>
#include <cstring>

#include "disk/CDataBase.h"

namespace {

bool OemIsNtfs(ByteView sector) {
    static const char kOem[] = "NTFS    ";
    for (size_t i = 0; i < 8; ++i) {
        if (std::toupper(sector.U8(3 + i)) != kOem[i]) return false;
    }
    return true;
}

bool IsClusterSize(uint8_t sectorsPerCluster) {
    return sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
}

}  // namespace

bool IsNtfsBootSector(ByteView sector) {
    if (!sector.Has(0, 512)) return false;
    if (!OemIsNtfs(sector)) return false;
    if (sector.U16(11) != CDataBase::GetInstance()->m_nBytesPerSector) return false;
    if (sector.U16(14) != 0) return false;  // reserved sectors
    if (!IsClusterSize(sector.U8(13))) return false;
    // Fields that only FAT uses: FAT count, root entries, 16-bit sector count, sectors per FAT,
    // 32-bit sector count. The media byte (21) and the geometry (24..31) are not tested.
    static const size_t kZeroBytes[] = {16, 17, 18, 19, 20, 22, 23, 32, 33, 34, 35};
    for (size_t off : kZeroBytes) {
        if (sector.U8(off) != 0) return false;
    }
    return sector.U8(510) == 0x55 && sector.U8(511) == 0xAA;
}

bool CopyNtfsBootSector(uint8_t (&destination)[512], ByteView sector) {
    if (!IsNtfsBootSector(sector)) return false;
    std::memcpy(destination, sector.Data(), 512);
    return true;
}
