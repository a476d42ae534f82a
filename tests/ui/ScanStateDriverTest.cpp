#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "disk/CDevice.h"
#include "engine/state/CRSDataEx.h"
#include "engine/state/LittleEndian.h"
#include "engine/state/RSGuid.h"
#include "platform/CReplacingFile.h"
#include "platform/FileSystem.h"
#include "support/MountedExt4.h"
#include "ui/pages/CPagePlus.h"
#include "ui/pages/CSaveResultDlg.h"
#include "ui/pages/Cpage.h"
#include "ui/pages/ScanStateDriver.h"

namespace {

// Each kind of stub page has a section of its own.
RSGuid StubSection(int kind) { return MakeRSGuid(0x5EC7104E, 0x1111, 0x2222, 1, 2, 3, 4, 5, 6, 7, uint8_t(kind)); }

// A page that writes one section of its own holding its kind, and checks it on loading.
class StubPage : public CPagePlus {
public:
    explicit StubPage(int kind) : kind_(kind) {}
    void OnNext() override {}
    void OnBack() override {}
    void OnEnterPage() override {}
    void RefreshFileList() override { ++refreshed; }
    void ResetPage() override { ++resets; }
    bool SavePageState(IRSData& stream, iCallback*) override {
        if (slowSave) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stream.BeginSection(StubSection(kind_));
        uint8_t bytes[4];
        le::Put32(bytes, uint32_t(kind_) + 100);
        stream.Write(bytes, 4);
        stream.EndSection();
        ++saves;
        return !failSave;
    }
    bool LoadPageState(IRSData& stream, iCallback*) override {
        stream.BeginSection(StubSection(kind_));
        uint8_t bytes[4];
        stream.Read(bytes, 4);
        stream.EndSection();
        loadedValue = int(le::Get32(bytes));
        ++loads;
        return true;
    }
    void ShowOwnPage() override { GetPageHost()->ShowPage(kind_); }
    int GetPageKind() const override { return kind_; }

    int refreshed = 0, resets = 0, saves = 0, loads = 0, loadedValue = -1;
    bool failSave = false;
    bool slowSave = false;

private:
    int kind_;
};

class ScanStateDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        folder = UiOutputDir() + "/states_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        QDir(QString::fromStdString(folder)).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder));
        SetStateFolder(folder);
        StateStatusBlock().nameMade = 0;
        for (int kind = 0; kind < 4; ++kind) pages[size_t(kind)] = new StubPage(kind);
        host = std::make_unique<Cpage>(std::array<CPagePlus*, 4>{pages[0], pages[1], pages[2], pages[3]});
        host->resize(740, 500);
    }
    void TearDown() override {
        WaitForStateSave();
        host.reset();
        ResetWindowState();
    }

    // Saves from `from` in the foreground and answers the file written.
    int Save(CPagePlus* from) {
        StartSaveStates(from);
        WaitForStateSave();
        return StateStatusBlock().saveResult;
    }
    // The page kinds stored in a file, as written.
    std::vector<uint32_t> KindsIn(const std::string& path) {
        IRSData* reader = GetStateReader();
        EXPECT_TRUE(reader->Open(path.c_str(), false));
        reader->BeginSection(GUID_RS_PAGE_KINDS);
        uint8_t bytes[4];
        reader->Read(bytes, 4);
        std::vector<uint32_t> kinds(le::Get32(bytes));
        for (uint32_t& kind : kinds) {
            reader->Read(bytes, 4);
            kind = le::Get32(bytes);
        }
        reader->Close();
        return kinds;
    }
    // Writes a file of the given header version and page kinds, each page's section after.
    void WriteFile(const std::string& path, uint32_t version, const std::vector<uint32_t>& kinds) {
        IRSData* writer = GetStateWriter();
        ASSERT_TRUE(writer->Open(path.c_str(), true));
        writer->SetVersion(version);
        writer->BeginSection(GUID_RS_PAGE_KINDS);
        uint8_t bytes[4];
        le::Put32(bytes, uint32_t(kinds.size()));
        writer->Write(bytes, 4);
        for (uint32_t kind : kinds) {
            le::Put32(bytes, kind);
            writer->Write(bytes, 4);
        }
        writer->EndSection();
        writer->BeginSection(StubSection(3));
        le::Put32(bytes, 777);
        writer->Write(bytes, 4);
        writer->EndSection();
        ASSERT_TRUE(writer->Close());
    }
    StubPage* P(int kind) { return pages[size_t(kind)]; }

    std::string folder;
    std::array<StubPage*, 4> pages{};
    std::unique_ptr<Cpage> host;
};

