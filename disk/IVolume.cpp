/*
 * Copies the stored label into the caller's buffer, bounded by its 100 bytes.
 */
#include "disk/IVolume.h"

#include <cstring>

void CVolumeAnalyze::GetVolumeLabel(char* buffer, unsigned length) const {
    std::memcpy(buffer, m_szLabel, length < sizeof m_szLabel ? length : sizeof m_szLabel);
}
