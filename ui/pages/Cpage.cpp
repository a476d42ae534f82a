/*
 * Hosts the application's four pages and a shared set of buttons. The constructor registers itself
 * as the global host, fills any missing page with a default one, and shows the scan-mode page.
 * ShowPage records the previous page, picks buttons by page and scan source, enters and lays out
 * the new page, and collapses the page left behind. Button handlers refuse presses while any
 * JobScope lives, and CallWhenIdle queues work until the last scope ends. Painting draws header
 * and footer bands whose colours depend on the current page and the shared search-panel layout.
 */
#include "ui/pages/Cpage.h"

#include <QPainter>

#include "disk/CDataBase.h"
#include "disk/DiskEntryRecord.h"
#include "disk/VolumeRecord.h"
#include "platform/CWin32File.h"
#include "platform/FileSystem.h"
#include "ui/app/CShellFileInfo.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CFileFoundPage.h"
#include "ui/pages/CNewVersionDig.h"
#include "ui/pages/CScanModeSelectPage.h"
#include "ui/pages/CSearchingDeviceDlg.h"
#include "ui/pages/CSelectPartitionPage.h"
#include "ui/pages/ScanStateDriver.h"
#include "ui/controls/DrawnText.h"

namespace {
// The single host GetPageHost returns. The constructor sets it; the destructor clears it only if
// it still points at that host.
Cpage* g_pageHost = nullptr;

const QColor kHeaderBand(213, 219, 233);
const QColor kFooterBand(238, 238, 238);
const QColor kSeparator(171, 183, 211);

CDataBase* Db() { return CDataBase::GetInstance(); }
}  // namespace

Cpage* GetPageHost() { return g_pageHost; }

Cpage::Cpage(std::array<CPagePlus*, 4> pages, QWidget* parent)
    : QWidget(parent),
      m_imgSystemSmall(std::make_unique<CShellFileInfo>()),
      m_bmpLogo(278),
      m_bmpModeHeading{Cbitmap(245), Cbitmap(246), Cbitmap(247)} {
    // Set first, so pages created and entered below can reach the host through GetPageHost.
    g_pageHost = this;
    setAttribute(Qt::WA_OpaquePaintEvent);
    CreateButtons();
    m_pages = pages;
    // Each slot the caller left null gets a default page. Pages passed in are used as given and
    // reparented to the host.
    if (!m_pages[CPagePlus::kScanMode]) m_pages[CPagePlus::kScanMode] = new CScanModeSelectPage;
    if (!m_pages[CPagePlus::kDeviceList]) m_pages[CPagePlus::kDeviceList] = new CDeviceListPage;
    if (!m_pages[CPagePlus::kSelectPartition]) m_pages[CPagePlus::kSelectPartition] = new CSelectPartitionPage;
    if (!m_pages[CPagePlus::kFileFound]) m_pages[CPagePlus::kFileFound] = new CFileFoundPage;
    for (CPagePlus* page : m_pages) {
        page->setParent(this);
        // Every page starts with zero size; LayOut sizes only the current one.
        page->setGeometry(0, 0, 0, 0);
        page->show();
    }
    m_pPartitionList = new CPartitionListCtrl(m_pages[CPagePlus::kDeviceList]);
    m_pNewVersion = new CNewVersionDig(this);
    m_pNewVersion->hide();
    m_pages[CPagePlus::kScanMode]->OnEnterPage();
    m_pDeviceStrip = new CSearchingDeviceDlg(this);
    m_pDeviceStrip->hide();
    ShowPage(CPagePlus::kScanMode);
    // One repaint once the window has settled.
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        update();
        m_pages[CPagePlus::kScanMode]->update();
        m_bRepaintDone = true;
    });
    m_repaintTimer.start(500);
}

Cpage::~Cpage() {
    if (g_pageHost == this) g_pageHost = nullptr;
}

