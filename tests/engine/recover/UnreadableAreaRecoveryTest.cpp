// Recovering the files of a real card through a failing drive: a file across an unreadable
// area is written whole, zeros where the area lies and its own bytes everywhere else, the
// area costing a few failed reads; every other file comes back as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disk/CDevice.h"
#include "disk/DiskImageFiles.h"
#include "engine/recover/CFileRecoverWriter.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "engine/recover/RecoverTestSupport.h"
#include "support/FaultyImageDrive.h"
#include "support/FindNamed.h"
#include "support/FullScan.h"

using namespace recover_test;

namespace {

// The disk sector of every 512-byte piece of the file of `node`, in file order.
std::vector<uint64_t> FileSectors(CNode* node) {
    uint64_t start = 0;
    int32_t sectorsPerCluster = 0;
    std::vector<uint64_t> sectors;
    if (!node->GetPosition(&start, &sectorsPerCluster)) return sectors;
    const uint64_t pieces = (node->GetRecord()->GetSize() + 511) / 512;
    std::unique_ptr<IDataRunList> runs = node->GetRecord()->GetDataRuns();
    for (const DataRunExtent& e : runs->Extents())
        for (uint64_t s = 0; s < e.length * uint64_t(sectorsPerCluster) && sectors.size() < pieces; ++s)
            sectors.push_back(start + uint64_t(e.start) * uint64_t(sectorsPerCluster) + s);
    return sectors;
}

// The card of the scan tests stands as drive 0, first sound, then behind a drive that cannot
// read `kArea`: its folders and files as the FAT controller finds them.
class UnreadableAreaRecoveryTest : public ::testing::Test {
protected:
    static constexpr uint64_t kAreaFirst = 40960, kAreaCount = 2048;  // 1 MiB inside SCAN0005.BMP

    void SetUp() override {
        ASSERT_FALSE(card.Path().empty());
        drive = std::make_unique<FaultyImageDrive>(card.Path());
        ASSERT_TRUE(drive->Opened());
        scan = std::make_unique<FullScan>(drive->device);
        ASSERT_EQ(scan->Run(), 1);
        for (size_t i = 0; i < scan->CandidateList().size() && tree == nullptr; ++i)
            if (scan->CandidateList()[i]->m_nFileSystemType == 3) tree = scan->OpenTree(i);
        ASSERT_NE(tree, nullptr);
        tree->SetSubtreeCheck(tree.get(), nullptr, iFileInformation::kChecked);
    }
    void TearDown() override {
        tree.reset();
        scan.reset();
        drive.reset();
    }

    // Drive 0 opened again behind a failing drive that cannot read the area.
    std::unique_ptr<CDevice> OpenDamaged() {
        std::unique_ptr<CDevice> device = drive->OpenAnother({{kAreaFirst, kAreaCount}}, damagedDrive);
        EXPECT_NE(damagedDrive, nullptr);
        return device;
    }

