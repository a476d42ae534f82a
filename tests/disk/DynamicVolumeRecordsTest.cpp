// Dynamic volumes in the device list: disks written by the test image builder, presented as
// physical drives and enumerated like any others.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/CDevice.h"
#include "disk/DiskEnumeration.h"
#include "disk/FileSystemKind.h"
#include "disk/VolumeRecord.h"
#include "platform/DiskCatalog.h"
#include "support/LdmImageBuilder.h"

namespace {

std::vector<uint8_t> Gunzip(const std::string& path) {
    std::vector<uint8_t> bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return bytes;
    std::vector<uint8_t> buffer(1 << 16);
    int n = 0;
    while ((n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
    gzclose(in);
    return bytes;
}

// A disk image in a temporary file, removed with the object.
class ImageFile {
public:
    explicit ImageFile(const std::vector<uint8_t>& bytes) {
        char temp[] = "/tmp/opr-ldm-XXXXXX";
        const int fd = mkstemp(temp);
        if (fd < 0) return;
        close(fd);
        path_ = temp;
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~ImageFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class DynamicVolumeRecordsTest : public ::testing::Test {
protected:
    void TearDown() override {
        ClearDeviceLists();
        platform::DiskCatalog::ClearImages();
    }
    void Register(const std::vector<uint8_t>& bytes, uint32_t sectorSize) {
        files_.push_back(std::make_unique<ImageFile>(bytes));
        platform::DiskCatalog::RegisterImage(files_.back()->Path(), sectorSize);
    }
    std::vector<std::unique_ptr<ImageFile>> files_;
};

TEST_F(DynamicVolumeRecordsTest, DynamicVolumesAreListedOnceAndReadThroughTheirDevices) {
    // An NTFS file system striped over two dynamic disks, and a mirror on both of them.
    const std::vector<uint8_t> ntfs = Gunzip(std::string(OPR_TEST_DATA_DIR) + "/engine/ntfs/fixtures/ntfs512.img.gz");
    ASSERT_EQ(ntfs.size(), 32768u * 512);
    LdmImageBuilder b;
    b.AddDisk(18700);
    b.AddDisk(18700);
    const int striped = b.AddVolume({"Volume1", 3, 0x07, 32768, {{1, {{1, 0, 16384, 0, 1}, {0, 0, 16384, 0, 0}}}}});
    b.SetContent(striped, ntfs);
    b.AddVolume({"Volume2", 3, 0x07, 200, {{2, {{0, 16384, 200, 0, -1}}}, {2, {{1, 16384, 200, 0, -1}}}}});
    for (const auto& image : b.Build()) Register(image, 512);
    // A disk of 4096-byte sectors read last: dynamic volumes are still analysed in 512-byte sectors.
    Register(std::vector<uint8_t>(64 * 4096, 0), 4096);

    ClearDeviceLists();
    EnumeratePhysicalDisks();
    EnumerateVolumes();
    CDataBase* db = CDataBase::GetInstance();
    ASSERT_EQ(db->m_DiskList.size(), 3u);
    ASSERT_EQ(db->m_VolumeList.size(), 2u);

    const VolumeRecord& volume = *db->m_VolumeList[0];
    EXPECT_EQ(volume.kind, 1);
    EXPECT_EQ(volume.fileSystemKind, kFsNtfs);
    EXPECT_STREQ(volume.label, "ntfs512");
    EXPECT_EQ(volume.extents[0].disk, db->m_DiskList[0].get()) << "column 0 is on the first disk";
    EXPECT_EQ(volume.extents[0].firstSector, 63u);
    EXPECT_EQ(volume.extents[0].sectorCount, 32768u);
    EXPECT_EQ(volume.extents[1].disk, nullptr);
    EXPECT_EQ(volume.device->GetSectorCount(), 32768u);
    std::vector<uint8_t> sectors(300 * 512);
    for (uint64_t at : {uint64_t{0}, uint64_t{100}, uint64_t{32768 - 300}}) {
        ASSERT_TRUE(volume.device->ReadSectors(sectors.data(), at, 300, 512));
        EXPECT_EQ(0, std::memcmp(sectors.data(), ntfs.data() + at * 512, sectors.size())) << at;
    }

    const VolumeRecord& mirror = *db->m_VolumeList[1];
    EXPECT_EQ(mirror.kind, 1);
    EXPECT_EQ(mirror.fileSystemKind, kFsUnknown);
    EXPECT_EQ(mirror.extents[0].sectorCount, 200u);
    EXPECT_EQ(mirror.extents[0].firstSector, 63u + 16384);

    // The records keep their devices and disks after the lists are cleared.
    const std::shared_ptr<VolumeRecord> kept = db->m_VolumeList[0];
    ClearDeviceLists();
    ASSERT_TRUE(kept->device->ReadSectors(sectors.data(), 0, 1, 512));
    EXPECT_EQ(0, std::memcmp(sectors.data(), ntfs.data(), 512));
}

}  // namespace