void Cpage::CreateButtons() {
    // Each entry gives the button slot, three image ids, a command id and a handler. Scan, Recover
    // and Resume all call OnNextButton.
    struct Spec { HostButton button; int normal, hover, pressed, command; void (Cpage::*handler)(); };
    const Spec specs[] = {
        {kScan, 132, 133, 132, 1001, &Cpage::OnNextButton},
        {kBack, 131, 130, 131, 1002, &Cpage::OnBackButton},
        {kRefresh, 198, 199, 198, 1017, &Cpage::OnRefreshButton},
        {kRecover, 254, 256, 254, 1001, &Cpage::OnNextButton},
        {kHome, 195, 192, 195, 1014, &Cpage::OnHomeButton},
        {kSupport, 197, 193, 197, 1015, &Cpage::OnSupportButton},
        {kDelete, 177, 176, 177, 1011, &Cpage::OnDeleteListButton},
        {kResume, 290, 291, 290, 1035, &Cpage::OnNextButton},
    };
    for (const Spec& spec : specs) {
        auto* button = new CButtonEx(spec.normal, spec.hover, spec.pressed, 0, this);
        button->SetCommandId(spec.command);
        connect(button, &CButtonEx::clicked, this, spec.handler);
        m_buttons[spec.button] = button;
    }
}

CPagePlus* Cpage::Page(int kind) const {
    return kind >= 0 && kind < int(m_pages.size()) ? m_pages[size_t(kind)] : nullptr;
}
CScanModeSelectPage* Cpage::ScanModePage() const {
    return dynamic_cast<CScanModeSelectPage*>(m_pages[CPagePlus::kScanMode]);
}
CDeviceListPage* Cpage::DeviceListPage() const {
    return dynamic_cast<CDeviceListPage*>(m_pages[CPagePlus::kDeviceList]);
}
CSelectPartitionPage* Cpage::SelectPartitionPage() const {
    return dynamic_cast<CSelectPartitionPage*>(m_pages[CPagePlus::kSelectPartition]);
}
CFileFoundPage* Cpage::FileFoundPage() const { return dynamic_cast<CFileFoundPage*>(m_pages[CPagePlus::kFileFound]); }

void Cpage::ShowHostButton(HostButton button, bool show) {
    // Support opens the support page: while none is set it would do nothing, so it stays hidden.
    if (button == kSupport && ui::SupportPageSetting().isEmpty()) show = false;
    m_buttons[button]->setVisible(show);
}

std::string Cpage::GetCurrentDeviceName() const { return Db()->m_strCurrentDeviceName; }

// The new-version banner takes 20 pixels at the top when an update is available, and none
// otherwise.
int Cpage::BannerHeight() const { return Db()->m_bNewVersionAvailable ? 20 : 0; }

void Cpage::ShowPage(int page) {
    // An unknown page kind is ignored, and the current page stays as it is.
    if (!Page(page)) return;
    m_nPrevPage = m_nCurrentPage;
    m_nCurrentPage = page;
    // All buttons are hidden, then only the page's own are shown. On the device list, source 2
    // gets Delete and Resume instead of Scan, and other sources get Refresh and Scan. The
    // found-files page gets Recover. Both of these pages also get Back, Home and Support.
    for (CButtonEx* button : m_buttons) button->hide();
    const int mode = Db()->m_nScanSource;
    if (page == CPagePlus::kDeviceList && mode == 2) {
        ShowHostButton(kDelete, true);
        ShowHostButton(kResume, true);
        ShowHostButton(kScan, false);
    } else if (page == CPagePlus::kDeviceList) {
        ShowHostButton(kRefresh, true);
        ShowHostButton(kScan, true);
    } else if (page == CPagePlus::kFileFound) {
        ShowHostButton(kRecover, true);
    }
    if (page == CPagePlus::kDeviceList || page == CPagePlus::kFileFound) {
        ShowHostButton(kBack, true);
        ShowHostButton(kHome, true);
        ShowHostButton(kSupport, true);
    }
    m_pages[size_t(page)]->OnEnterPage();
    LayOut();
    // The page left behind shrinks to nothing, so only the current page is visible. Showing the
    // same page again collapses nothing.
    if (m_nPrevPage != page) m_pages[size_t(m_nPrevPage)]->setGeometry(0, 0, 0, 0);
}

