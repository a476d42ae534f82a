// The volume analysers on boot sectors and root directories written by mkfs.fat and mkntfs.
#include <gtest/gtest.h>

#include <cstring>

#include "DiskImageFiles.h"
#include "disk/CDataBase.h"
#include "disk/CExFatVolumeAnalyze.h"
#include "disk/CFatVolumeAnalyze.h"
#include "disk/CNtfsVolumeAnalyze.h"
#include "disk/FileSystemKind.h"
#include "disk/VolumeProbes.h"
#include "engine/state/LittleEndian.h"
#include "support/MemoryDevice.h"
#include "support/MemoryImageDevice.h"

namespace {

// The analysers read the sector size from the shared CDataBase instance, and SectorSizesOfTheReads
// changes it. Setting it back to 512 before and after each test keeps a failing test from leaving
// 4096 or 1024 behind for the next.
class VolumeAnalyzeTest : public ::testing::Test {
protected:
    void SetUp() override { CDataBase::GetInstance()->m_nBytesPerSector = 512; }
    void TearDown() override { CDataBase::GetInstance()->m_nBytesPerSector = 512; }
};

// The 101-byte buffer starts zeroed, so the result is terminated as long as the analyser writes
// within the first 100 bytes.
std::string Label(const IVolume& volume) {
    char label[101] = {};
    volume.GetVolumeLabel(label, 100);
    return label;
}

TEST_F(VolumeAnalyzeTest, NamesEachFileSystemWithItsSizeAndLabel) {
    // The MBR image holds volumes at the sector offsets listed below. The FAT32 image is a bare
    // volume starting at sector 0.
    MemoryImageDevice mbr(ReadGzFixture("disk/fixtures/mbr.img.gz"), 512);
    MemoryImageDevice fat32(ReadGzFixture("engine/fat/fixtures/fat32.img.gz"), 512);
    ASSERT_GT(mbr.GetSectorCount(), 0u);
    ASSERT_GT(fat32.GetSectorCount(), 0u);
    // A start sector that holds no file system must probe as kFsUnknown, with a total of 0 and an
    // empty label.
    struct Case {
        IDevice* device;
        uint64_t first;
        int kind;
        uint64_t total;
        const char* label;
    } cases[] = {
        {&mbr, 2048, kFsFat16, 16384, "CARD"},
        {&mbr, 20480, kFsNtfs, 8191, "DATA"},
        {&mbr, 30720, kFsFat12, 4096, "SMALL"},
        {&fat32, 0, kFsFat32, fat32.GetSectorCount(), "CARD32"},
        {&mbr, 0, kFsUnknown, 0, ""},      // the MBR itself
        {&mbr, 18432, kFsUnknown, 0, ""},  // an extended-partition table
    };
    for (const Case& c : cases) {
        // Failures are tagged with the start sector, which is the only thing that tells the cases
        // apart.
        SCOPED_TRACE(c.first);
        const VolumeProbeResult probe = ProbeVolume(c.device, c.first);
        EXPECT_EQ(probe.fileSystemKind, c.kind);
        EXPECT_EQ(probe.totalSectors, c.total);
        EXPECT_STREQ(probe.label, c.label);
    }
}

TEST_F(VolumeAnalyzeTest, NtfsComesFirstAndAnswersStayWithinTheLabelField) {
    MemoryImageDevice mbr(ReadGzFixture("disk/fixtures/mbr.img.gz"), 512);
    VolumeProbeList probes;
    CreateVolumeProbes(probes, &mbr, 20480);
    // Exactly three probes are made, in the order NTFS, FAT, exFAT. At sector 20480, only the NTFS
    // probe recognises its boot sector.
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_NE(dynamic_cast<CNtfsVolumeAnalyze*>(probes[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CFatVolumeAnalyze*>(probes[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<CExFatVolumeAnalyze*>(probes[2].get()), nullptr);
    EXPECT_EQ(probes[0]->GetFileSystemType(), kFsNtfs);
    EXPECT_EQ(probes[1]->GetFileSystemType(), kFsUnknown);
    EXPECT_EQ(probes[2]->GetFileSystemType(), kFsUnknown);

    char buffer[200];
    // Filling with 'x' shows which bytes the call left unwritten.
    std::memset(buffer, 'x', sizeof buffer);
    probes[0]->GetVolumeLabel(buffer, 200);
    EXPECT_STREQ(buffer, "DATA");
    // Although 200 bytes are offered, at most 100 are used: byte 99 is zero and byte 100 is
    // untouched.
    EXPECT_EQ(buffer[99], 0);
    EXPECT_EQ(buffer[100], 'x') << "100 bytes copied, not 200";
    probes[0]->GetVolumeLabel(buffer, 2);
    EXPECT_EQ(std::string(buffer, 3), "DAT");

    VolumeProbeList dynamicProbes;
    // The dynamic-volume list also holds three probes; on this disk the first recognises nothing.
    CreateDynamicVolumeProbes(dynamicProbes, &mbr);
    ASSERT_EQ(dynamicProbes.size(), 3u);
    EXPECT_EQ(dynamicProbes[0]->GetFileSystemType(), kFsUnknown);
}

TEST_F(VolumeAnalyzeTest, SizesFromTheWideCountFields) {
    // The boot sectors are edited in memory before the device is built, so the analysers read the
    // changed fields.
    std::vector<uint8_t> bytes = ReadGzFixture("disk/fixtures/mbr.img.gz");
    // An NTFS volume of 2^33 sectors keeps its whole 64-bit size.
    le::Put64(&bytes[20480 * 512 + 0x28], uint64_t(1) << 33);
    // A FAT16 volume whose 16-bit count is 0 reports its 32-bit count.
    le::Put16(&bytes[2048 * 512 + 19], 0);
    // The 32-bit count goes at byte 32 of the FAT16 boot sector. The value 16000 differs from the
    // image's 16384, so the result shows which field was read.
    le::Put32(&bytes[2048 * 512 + 32], 16000);
    MemoryImageDevice disk(bytes, 512);
    // 2^33 does not fit in 32 bits: a count cut to 32 bits would read as 0 here.
    EXPECT_EQ(CNtfsVolumeAnalyze(&disk, 20480).GetTotalSectors(), uint64_t(1) << 33);
    const CFatVolumeAnalyze fat(&disk, 2048);
    EXPECT_EQ(fat.GetFileSystemType(), kFsFat16);
    EXPECT_EQ(fat.GetTotalSectors(), 16000u);
    // Only the count fields were edited, so the label still reads "CARD".
    EXPECT_EQ(Label(fat), "CARD");
}

TEST_F(VolumeAnalyzeTest, SectorSizesOfTheReads) {
    // NTFS reads one sector of the current size; FAT reads 512-byte sectors even on a disk of
    // 4096-byte sectors; a size other than 512 or 4096 analyses nothing.
    MemoryDevice disk(100, 4096);
    CDataBase::GetInstance()->m_nBytesPerSector = 4096;
    CNtfsVolumeAnalyze ntfs(&disk, 7);
    CFatVolumeAnalyze fat(&disk, 7);
    // Constructing each analyser reads the disk once, and each read is recorded.
    ASSERT_EQ(disk.reads.size(), 2u);
    EXPECT_EQ(disk.reads[0], (MemoryDevice::Read{7, 1, 4096}));
    // The FAT analyser asks for 4 sectors of 512 bytes, 2048 bytes in all, from the same start 7.
    EXPECT_EQ(disk.reads[1], (MemoryDevice::Read{7, 4, 512}));
    CDataBase::GetInstance()->m_nBytesPerSector = 1024;
    CNtfsVolumeAnalyze none(&disk, 7);
    // With a size of 1024 no read is made at all, and the type stays 0.
    EXPECT_EQ(disk.reads.size(), 2u);
    EXPECT_EQ(none.GetFileSystemType(), 0);

    MemoryImageDevice unreadable(std::vector<uint8_t>(512 * 8), 512);
    unreadable.failing = {0};
    // A read failing at sector 0, or a null device, leaves the type at 0.
    EXPECT_EQ(CFatVolumeAnalyze(&unreadable, 0).GetFileSystemType(), 0);
    EXPECT_EQ(CNtfsVolumeAnalyze(nullptr, 0).GetFileSystemType(), 0);
}

TEST_F(VolumeAnalyzeTest, FileSystemKindOfABootSector) {
    const std::vector<uint8_t> mbr = ReadGzFixture("disk/fixtures/mbr.img.gz");
    const std::vector<uint8_t> fat32 = ReadGzFixture("engine/fat/fixtures/fat32.img.gz");
    ASSERT_FALSE(mbr.empty());
    ASSERT_FALSE(fat32.empty());
    // Views 512 bytes at a sector index counted in 512-byte units.
    auto at = [](const std::vector<uint8_t>& bytes, size_t sector) { return ByteView(&bytes[sector * 512], 512); };
    EXPECT_EQ(FileSystemKindFromBootSector(at(mbr, 30720)), kFsFat12);
    EXPECT_EQ(FileSystemKindFromBootSector(at(mbr, 2048)), kFsFat16);
    EXPECT_EQ(FileSystemKindFromBootSector(at(fat32, 0)), kFsFat32);
    EXPECT_EQ(FileSystemKindFromBootSector(at(mbr, 20480)), kFsNtfs);
    EXPECT_EQ(FileSystemKindFromBootSector(at(mbr, 0)), kFsUnknown);
    uint8_t text[512] = {};
    std::memcpy(text + 3, "nTfS    ", 8);  // only the name is looked at
    // The mixed-case name still gives NTFS, so the name is matched without regard to case.
    EXPECT_EQ(FileSystemKindFromBootSector(ByteView(text, sizeof text)), kFsNtfs);
}

}  // namespace
