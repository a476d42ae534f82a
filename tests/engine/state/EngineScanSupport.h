#pragma once
// What the tests of the engine's sections share: a scan of an image held in memory as the
// device-list page runs it, and the volume-identity section as that page writes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/VolumeRecord.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/search/CSearchMachine.h"
#include "engine/state/DeviceIdentity.h"
#include "engine/state/IRSData.h"
#include "engine/state/RSGuid.h"
#include "support/MemoryImageDevice.h"
#include "support/ScanStateReset.h"

// One scan of the bytes with the NTFS and FAT controllers; `found` holds the candidates.
struct ImageScan {
    explicit ImageScan(std::vector<uint8_t> bytes) : device(std::move(bytes), 512) {
        ResetScanState();
        machine.SetDevice(&device);
        machine.AddController(&ntfs);
        machine.AddController(&fat);
        EXPECT_EQ(machine.StartSearch(nullptr, ScanRange{}), 1);
        found = CDataBase::GetInstance()->m_FoundPartitions;
        ResetScanState();
    }

    MemoryImageDevice device;
    CNTFSSearchController ntfs;
    CFATSearchController fat;
    CSearchMachine machine;
    PartitionList found;
};

// The stored volume record, then one fingerprint per member disk.
inline void WriteVolumeIdentitySection(IRSData& out, const VolumeRecord& volume, IDiskIdentitySource& source) {
    out.BeginSection(GUID_RS_VOLUME_IDENTITY);
    uint8_t stored[kVolumeRecordBytes];
    WriteVolumeRecord(volume, stored);
    out.Write(stored, sizeof stored);
    SaveMemberIdentities(out, volume, source);
    out.EndSection();
}