void Cpage::LayOut() {
    const int w = width();
    const int h = height();
    const int b = BannerHeight();
    m_buttons[kBack]->move(w - 288, h - 40);
    // Scan, Resume and Recover share the bottom-right spot; ShowPage shows at most one of them.
    for (HostButton button : {kScan, kResume, kRecover}) m_buttons[button]->move(w - 144, h - 40);
    for (HostButton button : {kDelete, kRefresh}) m_buttons[button]->move(30, h - 40);
    m_buttons[kHome]->move(w - 288, b + 16);
    m_buttons[kSupport]->move(w - 144, b + 16);
    // The first page has no buttons below it: with the banner it keeps its height, taking the
    // banner's rows from the empty band below, so that its artwork never runs together.
    const int pageHeight = h - 120 - (m_nCurrentPage == CPagePlus::kScanMode ? 0 : b);
    // Pages sit below the 60-pixel header band. Example: height 600 with the banner on the device
    // page gives a page from y 80 that is 460 tall, ending at 540, above the 60-pixel footer.
    m_pages[size_t(m_nCurrentPage)]->setGeometry(0, b + 60, w, pageHeight);
    // The device strip always covers the bottom 30 pixels, whether or not it is visible.
    m_pDeviceStrip->setGeometry(0, h - 30, w, 30);
    // The banner is placed and shown only while its height is nonzero.
    if (b) {
        m_pNewVersion->setGeometry(0, 0, w, 20);
        m_pNewVersion->show();
        m_pNewVersion->ShowUpdateWhenPageSet();
    }
    update();
    m_pages[size_t(m_nCurrentPage)]->update();
}

void Cpage::resizeEvent(QResizeEvent*) { LayOut(); }

void Cpage::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const int w = width();
    const int h = height();
    const int b = BannerHeight();
    const bool firstPage = m_nCurrentPage == CPagePlus::kScanMode;
    dc.fillRect(rect(), Qt::white);
    dc.fillRect(0, b, w, 60, firstPage ? QColor(Qt::white) : kHeaderBand);
    const int layout = Db()->m_nSearchDlgLayout;
    // Layouts 1, 3 and 4, and the first page, leave the footer white; otherwise it gets the grey
    // band.
    const bool panelOwnsFooter = layout == 1 || layout == 3 || layout == 4;
    // On the found-files page the footer starts 30 pixels higher, so it is 90 pixels tall instead
    // of 60.
    const int footerTop = h - (m_nCurrentPage == CPagePlus::kFileFound ? 30 : 0) - 60;
    dc.fillRect(0, footerTop, w, h - footerTop, panelOwnsFooter || firstPage ? QColor(Qt::white) : kFooterBand);
    if (m_nCurrentPage == CPagePlus::kFileFound && !Db()->m_bRecovering && FileFoundPage())
        ui::PaintText(dc, this, QRect(10, h - 60, 490, 20), 0, FileFoundPage()->StatusText());
    if (firstPage) {
        m_bmpLogo.DrawTransparent(dc, 10, b ? 40 : 10);
    } else {
        const int mode = Db()->m_nScanSource;
        // A heading bitmap is drawn only for scan sources 0 to 2, one image per source.
        if (mode >= 0 && mode <= 2) m_bmpModeHeading[size_t(mode)].DrawTransparent(dc, 20, b ? 30 : 10);
    }
    dc.setPen(QPen(firstPage ? QColor(Qt::white) : kSeparator, 1));
    dc.drawLine(0, b + 59, w, b + 59);
}

Cpage::JobScope::JobScope() : m_pHost(GetPageHost()) {
    // Scopes nest: each one adds one to the count. The last one to end lets any queued idle calls
    // run.
    if (m_pHost) ++m_pHost->m_nRunningJobs;
}

Cpage::JobScope::~JobScope() {
    if (!m_pHost) return;
    --m_pHost->m_nRunningJobs;
    m_pHost->PostIdleCalls();
}

void Cpage::CallWhenIdle(std::function<void()> then) {
    m_whenIdle.push_back(std::move(then));
    PostIdleCalls();
}

void Cpage::PostIdleCalls() {
    // While any job runs, calls stay queued; the last JobScope's destructor posts them.
    if (IsJobRunning() || m_whenIdle.empty()) return;
    // Queued: the handler that ran the job finishes first.
    QTimer::singleShot(0, this, [calls = std::move(m_whenIdle)] {
        for (const std::function<void()>& call : calls) call();
    });
    // The calls have been moved into the lambda. Clearing leaves the member empty and ready for
    // new calls.
    m_whenIdle.clear();
}

void Cpage::OnNextButton() {
    if (IsJobRunning()) {
        // The select-partition page's Scan stays shown while its candidates are probed, and
        // answers with that page's own words; any other press waits for a short job (the end
        // of a background save) and is refused without a word.
        if (m_nCurrentPage == CPagePlus::kSelectPartition)
            ui::MessageBox(CSelectPartitionPage::kWaitForSearch, "Orvane Photo Recovery",
                           ui::kMbOk | ui::kMbIconExclamation);
        return;
    }
    CurrentPagePointer()->OnNext();
}