TEST_F(ScanStateDriverTest, FirstSaveTakesTheFirstFreeNumberAndKeepsIt) {
    std::ofstream(folder + "ts1.rs") << "x";
    std::ofstream(folder + "ts2.rs") << "x";
    P(1)->SetPrevPage(P(0));
    P(3)->SetPrevPage(P(1));
    ASSERT_EQ(Save(P(3)), 1);
    EXPECT_TRUE(platform::PathEntryExists(folder + "ts3.rs"));
    ASSERT_EQ(Save(P(3)), 1);  // the same name again
    EXPECT_FALSE(platform::PathEntryExists(folder + "ts4.rs"));
    // A dangling link holds its name too.
    ASSERT_EQ(::symlink((folder + "gone").c_str(), (folder + "ts4.rs").c_str()), 0);
    ASSERT_EQ(MakeStateFileName(), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts5.rs");
}

// Each scan saves to a file of its own: the name is claimed by making the file, so that a
// claim of another scan (of this run or of another copy of the program) takes the next
// number, and a scan that goes on keeps saving to its own.
TEST_F(ScanStateDriverTest, EachScanClaimsAFileOfItsOwn) {
    P(3)->SetPrevPage(P(1));
    ASSERT_EQ(Save(P(3)), 1);
    const std::string first = Slurp(folder + "ts1.rs");
    ASSERT_FALSE(first.empty());

    ForgetStateFileName();  // a new scan
    EXPECT_EQ(StateStatusBlock().nameMade, 0);
    ASSERT_EQ(MakeStateFileName(), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts2.rs");
    EXPECT_TRUE(platform::PathEntryExists(folder + "ts2.rs"));  // claimed before any save
    // Another copy of the program looking for a free name now passes over it.
    const std::string mine = StateStatusBlock().saveName;
    const platform::FileIdentity mineFile = StateStatusBlock().ownFile;
    ASSERT_EQ(MakeStateFileName(), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts3.rs");
    StateStatusBlock().saveName = mine;
    StateStatusBlock().ownFile = mineFile;
    ASSERT_EQ(Save(P(3)), 1);
    ASSERT_EQ(Save(P(3)), 1);  // the same scan again: its own file
    EXPECT_EQ(KindsIn(folder + "ts2.rs"), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(Slurp(folder + "ts1.rs"), first);

    // A new scan that ends before its first save leaves no file behind.
    ::unlink((folder + "ts3.rs").c_str());  // the other copy's claim
    ForgetStateFileName();
    ASSERT_EQ(MakeStateFileName(), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts3.rs");
    ForgetStateFileName();
    EXPECT_FALSE(platform::PathEntryExists(folder + "ts3.rs"));
    EXPECT_TRUE(platform::PathEntryExists(folder + "ts2.rs"));
    ASSERT_EQ(Save(P(3)), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts3.rs");
}

TEST_F(ScanStateDriverTest, AStateIsNeverSavedOntoTheDiskBeingScanned) {
    const std::filesystem::path scratch = folder + "disk";
    std::filesystem::create_directory(scratch);
    MountedExt4 ext4(scratch);
    if (!ext4.skip.empty()) GTEST_SKIP() << ext4.skip;
    CatalogImage drive(ext4.loop->Path());
    CDevice device(0);
    ASSERT_TRUE(device.Open());
    CDataBase::GetInstance()->m_pCurrentDevice = &device;
    P(1)->SetPrevPage(P(0));
    SetStateFolder(ext4.mountPoint + "/");
    EXPECT_EQ(Save(P(1)), 0);
    EXPECT_FALSE(platform::PathEntryExists(ext4.mountPoint + "/ts1.rs"));
    SetStateFolder(folder);  // another disk
    StateStatusBlock().nameMade = 0;
    EXPECT_EQ(Save(P(1)), 1);
    EXPECT_TRUE(platform::PathEntryExists(folder + "ts1.rs"));
    CDataBase::GetInstance()->m_pCurrentDevice = nullptr;
}

TEST_F(ScanStateDriverTest, SavedKindsFollowTheScanModeNewestFirst) {
    P(1)->SetPrevPage(P(0));
    P(2)->SetPrevPage(P(1));
    P(3)->SetPrevPage(P(1));
    ASSERT_EQ(Save(P(3)), 1);  // lost-file mode: found files, device list
    EXPECT_EQ(KindsIn(folder + "ts1.rs"), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(P(3)->saves, 1);
    EXPECT_EQ(P(0)->saves, 0);

    CDataBase::GetInstance()->m_nScanSource = 1;  // lost-partition mode
    ASSERT_EQ(Save(P(2)), 1);
    EXPECT_EQ(KindsIn(folder + "ts1.rs"), (std::vector<uint32_t>{2, 1}));

    CDataBase::GetInstance()->m_nScanSource = 2;  // a resumed scan saves no page
    ASSERT_EQ(Save(P(3)), 1);
    EXPECT_TRUE(KindsIn(folder + "ts1.rs").empty());
}

TEST_F(ScanStateDriverTest, LoadingLinksThePagesInFileOrderAndShowsTheLast) {
    P(1)->SetPrevPage(P(0));
    P(3)->SetPrevPage(P(1));
    ASSERT_EQ(Save(P(3)), 1);
    const std::string saved = folder + "ts1.rs";
    P(1)->SetPrevPage(nullptr);
    P(3)->SetPrevPage(nullptr);
    host->ShowPage(1);

    auto* window = new CSaveResultDlg(host.get());
    window->show();
    ASSERT_EQ(LoadStatesWithPump(P(1), saved, window), 1);
    EXPECT_EQ(P(3)->GetPrevPage(), P(1));  // found files behind the asking device list
    EXPECT_EQ(P(1)->GetPrevPage(), P(3));  // then the device list behind the found files
    EXPECT_EQ(P(3)->loadedValue, 103);
    EXPECT_EQ(P(1)->loadedValue, 101);
    EXPECT_EQ(P(1)->refreshed, 1);           // the last page is filled and shown
    EXPECT_EQ(host->CurrentPage(), 1);
    EXPECT_EQ(StateStatusBlock().progressWindow, nullptr);

    // The loaded file is never saved over: no name is held, and the next save claims a
    // fresh one.
    EXPECT_EQ(StateStatusBlock().nameMade, 0);
    const std::string loadedBytes = Slurp(saved);
    // That chain now links a page twice; saving from it still ends.
    ASSERT_EQ(Save(P(1)), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts2.rs");
    EXPECT_EQ(KindsIn(folder + "ts2.rs"), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(Slurp(saved), loadedBytes);
}

TEST_F(ScanStateDriverTest, UnknownKindsArePassedOverAndVersionOneLoads) {
    const std::string path = folder + "handmade.rs";
    for (uint32_t version : {2u, 1u}) {
        WriteFile(path, version, {0, 7, 4, 3});
        StateStatusBlock().page = P(1);
        StateStatusBlock().filePath = path;
        P(3)->loadedValue = -1;
        EXPECT_EQ(LoadRecoveryStates(nullptr), P(3)) << version;
        EXPECT_EQ(P(3)->loadedValue, 777);
    }
    // A count far beyond any chain reads no further than its cap and ends at the section's end.
    WriteFile(path, 2, std::vector<uint32_t>(5000, 0));
    StateStatusBlock().filePath = path;
    EXPECT_EQ(LoadRecoveryStates(nullptr), nullptr);
}

TEST_F(ScanStateDriverTest, AFileWithoutPageKindsOrNotAStateFileFailsToLoad) {
    const std::string path = folder + "header_only.rs";
    IRSData* writer = GetStateWriter();
    ASSERT_TRUE(writer->Open(path.c_str(), true));
    writer->SetVersion(2);
    SetStateDescription(*writer, "Recovery:Lost File RecoveryDate:2026-12-14:9:30Info:disk");
    ASSERT_TRUE(writer->Close());
    StateStatusBlock().page = P(1);
    StateStatusBlock().filePath = path;
    EXPECT_EQ(LoadRecoveryStates(nullptr), nullptr);

    char description[260] = {};
    EXPECT_EQ(ReadStateHeader(description, path), 1);
    EXPECT_STREQ(description, "Recovery:Lost File RecoveryDate:2026-12-14:9:30Info:disk");

    const std::string junk = folder + "junk.rs";
    std::ofstream(junk) << std::string(300, 'j');
    EXPECT_EQ(ReadStateHeader(description, junk), 0);
    EXPECT_EQ(LoadStatesWithPump(P(1), junk, nullptr), 0);
    EXPECT_EQ(LoadStatesWithPump(P(1), folder + "missing.rs", nullptr), 0);
}

TEST_F(ScanStateDriverTest, AFailedSaveLeavesNoFileOrTheEarlierSave) {
    P(3)->SetPrevPage(P(1));
    P(1)->failSave = true;
    EXPECT_EQ(Save(P(3)), 0);
    EXPECT_FALSE(platform::PathEntryExists(folder + "ts1.rs"));
    P(1)->failSave = false;
    EXPECT_EQ(Save(P(3)), 1);
    EXPECT_TRUE(platform::PathEntryExists(folder + "ts1.rs"));
    // A later save to the same name that fails keeps the earlier save loadable.
    const std::string saved = Slurp(folder + "ts1.rs");
    P(1)->failSave = true;
    EXPECT_EQ(Save(P(3)), 0);
    EXPECT_EQ(Slurp(folder + "ts1.rs"), saved);
}

int FailingSync(int) {
    errno = EIO;
    return -1;
}

// Putting the first save in place worked but making the folder entry durable did not: the save
// reports the failure, yet the file it put in place stays, and the scan's next save goes there.
TEST_F(ScanStateDriverTest, AFirstSaveWhoseFolderSyncFailsKeepsTheFileItPutInPlace) {
    P(3)->SetPrevPage(P(1));
    platform::SetFolderSyncCall(&FailingSync);
    const int result = Save(P(3));
    platform::SetFolderSyncCall(nullptr);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(platform::PathEntryExists(folder + "ts1.rs"));
    EXPECT_EQ(KindsIn(folder + "ts1.rs"), (std::vector<uint32_t>{3, 1}));
    ASSERT_EQ(Save(P(3)), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts1.rs");
    EXPECT_FALSE(platform::PathEntryExists(folder + "ts2.rs"));
}

// Another copy of the program deleted this scan's file from its Scan Result List, then claimed
// the freed number for a scan of its own and saved there: this scan's next save leaves that
// file alone and claims a name of its own again.
TEST_F(ScanStateDriverTest, ASaveGoesUnderItsNameOnlyWhileTheFileThereIsItsOwn) {
    P(3)->SetPrevPage(P(1));
    ASSERT_EQ(Save(P(3)), 1);
    ASSERT_TRUE(platform::DeleteFilePath(folder + "ts1.rs"));
    WriteFile(folder + "ts1.rs", 2, {3});
    const std::string theirs = Slurp(folder + "ts1.rs");
    ASSERT_EQ(Save(P(3)), 1);
    EXPECT_EQ(Slurp(folder + "ts1.rs"), theirs);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts2.rs");
    EXPECT_EQ(KindsIn(folder + "ts2.rs"), (std::vector<uint32_t>{3, 1}));
    ASSERT_EQ(Save(P(3)), 1);  // from then on under its new name
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts2.rs");
    EXPECT_EQ(Slurp(folder + "ts1.rs"), theirs);
    // Deleted and not claimed again, or a link put in its place: the same.
    ASSERT_TRUE(platform::DeleteFilePath(folder + "ts2.rs"));
    ASSERT_EQ(::symlink((folder + "ts1.rs").c_str(), (folder + "ts2.rs").c_str()), 0);
    ASSERT_EQ(Save(P(3)), 1);
    EXPECT_EQ(StateStatusBlock().saveName, folder + "ts3.rs");
    EXPECT_EQ(Slurp(folder + "ts1.rs"), theirs);
}

TEST_F(ScanStateDriverTest, HomeAndExitWaitForARunningSave) {
    P(3)->SetPrevPage(P(1));
    P(3)->slowSave = true;
    host->ShowPage(3);
    StartSaveStates(P(3));
    EXPECT_EQ(CDataBase::GetInstance()->m_bStateSaveStarted, 1);
    {
        ScriptedMessageBoxes script({ui::kIdYes});
        host->OnHomeButton();
    }
    // The save ended before the pages were reset.
    EXPECT_EQ(StateStatusBlock().done, 1);
    EXPECT_EQ(StateStatusBlock().saveResult, 1);
    EXPECT_EQ(P(3)->resets, 1);
    EXPECT_EQ(host->CurrentPage(), 0);

    StartSaveStates(P(3));
    host->StopAllWork();
    EXPECT_EQ(StateStatusBlock().done, 1);
}

}  // namespace
