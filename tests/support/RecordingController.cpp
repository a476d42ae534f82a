/*
 * For each examined block, records its range and edge bytes, the snapshot's second counter before
 * an optional increment, and whether the device holds identical bytes, then throws at a chosen
 * block.
 */
#include "support/RecordingController.h"

#include <cstring>
#include <stdexcept>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"

int RecordingController::ExamineSectors(const unsigned char* buffer, uint64_t first, uint64_t n,
                                        SearchSnapshotInfo* snapshot) {
    const int bps = CDataBase::GetInstance()->m_nBytesPerSector;
    blocks.push_back({first, n, buffer[0], buffer[n * bps - 1]});
    // All ones marks a call made without a snapshot.
    counterSeen.push_back(snapshot != nullptr ? snapshot->counters[1] : ~uint64_t(0));
    if (count && snapshot != nullptr) ++snapshot->counters[1];
    uint64_t held = 0;
    const unsigned char* bytes = device_ != nullptr ? device_->HeldSectors(first, bps, held) : nullptr;
    deviceHeldBlock.push_back(bytes != nullptr && held >= n && std::memcmp(bytes, buffer, n * bps) == 0);
    // Everything is recorded before the throw, so the failing block still appears in the logs.
    if (throwAtBlock >= 0 && uint64_t(throwAtBlock) == first) throw std::runtime_error("controller failed");
    return 0;
}