void Cpage::OnBackButton() {
    if (IsJobRunning()) return;
    CurrentPagePointer()->OnBack();
}

void Cpage::OnSupportButton() { ui::OpenUrl(ui::SupportPageSetting().toStdString()); }

void Cpage::AskJobsToStop() {
    // Each page is asked to stop; none is waited for here.
    for (CPagePlus* page : m_pages) page->StopWork();
}

void Cpage::StopAllWork() {
    AskJobsToStop();
    // Asks every page to stop, then waits for any background save to end.
    WaitForStateSave();
}

void Cpage::ResetPagesForHome() {
    // Waits for a background save before the resets below free what it may still be reading.
    WaitForStateSave();
    const int mode = Db()->m_nScanSource;
    switch (m_nCurrentPage) {
        case CPagePlus::kFileFound:
            // With source 2, leaving the found-files page resets nothing. Source 1 also resets the
            // select-partition page. The device list is reset last in each case.
            if (mode == 2) break;
            Page(CPagePlus::kFileFound)->ResetPage();
            if (mode == 1) Page(CPagePlus::kSelectPartition)->ResetPage();
            Page(CPagePlus::kDeviceList)->ResetPage();
            break;
        case CPagePlus::kSelectPartition:
            Page(CPagePlus::kSelectPartition)->ResetPage();
            Page(CPagePlus::kDeviceList)->ResetPage();
            break;
        case CPagePlus::kDeviceList: Page(CPagePlus::kDeviceList)->ResetPage(); break;
        default: break;
    }
}

void Cpage::OnHomeButton() {
    if (IsJobRunning()) return;
    if (ui::MessageBox("Did you want to return to main page?", "Orvane Photo Recovery", ui::kMbYesNo) != ui::kIdYes)
        return;
    ResetPagesForHome();
    // Cleared after the resets, so the pages reset with the suspended state still visible.
    Db()->m_bScanSuspended = 0;
    ShowPage(CPagePlus::kScanMode);
}

void Cpage::OnRefreshButton() {
    if (IsJobRunning()) return;
    // Home goes too while the listing refills the lists a reset would free.
    for (HostButton button : {kRefresh, kScan, kBack, kHome}) ShowHostButton(button, false);
    const int mode = Db()->m_nScanSource;
    if (CScanModeSelectPage* scanMode = ScanModePage()) {
        // Source 1 reruns the lost-partition listing and source 0 the lost-file listing; other
        // sources do nothing.
        if (mode == 1) scanMode->OnLostPartitionRecovery();
        if (mode == 0) scanMode->OnLostFileRecovery();
    }
    // The four buttons come back once the chosen listing returns.
    for (HostButton button : {kRefresh, kScan, kBack, kHome}) ShowHostButton(button, true);
}

void Cpage::OnDeleteListButton() {
    if (IsJobRunning()) return;
    CDeviceListPage* list = DeviceListPage();
    std::string path;
    // Nothing is deleted unless the device page has a selected row with a state path.
    if (!list || !list->GetSelectedStatePath(path)) {
        ui::MessageBox("Please select  one list to delete.", "Vantor", ui::kMbOk);
        return;
    }
    if (ui::MessageBox("Do you want to delete the list?", "Vantor", ui::kMbYesNo | ui::kMbIconQuestion) == ui::kIdYes) {
        // The path is our own copy: the row that held it goes first.
        list->RemoveSelectedRow();
        platform::CWin32File file;
        // The file is deleted only if it opens for reading. A path that no longer opens is left
        // alone, although its row is already gone.
        if (file.Open(path, platform::CWin32File::kRead)) {
            file.Close();
            platform::DeleteFilePath(path);
        }
    }
    update();
}

void Cpage::OnResumeButton() {
    if (IsJobRunning()) return;
    // Waits for a background save before any page is reset or the search resumes.
    WaitForStateSave();
    // Leaving the found-files page resets it. On the select-partition page the strip is destroyed
    // before the device page resumes the search.
    if (m_nCurrentPage == CPagePlus::kFileFound) Page(CPagePlus::kFileFound)->ResetPage();
    if (m_nCurrentPage == CPagePlus::kSelectPartition && SelectPartitionPage())
        SelectPartitionPage()->DestroyScanStrip();
    if (CDeviceListPage* list = DeviceListPage()) list->ResumeSearch();
}
