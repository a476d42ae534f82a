#include "ui/pages/CSearchDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>

#include "disk/CDataBase.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CProgressBar.h"
#include "ui/pages/Cpage.h"

namespace {

// One refresh time for every panel of the process: the texts change at most once a second.
std::atomic<uint32_t> g_lastRefreshTick{0};
std::atomic<int> g_refreshTickSet{0};

constexpr uint32_t kRefreshPeriodMs = 1000;
// How often the window looks for a report that the refresh period held back.
constexpr int kHeldBackCheckMs = 250;
// A run tells its own speed only once it has scanned this many blocks over this many
// milliseconds since its first report: the first blocks of a run, after a Resume above all,
// come unevenly (the disk is found again, the read-ahead starts, a slow area is searched).
constexpr uint64_t kMinRunBlocks = 8;
constexpr uint64_t kMinRunMs = 5000;
// Space kept between the remaining time and the percentage.
constexpr int kRemainingGap = 8;
// The panel's dialog template is laid out in dialog units of an 8-point dialog font.
int DuX(int x) { return x * 3 / 2; }
int DuY(int y) { return y * 13 / 8; }

const QColor kBarColor(16, 155, 213);
const QColor kInfoColor(46, 105, 175);
const QColor kStripBackground(238, 238, 238);
const QColor kBarEdge(191, 191, 191);

CDataBase* Db() { return CDataBase::GetInstance(); }

// The speed a scan was measured at when it paused, for the run that resumes it: one for the
// process, as that run often reports to a new panel. Empty when there is none.
std::mutex g_rateLock;
uint64_t g_rateMs = 0;
uint64_t g_rateBlocks = 0;

void SetRateBeforePause(uint64_t ms, uint64_t blocks) {
    std::lock_guard<std::mutex> guard(g_rateLock);
    g_rateMs = ms;
    g_rateBlocks = blocks;
}

int CurrentLayout() { return Db()->m_nSearchDlgLayout; }

// True when the texts are due: a forced call, the very tick of the last refresh, or a second
// or more after it. A due call makes now the last refresh.
bool RefreshDue(uint32_t now, int force) {
    if (!g_refreshTickSet.exchange(1)) g_lastRefreshTick.store(now);
    const uint32_t since = now - g_lastRefreshTick.load();
    if (!force && since != 0 && since < kRefreshPeriodMs) return false;
    g_lastRefreshTick.store(now);
    return true;
}

// The percentage as the panel prints it: truncated, above 100 as it is. A zero range (a
// device of no sectors) has done nothing yet rather than dividing by it.
std::string PercentText(uint64_t position, uint64_t range, float& percent) {
    percent = range == 0 ? 0.0f : float(position) / float(range) * 100.0f;
    const int whole = percent >= float(INT_MAX) ? INT_MAX : int(percent);
    return std::to_string(whole) + "%";
}

// The count of an application-state counter as the panel prints it: its low 32 bits, signed.
std::string CountText(const std::atomic<uint64_t>& counter) {
    return std::to_string(int32_t(uint32_t(counter.load())));
}

}  // namespace

CSearchDlg::CSearchDlg(QWidget* parent)
    : QWidget(parent),
      m_fontRegular(ui::MakeFont("Arial", 16, 400)),
      m_fontBold(ui::MakeFont("Arial", 16, 700, true)),
      m_fontNotice(ui::MakeFont("Arial", 14, 700, true)) {
    CreateControls();
    m_strInfo = Db()->m_strCurrentDeviceName;
    m_pRefreshTimer = new QTimer(this);
    connect(m_pRefreshTimer, &QTimer::timeout, this, &CSearchDlg::ShowHeldBackReport);
    m_pRefreshTimer->start(kHeldBackCheckMs);
}

CSearchDlg::~CSearchDlg() = default;

