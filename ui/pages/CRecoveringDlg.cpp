/*
 * Runs one recovery of the ticked files and shows its progress. StartRecovery hides the host's
 * Back and Recover buttons, sizes the bar from the root's ticked bytes and hands a
 * CFileRecoverCallback to RecoverFolder. The worker's reports add to atomic counters and, at most
 * about once a period, post the bar's new position to the window thread; a timer on the window
 * thread refreshes as well. A cancel only sets a flag, which every report answers with -1. Once
 * the job returns, the outcome and any folder it made are kept for the page.
 */
#include "ui/pages/CRecoveringDlg.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include "engine/model/CRootNode.h"
#include "engine/model/iFileInformation.h"
#include "engine/recover/CRecoverFolderJob.h"
#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CProgressBar.h"
#include "ui/pages/Cpage.h"

namespace {

// Jobs of 1 GiB or more are counted in MiB on the bar so the range fits an int; for example, 3 GiB
// gives 3072 steps.
constexpr uint64_t kMiBScaleFrom = uint64_t(1) << 30;
// This is both the timer's interval and the gap that RefreshIfDue requires since the last refresh
// before it moves the bar again.
constexpr uint32_t kRefreshPeriodMs = 1000;

// These are the Return, keypad Enter and Escape keys that the key handlers below swallow.
bool IsEnterOrEscape(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

// Each callback method forwards to the panel and passes back its answer, so every report also
// serves as a cancel check for the job.
int CFileRecoverCallback::Begin(int fileCount, uint64_t totalBytes) {
    return m_pPanel->OnRecoveryBegin(fileCount, totalBytes);
}
int CFileRecoverCallback::FilesDone(int files) { return m_pPanel->OnFilesDone(files); }
int CFileRecoverCallback::BytesDone(uint64_t bytes) { return m_pPanel->OnBytesWritten(bytes); }
int CFileRecoverCallback::SubtractBytes(int bytes) { return m_pPanel->OnBytesSkipped(bytes); }
int CFileRecoverCallback::SetCurrentFile(const char* name) { return m_pPanel->OnCurrentFile(name); }
// Poll reports nothing; it only asks whether the user has cancelled.
int CFileRecoverCallback::Poll() { return m_pPanel->CancelAnswer(); }

CRecoveringDlg::CRecoveringDlg(QWidget* parent)
    : QWidget(parent), m_pBar(new CProgressBar(this)), m_pCancel(new CButtonEx(200, 201, 200, 0, this)) {
    // The white brush is set through the palette so that the auto-filled background shows behind
    // the bar and the button.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, m_brush);
    setPalette(palette);
    m_pBar->SetBarColor(QColor(38, 160, 218));
    m_pBar->SetBkColor(Qt::white);
    m_pCancel->SetCommandId(kCancelButtonId);
    m_pCancel->show();
    connect(m_pCancel, &QAbstractButton::clicked, this, [this] { OnCancelButton(); });
    // The timer gives a chance to refresh even while the worker sends no reports, for example
    // during one long file.
    m_timer.setInterval(int(kRefreshPeriodMs));
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CRecoveringDlg::~CRecoveringDlg() = default;

void CRecoveringDlg::SetRecoveryJob(CRootNode* root, IDevice* device, const std::string& targetFolder,
                                    bool allowScannedDisk) {
    m_pRoot = root;
    m_pDevice = device;
    m_strTargetFolder = targetFolder;
    m_bAllowScannedDisk = allowScannedDisk;
}

// With a total of 0, the range 0..1 and position 1 show a full bar. Below 1 GiB the range is in
// bytes; for example, 500000 bytes gives 0..500000.
int CRecoveringDlg::BarRange(uint64_t total) {
    if (total == 0) return 1;
    if (total >= kMiBScaleFrom) return int(total >> 20);
    return int(total);
}

// This picks the same unit as BarRange from the same total, so 1 GiB done of a 2 GiB job gives
// 1024 of 2048.
int CRecoveringDlg::BarPosition(uint64_t total, uint64_t done) {
    if (total == 0) return 1;
    if (total >= kMiBScaleFrom) return int(done >> 20);
    return int(done);
}

int CRecoveringDlg::StartRecovery() {
    ShowHostButtons(false);
    RootStatistics statistics;
    if (m_pRoot) m_pRoot->GetStatistics(&statistics);
    m_pBar->SetRange32(0, BarRange(statistics.nCheckedBytes));
    m_timer.start();
    CFileRecoverCallback callback(this);
    // Begin is called here on the window thread, before any job runs, so the totals and ticks are
    // set even when nothing is recovered.
    callback.Begin(int(statistics.nCheckedFileCount), statistics.nCheckedBytes);
    iFileInformation* record = m_pRoot ? m_pRoot->GetRecord() : nullptr;
    // A root with no record, or one whose record is unchecked, runs no job: JobRan stays false and
    // Outcome is untouched, yet the bar is still refreshed and 1 is returned.
    if (record != nullptr && record->GetCheckState() != iFileInformation::kUnchecked) {
        m_bJobRan = true;
        m_Outcome = RecoverFolder(&callback, m_pDevice, m_pRoot, m_strTargetFolder, m_bAllowScannedDisk);
        // Only non-empty output paths are recorded, so CreatedFolders gathers the folders of every
        // job this panel ran.
        if (!m_Outcome.outputPath.empty()) m_CreatedFolders.push_back(m_Outcome.outputPath);
    }
    m_timer.stop();
    // One unconditional refresh after the job shows the final byte count, whatever RefreshIfDue
    // skipped last.
    RefreshProgress();
    ShowHostButtons(true);
    return 1;
}

std::string CRecoveringDlg::CurrentFile() const {
    // The lock keeps the copy whole while the worker may be replacing the name in OnCurrentFile.
    std::lock_guard<std::mutex> guard(m_fileLock);
    return m_strCurrentFile;
}

int CRecoveringDlg::OnRecoveryBegin(int fileCount, uint64_t totalBytes) {
    m_nFileCount = fileCount;
    m_nTotalBytes = totalBytes;
    const uint32_t now = ui::TickCount();
    m_nStartTick = now;
    // Both ticks start at now, so no report refreshes the bar until a full period has passed.
    m_nLastRefreshTick = now;
    return CancelAnswer();
}

void CRecoveringDlg::RefreshIfDue() {
    const uint32_t now = ui::TickCount();
    // Unsigned subtraction keeps the gap right across a wrap of the tick counter; for example, a
    // last tick of 0xFFFFFF00 and a current tick of 0x100 give 512.
    if (now - m_nLastRefreshTick.load() <= kRefreshPeriodMs) return;
    m_nLastRefreshTick = now;
    RefreshProgress();
}

int CRecoveringDlg::OnFilesDone(int files) {
    m_nFilesDone += files;
    RefreshIfDue();
    return CancelAnswer();
}

int CRecoveringDlg::OnBytesWritten(uint64_t bytes) {
    m_nBytesDone += bytes;
    RefreshIfDue();
    return CancelAnswer();
}

int CRecoveringDlg::OnBytesSkipped(int bytes) {
    m_nBytesDone -= uint64_t(int64_t(bytes));
    // The padding taken back is not worth a redraw of its own.
    const uint32_t now = ui::TickCount();
    // Only the tick moves here, so the next due refresh waits a full period from this point.
    if (now - m_nLastRefreshTick.load() > kRefreshPeriodMs) m_nLastRefreshTick = now;
    return CancelAnswer();
}

int CRecoveringDlg::OnCurrentFile(const char* name) {
    {
        std::lock_guard<std::mutex> guard(m_fileLock);
        // A null name is stored as an empty string.
        m_strCurrentFile = name != nullptr ? name : "";
    }
    RefreshIfDue();
    return CancelAnswer();
}

void CRecoveringDlg::RefreshProgress() {
    // The position is taken from the atomics on the calling thread and captured by value, so the
    // posted call does not read the counters again.
    const int position = BarPosition(m_nTotalBytes.load(), m_nBytesDone.load());
    // The worker waits until the window thread, pumping in the job's wait, has moved the bar.
    ui::SendToUi([this, position] { m_pBar->SetPos(position); });
}

void CRecoveringDlg::OnTimer() { RefreshIfDue(); }

bool CRecoveringDlg::ConfirmCancel(const char* cancellingText) {
    // Any answer but Yes leaves the job running and returns false.
    if (ui::MessageBox("Quit Recovering?", "Vantor", ui::kMbYesNo | ui::kMbIconQuestion) != ui::kIdYes) return false;
    // Setting the flag stops nothing directly; the worker sees it at its next report or Poll.
    m_bCancel = 1;
    setWindowTitle(QString::fromLatin1(cancellingText));
    return true;
}

void CRecoveringDlg::OnCancelButton() { ConfirmCancel("Cancelling..."); }

void CRecoveringDlg::OnCancel() {
    // Only this command path disables Cancel after a confirmed cancel; the button and closing
    // leave it enabled.
    if (ConfirmCancel("Canceling...")) m_pCancel->setEnabled(false);
}

void CRecoveringDlg::ShowHostButtons(bool show) {
    Cpage* host = GetPageHost();
    // Without a page host, no button is hidden or shown.
    if (host == nullptr) return;
    host->ShowHostButton(Cpage::kBack, show);
    host->ShowHostButton(Cpage::kRecover, show);
}

void CRecoveringDlg::resizeEvent(QResizeEvent*) {
    const QRect client = rect();
    // The bar ends 100 pixels from the right edge, leaving room for Cancel at 85 from that edge
    // and for the painted edge lines.
    m_pBar->setGeometry(client.left() + 40, client.top() + 28, width() - 140, 20);
    m_pCancel->move(width() - 85, client.top() + 28);
    update();
}

void CRecoveringDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The bar's sunken edge, under the two lines.
    painter.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1));
    // Adjusting the rectangle one pixel up and left puts the dark frame just outside the bar's top
    // and left.
    painter.drawRect(m_pBar->geometry().adjusted(-1, -1, 0, 0));
    painter.setPen(QPen(QColor(0xBC, 0xBC, 0xBC), 1));
    const int right = width();
    const int top = 0;
    // The lighter right and bottom edges sit at x = width - 100 and y = 48, where the bar ends (40
    // + width - 140, and 28 + 20).
    painter.drawLine(right - 100, top + 28, right - 100, top + 48);
    painter.drawLine(40, top + 48, right - 100, top + 48);
}

void CRecoveringDlg::closeEvent(QCloseEvent* event) {
    // Closing is a cancel request; the panel itself stays until the job has stopped.
    ConfirmCancel("Cancelling...");
    // Ignoring the event keeps the panel open whether or not the user confirmed.
    event->ignore();
}

void CRecoveringDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape neither close the panel nor cancel the job.
    if (IsEnterOrEscape(event)) return;
    QWidget::keyPressEvent(event);
}

void CRecoveringDlg::keyReleaseEvent(QKeyEvent* event) {
    if (IsEnterOrEscape(event)) return;
    QWidget::keyReleaseEvent(event);
}
