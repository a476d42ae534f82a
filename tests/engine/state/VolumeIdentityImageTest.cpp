// Volume identities over the records the enumeration makes of the partitioned disk images:
// every volume is found again after the disks are listed anew, and after its disk's
// partition table was rewritten elsewhere; a volume whose extent moved is not.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EngineScanSupport.h"
#include "EngineSectionFile.h"
#include "disk/CDataBase.h"
#include "disk/DiskEnumeration.h"
#include "disk/DiskImageFiles.h"
#include "disk/VolumeRecord.h"
#include "engine/state/DeviceIdentity.h"
#include "engine/state/LittleEndian.h"
#include "platform/DiskCatalog.h"

namespace {

class VolumeIdentityImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, sectorSize] : {std::pair<const char*, uint32_t>{"mbr.img.gz", 512},
                                               {"gpt.img.gz", 512}, {"superfloppy.img.gz", 512},
                                               {"gpt4096.img.gz", 4096}}) {
            images_.push_back(std::make_unique<UnpackedDiskImage>(name));
            ASSERT_FALSE(images_.back()->Path().empty()) << name;
            platform::DiskCatalog::RegisterImage(images_.back()->Path(), sectorSize);
        }
        Enumerate();
        ASSERT_GE(Volumes().size(), 8u);
    }
    void TearDown() override {
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
    }

    // The disks and volumes listed anew, as after a restart.
    static void Enumerate() {
        ClearDeviceLists();
        EnumeratePhysicalDisks();
        EnumerateVolumes();
    }

    static std::vector<const VolumeRecord*> Volumes() {
        std::vector<const VolumeRecord*> out;
        for (const auto& v : CDataBase::GetInstance()->m_VolumeList) out.push_back(v.get());
        return out;
    }

    // One saved file per present volume, in list order.
    void SaveEach() {
        files_.clear();
        for (const VolumeRecord* volume : Volumes()) {
            files_.push_back(std::make_unique<EngineSectionFile>());
            files_.back()->Write([&](IRSData& out) { WriteVolumeIdentitySection(out, *volume, source_); });
        }
    }

    // The present volume the saved file `i` names, or null.
    const VolumeRecord* Found(size_t i) {
        const VolumeRecord* match = nullptr;
        EXPECT_EQ(files_[i]->Read([&](IRSData& in) { match = LoadVolumeIdentity(in, Volumes(), source_)->match; }),
                  0);
        return match;
    }

    // Rewrites the first MBR entry of the mbr image (the FAT16 volume "CARD" at 2048).
    void EditFirstMbrEntry(uint32_t start, uint32_t length) {
        uint8_t entry[8];
        le::Put32(entry, start);
        le::Put32(entry + 4, length);
        std::fstream image(images_[0]->Path(), std::ios::binary | std::ios::in | std::ios::out);
        image.seekp(446 + 8);
        image.write(reinterpret_cast<const char*>(entry), sizeof entry);
        ASSERT_TRUE(image.good());
    }

    size_t CardIndex() {
        const std::vector<const VolumeRecord*> volumes = Volumes();
        for (size_t i = 0; i < volumes.size(); ++i)
            if (volumes[i]->extents[0].firstSector == 2048 && volumes[i]->extents[0].sectorCount == 16384 &&
                volumes[i]->extents[0].disk == CDataBase::GetInstance()->m_DiskList[0].get())
                return i;
        ADD_FAILURE() << "no CARD volume";
        return 0;
    }

    std::vector<std::unique_ptr<UnpackedDiskImage>> images_;
    std::vector<std::unique_ptr<EngineSectionFile>> files_;
    CDeviceIdentitySource source_;
};

TEST_F(VolumeIdentityImageTest, EveryVolumeIsFoundAgainAfterTheDisksAreListedAnew) {
    SaveEach();
    Enumerate();
    const std::vector<const VolumeRecord*> present = Volumes();
    ASSERT_EQ(present.size(), files_.size());
    for (size_t i = 0; i < present.size(); ++i) EXPECT_EQ(Found(i), present[i]) << i;
}

TEST_F(VolumeIdentityImageTest, ATableRewrittenElsewhereKeepsTheVolumesAMovedExtentLosesItsOwn) {
    const size_t card = CardIndex();
    SaveEach();
    struct Case {
        uint32_t start, length;
        bool cardFound;
    } cases[] = {
        {2048, 16384, true},   // the table bytes rewritten as they were
        {2048, 16000, true},   // a shorter entry: the volume keeps the size its file system gives
        {2049, 16384, false},  // one sector later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + c.length);
        EditFirstMbrEntry(c.start, c.length);
        Enumerate();
        const std::vector<const VolumeRecord*> present = Volumes();
        ASSERT_EQ(present.size(), files_.size());
        for (size_t i = 0; i < present.size(); ++i) {
            const bool expectFound = i != card || c.cardFound;
            EXPECT_EQ(Found(i), expectFound ? present[i] : nullptr) << i;
        }
    }
}

}  // namespace