QLabel* CSearchDlg::AddStatic(int id, const char* text, int x, int y, int w, int h) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->setGeometry(DuX(x), DuY(y), DuX(w), DuY(h));
    label->setAttribute(Qt::WA_TranslucentBackground);
    m_Controls[id] = label;
    return label;
}

void CSearchDlg::AddPicture(int id, int bitmap, int x, int y, int w, int h) {
    QLabel* picture = AddStatic(id, "", x, y, w, h);
    picture->setPixmap(QPixmap::fromImage(ui::LoadBitmapResource(bitmap)));
}

void CSearchDlg::CreateControls() {
    m_pBar = new CProgressBar(this);
    m_pBar->setGeometry(DuX(20), DuY(7), DuX(315), DuY(14));
    m_pBar->SetBarColor(kBarColor);
    m_pBar->SetBkColor(Qt::white);
    m_Controls[kIdProgress] = m_pBar;
    AddStatic(kIdScanned, "ScannedSector", 17, 26, 196, 13);
    AddStatic(kIdTotal, "TotalSector", 18, 38, 99, 13)->hide();
    AddPicture(kIdJpgPicture, 295, 53, 129, 28, 15);
    AddStatic(kIdBmpCount, "BMP", 98, 121, 19, 8);
    AddPicture(kIdBmpPicture, 293, 53, 116, 23, 12);
    AddStatic(kIdPngCount, "png", 98, 145, 22, 8);
    AddPicture(kIdPngPicture, 296, 53, 141, 14, 8);
    AddStatic(kIdAllCount, "All", 98, 110, 8, 8);
    AddPicture(kIdTiffPicture, 297, 53, 157, 15, 8);
    AddStatic(kIdRawCount, "TIFF", 98, 159, 15, 8);
    AddPicture(kIdAllPicture, 238, 53, 106, 8, 8);
    AddStatic(kIdJpgCount, "JPG", 98, 133, 22, 8);
    AddStatic(kIdInfo, "InfoBar", 15, 68, 199, 8);
    AddStatic(kIdPercent, "percentage", 20, 52, 36, 8);
    AddStatic(kIdRemainingLabel, "Remaining time:", 218, 34, 59, 15)->hide();
    AddStatic(kIdRemaining, "Static", 300, 29, 18, 8);
    AddPicture(kIdGifPicture, 294, 53, 174, 12, 8);
    AddStatic(kIdGifCount, "GIF", 98, 174, 12, 8);

    struct Spec { CButtonEx*& button; int normal, hover, id; void (CSearchDlg::*handler)(); };
    const Spec specs[] = {
        {m_pBtnResume, 214, 215, 1021, &CSearchDlg::OnResume},
        {m_pBtnPause, 212, 213, 1020, &CSearchDlg::OnPause},
        {m_pBtnCancel, 200, 201, 1018, &CSearchDlg::OnCancel},
    };
    for (const Spec& spec : specs) {
        spec.button = new CButtonEx(spec.normal, spec.hover, spec.normal, spec.hover, this);
        spec.button->SetCommandId(spec.id);
        spec.button->move(0, 0);
        spec.button->installEventFilter(this);
        connect(spec.button, &CButtonEx::clicked, this, spec.handler);
    }
    m_pBtnResume->hide();

    for (int id : {kIdTotal, kIdScanned, kIdRemaining, kIdPercent, kIdPngCount, kIdBmpCount, kIdAllCount, kIdRawCount,
                   kIdJpgCount, kIdGifCount})
        m_Controls[id]->setFont(m_fontRegular);
    m_Controls[kIdInfo]->setFont(m_fontBold);
    QPalette colours = m_Controls[kIdInfo]->palette();
    colours.setColor(QPalette::WindowText, kInfoColor);
    m_Controls[kIdInfo]->setPalette(colours);
}

QWidget* CSearchDlg::Control(int id) const {
    const auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

QString CSearchDlg::ControlText(int id) const {
    const auto* label = qobject_cast<const QLabel*>(Control(id));
    return label != nullptr ? label->text() : QString();
}

void CSearchDlg::SetControlText(int id, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(Control(id))) label->setText(QString::fromStdString(text));
}

