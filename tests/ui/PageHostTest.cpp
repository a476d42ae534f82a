/*
 * Tests the page host Cpage by handing it four counting subclasses of the real pages and driving
 * it through ShowPage and its button handlers. The array order in SetUp fixes the page indices: 0
 * scan mode, 1 device list, 2 select partition, 3 found files. Each test sets fields of the
 * CDataBase singleton, such as the scan source or the new-version flag, before showing a page,
 * because the host reads them when it shows one. Message boxes and opened pages go through
 * ScriptedMessageBoxes, which supplies the answers and records what was asked or opened, so Home
 * and Delete run without a user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "UiTestSupport.h"
#include "ui/controls/CButtonEx.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CNewVersionDig.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSearchingDeviceDlg.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/Cpage.h"

namespace {

// Replaces ResetPage with a counter, so a test sees how often the host reset each page and the
// page's own reset never runs.
template <class Page>
class Counting : public Page {
public:
    int resets = 0;
    void ResetPage() override { ++resets; }
};

// A scan-mode page that counts its device listings.
class ListingScanMode : public Counting<CScanModeSelectPage> {
public:
    int lostFileListings = 0;
    int lostPartitionListings = 0;
    // Counts the listing, then forwards OnNext to whatever page the host has current, so Refresh
    // on the device list ends in that page's own next step.
    void OnLostFileRecovery() override {
        ++lostFileListings;
        GetPageHost()->CurrentPagePointer()->OnNext();
    }
    void OnLostPartitionRecovery() override {
        ++lostPartitionListings;
        GetPageHost()->CurrentPagePointer()->OnNext();
    }
};

// A saved-scan list with one selectable row; removing the row frees its text.
class SavedScanList : public Counting<CDeviceListPage> {
public:
    // A null row means nothing is selected, and GetSelectedStatePath then reports false.
    // RemoveSelectedRow nulls it, which lets a test see whether the host removed the row.
    std::unique_ptr<std::string> row;
    bool GetSelectedStatePath(std::string& path) const override {
        if (!row) return false;
        path = *row;
        return true;
    }
    void RemoveSelectedRow() override { row.reset(); }
};

// QRect's right and bottom are inclusive, so QRect(10, 10, 300, 40) scans x 10..309 and y 10..49,
// which is 12000 pixels. Tests use the count to show that something was drawn there without
// knowing its exact pixels.
int PixelsNotOf(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += PixelAt(image, x, y) != colour;
    return count;
}

class PageHostTest : public ::testing::Test {
protected:
    // Window state is reset before building so singleton fields left by earlier tests cannot leak
    // in. The 740 x 500 size is what the geometry and colour checks below assume. Processing
    // events lets show and layout finish before the first check.
    void SetUp() override {
        ResetWindowState();
        scanMode = new ListingScanMode;
        deviceList = new SavedScanList;
        selectPartition = new Counting<CSelectPartitionPage>;
        fileFound = new Counting<CFileFoundPage>;
        host = std::make_unique<Cpage>(std::array<CPagePlus*, 4>{scanMode, deviceList, selectPartition, fileFound});
        host->resize(740, 500);
        host->show();
        QApplication::processEvents();
    }
    // The host goes before the state reset, so nothing it tears down runs against already reset
    // state.
    void TearDown() override {
        host.reset();
        ResetWindowState();
    }

    // Walks every button index from 0 to kButtonCount - 1 and collects the visible ones in a set,
    // so a comparison ignores order.
    std::set<Cpage::HostButton> VisibleButtons() const {
        std::set<Cpage::HostButton> shown;
        for (int b = 0; b < Cpage::kButtonCount; ++b)
            if (host->Button(Cpage::HostButton(b))->isVisible()) shown.insert(Cpage::HostButton(b));
        return shown;
    }
    QImage Shot() { return host->grab().toImage(); }

    ListingScanMode* scanMode;
    SavedScanList* deviceList;
    Counting<CSelectPartitionPage>* selectPartition;
    Counting<CFileFoundPage>* fileFound;
    std::unique_ptr<Cpage> host;
};

// The cases run in turn on one host, so each check also shows that buttons of the previous page or
// mode were hidden again.
TEST_F(PageHostTest, ButtonsShownPerPageAndScanMode) {
    using H = Cpage;
    struct Case { int page; int mode; std::set<Cpage::HostButton> shown; };
    const Case cases[] = {
        {0, 0, {}},
        {0, 2, {}},
        {1, 0, {H::kRefresh, H::kScan, H::kBack, H::kHome, H::kSupport}},
        {1, 1, {H::kRefresh, H::kScan, H::kBack, H::kHome, H::kSupport}},
        {1, 2, {H::kDelete, H::kResume, H::kBack, H::kHome, H::kSupport}},
        // The host shows none on page 2; the select-partition page shows its own set on entry.
        {2, 1, {H::kScan, H::kBack, H::kHome, H::kSupport}},
        {3, 0, {H::kRecover, H::kBack, H::kHome, H::kSupport}},
        {3, 2, {H::kRecover, H::kBack, H::kHome, H::kSupport}},
    };
    for (const Case& c : cases) {
        CDataBase::GetInstance()->m_nScanSource = c.mode;
        host->ShowPage(c.page);
        EXPECT_EQ(VisibleButtons(), c.shown) << "page " << c.page << " mode " << c.mode;
    }
}

// Support and the banner's Update open pages that are settings of the installation: while
// one is not set its button is hidden on every page that shows it, and shown again, and
// opening its page, once it is set.
TEST_F(PageHostTest, SupportAndUpdateShowOnlyWhileTheirPagesAreSet) {
    // With the banner on, only the setting decides whether Update shows.
    CDataBase::GetInstance()->m_bNewVersionAvailable = 1;
    struct Shown { int page; int mode; };
    const Shown pages[] = {{1, 0}, {1, 2}, {2, 1}, {3, 0}};
    // Running false, true, then false checks the buttons both appearing and disappearing when the
    // settings change, not just their first state.
    for (const bool set : {false, true, false}) {
        ScopedSetting support(QStringLiteral("support/page"), set ? kTestSupportPage : "");
        ScopedSetting download(QStringLiteral("update/download-page"), set ? kTestDownloadPage : "");
        for (const Shown& p : pages) {
            CDataBase::GetInstance()->m_nScanSource = p.mode;
            host->ShowPage(p.page);
            QApplication::processEvents();
            const std::string where = "page " + std::to_string(p.page) + " mode " + std::to_string(p.mode);
            EXPECT_EQ(host->Button(Cpage::kSupport)->isVisible(), set) << where;
            EXPECT_TRUE(host->Button(Cpage::kHome)->isVisible()) << where;
            EXPECT_TRUE(host->Banner()->isVisible()) << where;
            EXPECT_EQ(host->Banner()->UpdateButton()->isVisible(), set) << where;
        }
        SaveScreenshot(*host, set ? "host_support_and_update_set" : "host_support_and_update_not_set");
        // Clicks happen only while the pages are set. The script must record the support page
        // first, then the download page.
        if (!set) continue;
        ScriptedMessageBoxes script;
        QTest::mouseClick(host->Button(Cpage::kSupport), Qt::LeftButton);
        QTest::mouseClick(host->Banner()->UpdateButton(), Qt::LeftButton);
        EXPECT_EQ(script.opened, (std::vector<std::string>{kTestSupportPage, kTestDownloadPage}));
    }
}

// The banner pushes the top buttons and the page down by b = 20, while the footer buttons and the
// device strip keep their places. With the banner, Home sits at y 36 and the device list at y 80
// with height 360, so its bottom stays at 440.
TEST_F(PageHostTest, PositionsWithAndWithoutTheBanner) {
    for (int banner : {0, 1}) {
        CDataBase::GetInstance()->m_bNewVersionAvailable = banner;
        const int b = banner ? 20 : 0;
        host->ShowPage(1);
        EXPECT_EQ(host->Button(Cpage::kBack)->geometry(), QRect(452, 460, 114, 28));
        EXPECT_EQ(host->Button(Cpage::kScan)->geometry(), QRect(596, 460, 114, 28));
        EXPECT_EQ(host->Button(Cpage::kRefresh)->geometry(), QRect(30, 460, 114, 28));
        EXPECT_EQ(host->Button(Cpage::kHome)->geometry(), QRect(452, b + 16, 114, 28));
        EXPECT_EQ(host->Button(Cpage::kSupport)->geometry(), QRect(596, b + 16, 114, 28));
        EXPECT_EQ(deviceList->geometry(), QRect(0, b + 60, 740, 380 - b));
        EXPECT_EQ(host->DeviceStrip()->geometry(), QRect(0, 470, 740, 30));
        EXPECT_EQ(host->Banner()->isVisible(), bool(banner));
        if (banner) {
            EXPECT_EQ(host->Banner()->geometry(), QRect(0, 0, 740, 20));
        }
        // Exactly one page has an area.
        for (CPagePlus* page : {static_cast<CPagePlus*>(scanMode), static_cast<CPagePlus*>(selectPartition),
                                static_cast<CPagePlus*>(fileFound)})
            EXPECT_TRUE(page->geometry().isEmpty());
    }
}

TEST_F(PageHostTest, ColoursOfTheBandsLineAndPage) {
    QImage first = Shot();
    EXPECT_EQ(PixelAt(first, 5, 30), QColor(Qt::white));     // header on the first page
    EXPECT_EQ(PixelAt(first, 5, 59), QColor(Qt::white));     // no separator there
    EXPECT_EQ(PixelAt(first, 5, 490), QColor(Qt::white));    // footer
    EXPECT_GT(PixelsNotOf(first, QRect(10, 10, 300, 40), QColor(Qt::white)), 100);  // the logo
    EXPECT_EQ(PixelAt(first, 400, 438), QColor(Qt::white));  // no bottom line on the first page
    SaveScreenshot(*host, "host_page0");

    host->ShowPage(1);
    QImage list = Shot();
    EXPECT_EQ(PixelAt(list, 5, 55), QColor(213, 219, 233));   // header band
    EXPECT_EQ(PixelAt(list, 300, 59), QColor(171, 183, 211)); // separator line
    EXPECT_EQ(PixelAt(list, 300, 200), QColor(Qt::white));    // the page
    EXPECT_EQ(PixelAt(list, 300, 439), QColor(213, 213, 213)); // the page's last row
    EXPECT_EQ(PixelAt(list, 300, 450), QColor(238, 238, 238)); // footer band
    EXPECT_GT(PixelsNotOf(list, QRect(20, 10, 200, 42), QColor(213, 219, 233)), 100);  // mode heading
    SaveScreenshot(*host, "host_page1_mode0");

    // Layout 3 turns the footer band white. update() makes the next grab repaint with the new
    // value.
    CDataBase::GetInstance()->m_nSearchDlgLayout = 3;  // the scan panel owns the footer
    host->update();
    EXPECT_EQ(PixelAt(Shot(), 300, 450), QColor(Qt::white));

    // The layout goes back to 2 so the banner check sees the normal footer colour again.
    CDataBase::GetInstance()->m_nSearchDlgLayout = 2;
    CDataBase::GetInstance()->m_bNewVersionAvailable = 1;
    host->ShowPage(1);
    QImage banner = Shot();
    EXPECT_EQ(PixelAt(banner, 5, 10), QColor(39, 56, 86));      // banner
    // The separator drawn at y 59 without the banner moves down by the banner's 20 pixels.
    EXPECT_EQ(PixelAt(banner, 300, 79), QColor(171, 183, 211)); // line 20 lower
    EXPECT_EQ(PixelAt(banner, 300, 450), QColor(238, 238, 238)); // bottom edge unmoved
    SaveScreenshot(*host, "host_page1_banner");
}

TEST_F(PageHostTest, HomeAnsweredNoStaysAndYesResetsByPageAndMode) {
    // The last four numbers are the resets expected on each page after Home is answered Yes from
    // that page and scan mode.
    struct Case { int page; int mode; int scanMode, deviceList, selectPartition, fileFound; };
    const Case cases[] = {
        {3, 0, 0, 1, 0, 1}, {3, 1, 0, 1, 1, 1}, {3, 2, 0, 0, 0, 0},
        {2, 1, 0, 1, 1, 0}, {1, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        scanMode->resets = deviceList->resets = selectPartition->resets = fileFound->resets = 0;
        CDataBase::GetInstance()->m_nScanSource = c.mode;
        host->ShowPage(c.page);
        // Answers are used in order: No for the first Home press, Yes for the second.
        ScriptedMessageBoxes script({ui::kIdNo, ui::kIdYes});
        host->OnHomeButton();
        EXPECT_EQ(host->CurrentPage(), c.page);
        // A No answer must keep the page and reset nothing.
        EXPECT_EQ(deviceList->resets + fileFound->resets + selectPartition->resets, 0);
        // Set so the Yes path can be seen clearing it.
        CDataBase::GetInstance()->m_bScanSuspended = 1;
        host->OnHomeButton();
        EXPECT_EQ(script.asked, (std::vector<std::string>(2, "Did you want to return to main page?|Orvane Photo Recovery")));
        EXPECT_EQ(host->CurrentPage(), 0);
        EXPECT_EQ(CDataBase::GetInstance()->m_bScanSuspended, 0);
        EXPECT_EQ(scanMode->resets, c.scanMode);
        EXPECT_EQ(deviceList->resets, c.deviceList) << c.page << "/" << c.mode;
        EXPECT_EQ(selectPartition->resets, c.selectPartition) << c.page << "/" << c.mode;
        EXPECT_EQ(fileFound->resets, c.fileFound) << c.page << "/" << c.mode;
    }
}

TEST_F(PageHostTest, DeleteAsksForARowThenDeletesTheFileOfTheRemovedRow) {
    // Delete acts only in scan mode 2, where page 1 shows the saved-scan list.
    CDataBase::GetInstance()->m_nScanSource = 2;
    host->ShowPage(1);
    {
        ScriptedMessageBoxes script({ui::kIdOk});
        host->OnDeleteListButton();
        EXPECT_EQ(script.asked, std::vector<std::string>{"Please select  one list to delete.|Vantor"});
    }
    // A real file, so the test can see that Yes deletes it from disk.
    const std::string path = UiOutputDir() + "/ts_delete_me.rs";
    std::ofstream(path) << "state";
    deviceList->row = std::make_unique<std::string>(path);
    {
        ScriptedMessageBoxes script({ui::kIdNo});
        host->OnDeleteListButton();
        EXPECT_EQ(script.asked, std::vector<std::string>{"Do you want to delete the list?|Vantor"});
        // The confirmation must be a yes/no question. With No, the row and the file both stay.
        EXPECT_EQ(script.LastFlags(), ui::kMbYesNo | ui::kMbIconQuestion);
        EXPECT_TRUE(deviceList->row);
        EXPECT_TRUE(std::ifstream(path).good());
    }
    {
        ScriptedMessageBoxes script({ui::kIdYes});
        host->OnDeleteListButton();
        EXPECT_FALSE(deviceList->row);
        EXPECT_FALSE(std::ifstream(path).good());
    }
    // A row whose file is already gone just goes.
    deviceList->row = std::make_unique<std::string>(path);
    ScriptedMessageBoxes script({ui::kIdYes});
    host->OnDeleteListButton();
    EXPECT_FALSE(deviceList->row);
}

TEST_F(PageHostTest, ShowingTheCurrentPageKeepsItAndNavigationFollowsThePages) {
    host->ShowPage(1);
    // Showing the page already on show must leave it with its area, not blank it.
    host->ShowPage(1);
    EXPECT_FALSE(deviceList->geometry().isEmpty());
    host->OnBackButton();  // device list back to the first page
    EXPECT_EQ(host->CurrentPage(), 0);
    scanMode->OnNext();
    EXPECT_EQ(host->CurrentPage(), 1);
    // Next from the scan-mode page records that page as the device list's previous page, which
    // Back returns to.
    EXPECT_EQ(deviceList->GetPrevPage(), scanMode);
    ScriptedMessageBoxes script;
    host->OnSupportButton();
    EXPECT_EQ(script.opened.size(), 1u);
}

TEST_F(PageHostTest, RefreshListsTheDevicesOfTheScanModeAgainAndStartsNothing) {
    struct Case { int mode; int lostFile; int lostPartition; };
    // Scan source 0 lists devices for lost files, 1 for lost partitions, and 2, the saved-scan
    // list, triggers neither.
    for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 1}, Case{2, 0, 0}}) {
        scanMode->lostFileListings = scanMode->lostPartitionListings = 0;
        CDataBase::GetInstance()->m_nScanSource = c.mode;
        host->ShowPage(1);
        host->OnRefreshButton();
        EXPECT_EQ(scanMode->lostFileListings, c.lostFile);
        EXPECT_EQ(scanMode->lostPartitionListings, c.lostPartition);
        EXPECT_EQ(host->CurrentPage(), 1);  // nothing selected: the device list stays
        for (Cpage::HostButton button : {Cpage::kRefresh, Cpage::kScan, Cpage::kBack, Cpage::kHome})
            EXPECT_TRUE(host->Button(button)->isVisible());
    }
}

TEST_F(PageHostTest, ResumeFromTheFoundFilesPageResetsItAndShowsTheDeviceList) {
    // Resume from the found-files page must reset that page once and return to the device list,
    // index 1.
    CDataBase::GetInstance()->m_nScanSource = 2;
    host->ShowPage(3);
    host->OnResumeButton();
    EXPECT_EQ(fileFound->resets, 1);
    EXPECT_EQ(host->CurrentPage(), 1);
}

}  // namespace