    TemporaryImageFile card{ReadGzFixture("engine/search/fixtures/fat32_card.img.gz")};
    std::unique_ptr<FaultyImageDrive> drive;  // the card read whole, as `drive->device`
    std::unique_ptr<FullScan> scan;
    ResultTreePtr tree;
    platform::FaultyDisk* damagedDrive = nullptr;
    ScratchFolder dir;
};

TEST_F(UnreadableAreaRecoveryTest, AFileAcrossTheAreaHasZerosThereAndItsOwnBytesElsewhere) {
    CNode* bitmap = FindNamed(tree.get(), "SCAN0005.BMP");
    ASSERT_NE(bitmap, nullptr);
    const std::vector<uint64_t> sectors = FileSectors(bitmap);
    ASSERT_EQ(sectors.size(), (4800054u + 511) / 512);
    const auto inArea = [](uint64_t s) { return s >= kAreaFirst && s < kAreaFirst + kAreaCount; };
    const uint64_t areaPieces = uint64_t(std::count_if(sectors.begin(), sectors.end(), inArea));
    ASSERT_EQ(areaPieces, kAreaCount) << "the area lies inside the file";

    CFileRecoverWriter original(nullptr, &drive->device);
    ASSERT_EQ(original.WriteFoundFile(bitmap, dir / "original.bmp"), CFileRecoverWriter::kWritten);
    const Bytes whole = ReadFile(dir / "original.bmp");
    ASSERT_EQ(whole.size(), 4800054u);
    ASSERT_EQ(whole[0], 'B');
    ASSERT_EQ(whole[1], 'M');

    std::unique_ptr<CDevice> damaged = OpenDamaged();
    RecordingCallback callback;
    CFileRecoverWriter writer(&callback, damaged.get());
    ASSERT_EQ(writer.WriteFoundFile(bitmap, dir / "damaged.bmp"), CFileRecoverWriter::kWritten);
    EXPECT_LE(damagedDrive->FailedReads(), 64u);
    EXPECT_GT(damagedDrive->FailedReads(), 0u);
    EXPECT_EQ(writer.UnreadableSectors(), kAreaCount);
    EXPECT_EQ(std::count(callback.calls.begin(), callback.calls.end(), "UnreadableSectors 2048"), 1);

    Bytes expected = whole;
    for (size_t piece = 0; piece < sectors.size(); ++piece)
        if (inArea(sectors[piece])) std::fill_n(expected.begin() + piece * 512, 512, 0);
    const Bytes written = ReadFile(dir / "damaged.bmp");
    ASSERT_EQ(written.size(), whole.size());
    EXPECT_TRUE(written == expected);
}

TEST_F(UnreadableAreaRecoveryTest, EveryOtherFileRecoversAsItIsAndOnlyTheDamagedOneIsTold) {
    // The four bitmaps before the damaged one, 19 MB of sound reads, are left out.
    for (const char* name : {"SCAN0001.BMP", "SCAN0002.BMP", "SCAN0003.BMP", "SCAN0004.BMP"}) {
        CNode* bitmap = FindNamed(tree.get(), name);
        ASSERT_NE(bitmap, nullptr) << name;
        tree->SetSubtreeCheck(bitmap, nullptr, iFileInformation::kUnchecked);
    }
    const RecoverFolderResult originals = RecoverFolder(nullptr, &drive->device, tree.get(), dir / "sound");
    ASSERT_EQ(originals.status, RecoverFolderResult::Status::kRecovered);
    std::unique_ptr<CDevice> damaged = OpenDamaged();
    RecordingCallback callback;
    const RecoverFolderResult result = RecoverFolder(&callback, damaged.get(), tree.get(), dir / "damaged");
    ASSERT_EQ(result.status, RecoverFolderResult::Status::kRecovered);
    EXPECT_EQ(result.failedFiles, 0);
    EXPECT_EQ(result.writtenFiles, originals.writtenFiles);
    EXPECT_LE(damagedDrive->FailedReads(), 64u);
    std::vector<std::string> told;
    for (const std::string& call : callback.calls)
        if (call.rfind("UnreadableSectors", 0) == 0) told.push_back(call);
    EXPECT_EQ(told, std::vector<std::string>{"UnreadableSectors 2048"});

    const std::set<std::string> files = FilesBelow(originals.outputPath);
    std::set<std::string> withList = files;
    withList.insert("Unreadable Files.txt");  // the damaged recovery lists its damaged file
    ASSERT_EQ(FilesBelow(result.outputPath), withList);
    EXPECT_EQ(files.size(), 4u + 16u);  // four folders; 15 photos (2 of them deleted) and the bitmap
    for (const std::string& file : files) {
        if (file.back() == '/') continue;
        const Bytes was = ReadFile(originals.outputPath + "/" + file);
        const Bytes now = ReadFile(result.outputPath + "/" + file);
        ASSERT_EQ(now.size(), was.size()) << file;
        // The damaged file's bytes are those of the test above.
        EXPECT_EQ(now == was, file.find("SCAN0005.BMP") == std::string::npos) << file;
    }
}

}  // namespace