uint64_t CSearchDlg::ComputeProgressScale(uint64_t minimum, uint64_t maximum) {
    const uint64_t span = maximum > minimum ? maximum - minimum : 0;
    if (span <= 1000) return 1;
    uint64_t scale = 10;
    while (span / scale > 1000) scale *= 10;
    return scale;
}

std::string CSearchDlg::RemainingTimeText(uint32_t remainingMs) {
    std::string text = "Remaining time: ";
    if (remainingMs == 0) return text + " calculating...";
    const uint32_t hours = remainingMs / 3600000;
    const uint32_t minutes = (remainingMs / 60000) % 60;
    if (hours >= 1) return text + "more than " + std::to_string(hours) + (hours == 1 ? " hour" : " hours");
    if (minutes >= 1) return text + "about  " + std::to_string(minutes) + "  minutes";
    return text + "  less than 1 minute";
}

void CSearchDlg::ResizeRange(uint64_t maximum) {
    const uint64_t scale = ComputeProgressScale(0, maximum);
    const int32_t steps = int32_t(maximum / scale);
    m_nScale.store(scale);
    m_nRangeBlocks.store(maximum);
    ui::SendToUi([this, steps] { m_pBar->SetRange32(0, steps); });
}

void CSearchDlg::SetRange(uint64_t minimum, uint64_t maximum) {
    m_bPaused.store(0);
    m_bCancelled.store(0);
    ResizeRange(maximum > minimum ? maximum - minimum : 0);
    // A run begins: its first report says where and when (a resumed scan starts far from 0).
    // Only a run that goes on with a paused scan may use the speed measured before the pause;
    // a new scan's disk has its own, and no estimate stands until one is worked out for it.
    m_bTimingStarted.store(0);
    m_bRunContinues.store(Db()->m_bScanSuspended.load() != 0 ? 1 : 0);
    if (m_bRunContinues.load() != 0) return;
    SetRateBeforePause(0, 0);
    m_dwRemainingMs.store(0);
}

bool CSearchDlg::RunRate(uint64_t position, uint32_t now, ScanRate& out) const {
    if (m_bTimingStarted.load() == 0) return false;
    const uint64_t start = m_nRunStartPosition.load();
    const uint64_t blocks = position > start ? position - start : 0;
    const uint64_t ms = uint32_t(now - m_dwStartTick.load());
    if (blocks < kMinRunBlocks || ms < kMinRunMs) return false;
    out = ScanRate{ms, blocks};
    return true;
}

bool CSearchDlg::EstimateRate(uint64_t position, uint32_t now, ScanRate& out) const {
    if (RunRate(position, now, out)) return true;
    if (m_bRunContinues.load() == 0) return false;
    std::lock_guard<std::mutex> guard(g_rateLock);
    if (g_rateBlocks == 0) return false;
    out = ScanRate{g_rateMs, g_rateBlocks};
    return true;
}

void CSearchDlg::KeepRateForResume() {
    uint64_t position;
    uint32_t tick;
    {
        std::lock_guard<std::mutex> guard(m_reportLock);
        position = m_nReportPosition;
        tick = m_dwReportTick;
    }
    ScanRate rate;
    if (RunRate(position, tick, rate))
        SetRateBeforePause(rate.ms, rate.blocks);
    else if (m_bRunContinues.load() == 0)
        SetRateBeforePause(0, 0);  // a new scan paused before it could tell its speed
    // Otherwise the speed from before the last pause still stands.
}

