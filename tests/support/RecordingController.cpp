#include "support/RecordingController.h"

#include <stdexcept>

#include "disk/CDataBase.h"

int RecordingController::ExamineSectors(const unsigned char* buffer, uint64_t first, uint64_t count,
                                        SearchSnapshotInfo*) {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    blocks.push_back({first, count, buffer[0], buffer[count * bps - 1]});
    if (throwAtBlock >= 0 && uint64_t(throwAtBlock) == first) throw std::runtime_error("controller failed");
    return 0;
}
