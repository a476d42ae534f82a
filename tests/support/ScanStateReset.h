#pragma once
#include "disk/CDataBase.h"

// Puts the scan fields of the application state back to their starting values, with the
// given sector size, so that tests do not see each other's scans.
inline void ResetScanState(int bytesPerSector = 512) {
    CDataBase* db = CDataBase::GetInstance();
    db->m_nBytesPerSector = bytesPerSector;
    db->m_nScanSource = 0;
    db->m_bSearchCancelled = 0;
    db->m_bScanSuspended = 0;
    db->m_nResumeBlock = 0;
    db->m_nScannedSectors = 0;
    db->m_nScanBlocks = 0;
    db->m_nProgressRange = 0;
    db->m_FoundPartitions.clear();
}