CSearchDlg::ProgressTexts CSearchDlg::MakeProgressTexts(uint64_t position, uint32_t now) {
    ProgressTexts texts;
    const uint64_t scale = m_nScale.load();
    const int32_t steps = int32_t(position / scale);
    // The blocks left at the speed of this run, or of the scan before its pause; until one
    // is known the estimate stands as it was.
    ScanRate rate;
    if (EstimateRate(position, now, rate)) {
        const uint64_t range = m_nRangeBlocks.load();
        const uint64_t left = range > position ? range - position : 0;
        const uint64_t ms = left != 0 && rate.ms > UINT64_MAX / left ? UINT64_MAX : rate.ms * left / rate.blocks;
        m_dwRemainingMs.store(uint32_t(std::min<uint64_t>(ms, UINT32_MAX)));
    }
    texts.remaining = RemainingTimeText(m_dwRemainingMs.load());

    // A position counts blocks of 1000 sectors; the last block may be short.
    const uint64_t total = m_nTotalSectors.load();
    uint64_t scanned = 0;
    if (position != 0) scanned = position > total / 999 ? total : std::min(position * 999, total);
    m_nScannedShown.store(scanned);
    texts.scanned = std::to_string(scanned) + " / " + std::to_string(total);

    float percent = 0.0f;
    texts.percent = PercentText(position, Db()->m_nProgressRange.load(), percent);
    m_fLastPercent.store(percent);
    texts.barPos = steps;
    return texts;
}

void CSearchDlg::UpdateProgress(uint64_t position, int force) {
    const bool noRequest = m_bPaused.load() == 0 && m_bCancelled.load() == 0;
    if (noRequest && m_bPauseDisabled.exchange(0))
        ui::SendToUi([this] {
            if (m_bPaused.load() == 0 && m_bCancelled.load() == 0) m_pBtnPause->setEnabled(true);
        });
    const uint32_t now = ui::TickCount();
    // One thread reports at a time; the window reads the start only once it is set.
    if (m_bTimingStarted.load() == 0) {
        m_nRunStartPosition.store(position);
        m_dwStartTick.store(now);
        m_bTimingStarted.store(1);
    }
    {
        std::lock_guard<std::mutex> guard(m_reportLock);
        m_nReportPosition = position;
        m_dwReportTick = now;
    }
    // A report held back is shown by the window once the period is over (ShowHeldBackReport):
    // a slow block after it must not leave older texts standing.
    if (!RefreshDue(now, force)) {
        m_bRefreshPending.store(1);
        return;
    }
    m_bRefreshPending.store(0);
    const ProgressTexts texts = MakeProgressTexts(position, now);
    ui::SendToUi([this, &texts] { ApplyProgress(texts); });
    PumpMessages();
}

void CSearchDlg::ShowHeldBackReport() {
    if (m_bRefreshPending.load() == 0 || !RefreshDue(ui::TickCount(), 0)) return;
    m_bRefreshPending.store(0);
    uint64_t position;
    uint32_t tick;
    {
        std::lock_guard<std::mutex> guard(m_reportLock);
        position = m_nReportPosition;
        tick = m_dwReportTick;
    }
    ApplyProgress(MakeProgressTexts(position, tick));
}

void CSearchDlg::ShowProgressMade() {
    CDataBase* db = Db();
    SetRange(0, db->m_nProgressRange.load());
    const uint64_t position = db->m_bScanSuspended.load() != 0 ? db->m_nResumeBlock.load() : 0;
    ApplyProgress(MakeProgressTexts(position, ui::TickCount()));
}

void CSearchDlg::ApplyProgress(const ProgressTexts& texts) {
    if (m_bPaused.load() == 0 && m_bCancelled.load() == 0) m_pBtnPause->setEnabled(true);
    m_strRemaining = texts.remaining;
    m_strScanned = texts.scanned;
    m_strPercent = texts.percent;
    m_nLastBarPos = texts.barPos;
    m_pBar->SetPos(texts.barPos);
    RefreshCounters();
}

void CSearchDlg::PumpMessages() {
    // Only the window thread has windows to keep alive; a worker has nothing of its own.
    if (ui::IsUiThread()) ui::PumpOnce();
}

void CSearchDlg::SetInfoText(std::string text) {
    ui::SendToUi([this, &text] {
        m_strInfo = text;
        RefreshCounters();
    });
    PumpMessages();
}

void CSearchDlg::GetSnapshot(SearchSnapshotInfo* out) {
    if (out == nullptr) return;
    std::lock_guard<std::mutex> guard(m_snapshotLock);
    *out = m_Snapshot;
}

void CSearchDlg::SetSnapshot(const SearchSnapshotInfo* snapshot) {
    if (snapshot == nullptr) return;
    std::lock_guard<std::mutex> guard(m_snapshotLock);
    m_Snapshot = *snapshot;
}

void CSearchDlg::SetTotal(uint64_t total) {
    m_nTotalSectors.store(total);
    m_strTotal = std::to_string(total);
}

void CSearchDlg::ShowCounters(bool show) {
    for (int id : {kIdInfo, kIdScanned, kIdBmpPicture, kIdJpgPicture, kIdPngPicture, kIdTiffPicture, kIdGifPicture,
                   kIdRemaining, kIdPercent})
        m_Controls[id]->setVisible(show);
}

void CSearchDlg::RefreshCounters() {
    CDataBase* db = Db();
    SetControlText(kIdAllCount, CountText(db->m_nFoundPhotos));
    SetControlText(kIdBmpCount, CountText(db->m_nFoundBmp));
    SetControlText(kIdJpgCount, CountText(db->m_nFoundJpg));
    SetControlText(kIdPngCount, CountText(db->m_nFoundPng));
    SetControlText(kIdRawCount, CountText(db->m_nFoundCameraRaw));
    SetControlText(kIdGifCount, CountText(db->m_nFoundGif));
    if (m_bPaused.load() == 0) {
        SetControlText(kIdTotal, m_strTotal);
        SetControlText(kIdScanned, m_strScanned);
        SetControlText(kIdPercent, m_strPercent);
        SetControlText(kIdRemaining, m_strRemaining);
    }
    SetControlText(kIdInfo, ShowsStripNotice() ? m_strNotice : m_strInfo);
    update();
}

void CSearchDlg::DisableRequestButtons() {
    m_pBtnCancel->setEnabled(false);
    m_pBtnPause->setEnabled(false);
    m_bPauseDisabled.store(1);
}

void CSearchDlg::OnPause() {
    if (ui::MessageBox("Do you want to pause the searching?", "Searching", ui::kMbYesNo | ui::kMbIconQuestion) !=
        ui::kIdYes)
        return;
    ShowPaused();
}

void CSearchDlg::ShowPaused() {
    DisableRequestButtons();
    m_bPaused.store(1);
    KeepRateForResume();
}

void CSearchDlg::SetStripNotice(std::string text) {
    m_strNotice = std::move(text);
    OnSize();
    RefreshCounters();
}

bool CSearchDlg::ShowsStripNotice() const { return CurrentLayout() == kStrip && !m_strNotice.empty(); }

void CSearchDlg::OnCancel() {
    if (ui::MessageBox("Do you want to cancel the scanning and return to the previous page ?", "Searching",
                       ui::kMbYesNo | ui::kMbIconQuestion) != ui::kIdYes)
        return;
    m_bCancelled.store(1);
    DisableRequestButtons();
}

void CSearchDlg::OnResume() {
    if (Cpage* host = GetPageHost()) host->OnResumeButton();
}

void CSearchDlg::resizeEvent(QResizeEvent*) { OnSize(); }

void CSearchDlg::OnSize() {
    if (m_pBar == nullptr) return;
    const int left = 0;
    const int top = 0;
    const int right = width();
    // A strip with a notice shows it in the bar's place, in a font that fits it there.
    const bool notice = ShowsStripNotice();
    m_pBar->setVisible(!notice);
    m_Controls[kIdInfo]->setFont(notice ? m_fontNotice : m_fontBold);
    m_Controls[kIdAllPicture]->setGeometry(left + 180, top + 130, 32, 32);
    m_Controls[kIdAllCount]->setGeometry(left + 240, top + 138, 80, 20);
    const int pictures[] = {kIdBmpPicture, kIdJpgPicture, kIdPngPicture, kIdTiffPicture, kIdGifPicture};
    const int counts[] = {kIdBmpCount, kIdJpgCount, kIdPngCount, kIdRawCount, kIdGifCount};
    for (int i = 0; i < 5; ++i) {
        m_Controls[pictures[i]]->setGeometry(left + 180, top + 170 + 40 * i, 32, 32);
        m_Controls[counts[i]]->setGeometry(left + 240, top + 178 + 40 * i, 80, 20);
    }
    switch (CurrentLayout()) {
        case kFullScan:
            m_pBar->setGeometry(left + 20, top + 52, right - 200, 20);
            m_Controls[kIdScanned]->setGeometry(left + 20, top + 80, 200, 20);
            m_Controls[kIdPercent]->setGeometry(right - 220, top + 80, 60, 20);
            // The remaining time takes the room up to the percentage: its longest texts
            // ("Remaining time:   less than 1 minute") are wider than the 200 pixels it starts with.
            m_Controls[kIdRemaining]->setGeometry(right / 2 - 120, top + 80,
                                                  std::max(200, (right - 220 - kRemainingGap) - (right / 2 - 120)), 20);
            m_Controls[kIdInfo]->setGeometry(left + 20, top + 30, 500, 20);
            m_pBtnCancel->move(right - 165, top + 52);
            m_pBtnPause->move(right - 85, top + 52);
            m_pBtnResume->hide();
            m_pBtnPause->show();
            m_pBtnCancel->show();
            break;
        case kStrip:
            m_pBar->setGeometry(left + 60, top + 8, right - 160, 15);
            m_pBtnResume->move(right - 85, top + 5);
            m_Controls[kIdPercent]->setGeometry(left + 20, top + 6, 40, 20);
            m_Controls[kIdPercent]->show();
            if (notice) {
                m_Controls[kIdInfo]->setGeometry(left + 60, top + 6, right - 160, 20);
                m_Controls[kIdInfo]->show();
            }
            m_pBtnResume->show();
            m_pBtnPause->hide();
            m_pBtnCancel->hide();
            break;
        case kQuickScan:
            m_Controls[kIdInfo]->setGeometry(left + 20, top + 2, 500, 20);
            m_Controls[kIdInfo]->show();
            m_pBar->setGeometry(left + 20, top + 30, right - 40, 20);
            m_Controls[kIdPercent]->hide();
            m_pBtnResume->hide();
            m_pBtnPause->hide();
            m_pBtnCancel->hide();
            break;
        default: break;
    }
}

void CSearchDlg::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const int layout = CurrentLayout();
    dc.fillRect(rect(), layout == kStrip ? kStripBackground : QColor(Qt::white));
    dc.setPen(QPen(kBarEdge, 1));
    const int left = 0;
    const int top = 0;
    const int right = width();
    auto edges = [&dc](int x, int y0, int y1, int x0) {
        dc.drawLine(x, y0, x, y1);
        dc.drawLine(x0, y1, x, y1);
    };
    if (layout == kFullScan) edges(right - 180, top + 52, top + 72, left + 20);
    if (layout == kQuickScan) edges(right - 20, top + 32, top + 52, left + 20);
    if (layout == kStrip && !ShowsStripNotice()) edges(right - 100, top + 8, top + 23, left + 60);
}

bool CSearchDlg::eventFilter(QObject* target, QEvent* event) {
    // Enter and Escape on the panel's buttons act as Space: they never close anything
    // behind the panel while a scan runs.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    if (code != Qt::Key_Return && code != Qt::Key_Enter && code != Qt::Key_Escape) return false;
    QKeyEvent space(key->type(), Qt::Key_Space, key->modifiers(), QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(target, &space);
    return true;
}
