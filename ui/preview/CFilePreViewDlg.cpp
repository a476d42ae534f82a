/*
 * Shows one file in one of three pages, text, hex dump or image, with a single shared scroll bar
 * driving the two text-style views. The caller sets the file and navigator, then DoModal; the
 * first show calls OnInitDialog, which loads the file, sets the arrows and name line, and draws
 * the page. LoadPreviewFile opens both edit views and tries the image, and a decoded image wins
 * the page. The Hex and Text buttons swap pages and also set the shared m_bHexPreview flag, which
 * the hex view reads to draw its grid. Scroll-bar moves arrive as a custom event and are throttled
 * through RefreshCurrentPage and m_HeldRefresh.
 */
#include "ui/preview/CFilePreViewDlg.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "disk/CDataBase.h"
#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CVscrollwnd.h"
#include "ui/preview/CFilePreViewEdit.h"
#include "ui/preview/CImageWindow.h"

// Shown in red above the page only while no image is loaded.
const char CFilePreViewDlg::kHint[] =
    "If Display garbled, indicate that does not support the preview, you can close the windows and click Save to "
    "view.";

namespace {
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr uint32_t kRefreshMs = 100;
// The file-name line ends this far before the Hex and Text buttons.
constexpr int kNameGap = 8;
const QColor kBackground(252, 252, 252);
const QColor kRule(188, 188, 188);

// A label with a transparent background, so the dialog's background shows behind it; its text
// colour is the palette's WindowText.
QLabel* MakeLine(QWidget* parent, const QFont& font, const QColor& colour) {
    auto* line = new QLabel(parent);
    line->setFont(font);
    line->setAttribute(Qt::WA_TranslucentBackground);
    QPalette colours = line->palette();
    colours.setColor(QPalette::WindowText, colour);
    line->setPalette(colours);
    return line;
}
}  // namespace

CFilePreViewDlg::CFilePreViewDlg(QWidget* parent) : QDialog(parent) {
    // LayoutControls places everything from kWidth and kHeight, not from the live size, so the two
    // must stay equal.
    setFixedSize(kWidth, kHeight);
    setWindowTitle(QString());
    setWindowIcon(QIcon(QPixmap::fromImage(ui::LoadBitmapResource(128))));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBackground);
    setPalette(colours);
    setAutoFillBackground(true);

    m_pHexView = new CHexFilePreViewEdit(this);
    m_pTextView = new CTextFilePreViewEdit(this);
    m_pHexButton = new CButtonEx(282, 283, 282, 0, this);
    m_pTextButton = new CButtonEx(284, 285, 284, 0, this);
    m_pTextButton->hide();
    m_pImageWindow = new CImageWindow(this);
    // The real geometry is set in LayoutControls.
    m_pImageWindow->Create(QRect(0, 0, 30, 100), this);
    m_pScrollWindow = new CVscrollwnd(this);
    m_pScrollWindow->setGeometry(0, 0, 30, 100);
    m_pScrollWindow->show();
    // The hint's font is 16 pixels from the top of its accents to the bottom of its
    // descenders, a font size of 14 pixels: so it fits its 700 pixels.
    m_pHint = MakeLine(this, ui::MakeFont(QStringLiteral("Arial"), 14, 400), QColor(219, 65, 50));
    m_pHint->setText(QString::fromLatin1(kHint));
    m_pFileName = MakeLine(this, ui::MakeFont(QStringLiteral("Arial"), 18, 700), Qt::black);
    m_pPrevious = new CButtonEx(266, 266, 266, 271, this);
    m_pNext = new CButtonEx(268, 268, 268, 272, this);

    connect(m_pPrevious, &QAbstractButton::clicked, this, [this] { OnPreviousFile(); });
    connect(m_pNext, &QAbstractButton::clicked, this, [this] { OnNextFile(); });
    connect(m_pHexButton, &QAbstractButton::clicked, this, [this] { ShowHexView(); });
    connect(m_pTextButton, &QAbstractButton::clicked, this, [this] { ShowTextView(); });
    m_HeldRefresh.setSingleShot(true);
    // A held refresh is made forced, so it cannot be held back again.
    connect(&m_HeldRefresh, &QTimer::timeout, this, [this] { RefreshCurrentPage(true); });
    LayoutControls();
}

// Clears the shared flag so hex mode does not outlast the dialog.
CFilePreViewDlg::~CFilePreViewDlg() { CDataBase::GetInstance()->m_bHexPreview = 0; }

void CFilePreViewDlg::SetFile(const std::string& path, const std::string& name) {
    m_strPath = path;
    m_strName = name;
}

void CFilePreViewDlg::SetNavigator(PreviewNavigator navigator) { m_Navigator = std::move(navigator); }

int CFilePreViewDlg::DoModal() { return exec(); }

void CFilePreViewDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show loads the file; showing the dialog again keeps what it shows.
    if (!m_bInitialised) OnInitDialog();
}

// The controls are placed before the file is read, so that the image is decoded at the
// size of its window.
void CFilePreViewDlg::LayoutControls() {
    const int W = kWidth;
    const int H = kHeight;
    // With s = 17, both edit views are 703 wide and the bar stands at x 743, so views and bar end
    // together at x 760.
    const int s = std::max(17, style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    m_pImageWindow->setGeometry(40, 30, W - 80, H - 71);
    m_pTextView->setGeometry(40, 30, W - 80 - s, H - 70);
    m_pHexView->setGeometry(40, 30, W - 80 - s, H - 70);
    m_pScrollWindow->setGeometry(W - 40 - s, 30, s, H - 70 - s);
    m_pPrevious->move(3, 260);
    m_pNext->move(W - 37, 260);
    m_pHint->setGeometry(60, 5, 700, 20);
    m_pHexButton->move(W - 102, H - 30);
    // The Hex button is at x 698, so the name line runs from x 40 and is 698 - 8 - 40 = 650 wide.
    m_pFileName->setGeometry(40, H - 26, m_pHexButton->x() - kNameGap - 40, 20);
    m_pTextButton->move(W - 102, H - 30);
}

void CFilePreViewDlg::OnInitDialog() {
    m_bInitialised = true;
    LoadPreviewFile();
    // A pane with a single file gets no arrows, whatever the navigator says about neighbours.
    const bool single = m_Navigator.shownFiles == 1;
    m_pPrevious->setVisible(m_Navigator.hasPrevious && !single);
    m_pNext->setVisible(m_Navigator.hasNext && !single);
    ShowNameAndHint();
    // Runs at once: LoadPreviewFile left m_bRefreshed false.
    RefreshCurrentPage(false);
}

void CFilePreViewDlg::ShowNameAndHint() {
    m_pHint->setVisible(!m_bImageLoaded);
    // A name too long for the room left of the buttons ends in an ellipsis and shows whole on hover.
    const QString name = QString::fromStdString(m_strName);
    const QString line = QStringLiteral("File Name: ") + name;
    // The line is cut to the label's width, which LayoutControls must already have set.
    const QString shown = m_pFileName->fontMetrics().elidedText(line, Qt::ElideRight, m_pFileName->width());
    m_pFileName->setText(shown);
    // The tooltip holds the whole name only when the line was cut.
    m_pFileName->setToolTip(shown == line ? QString() : name);
}

void CFilePreViewDlg::LoadPreviewFile() {
    // Every load starts on the text or image page, so the hex grid is switched off.
    CDataBase::GetInstance()->m_bHexPreview = 0;
    // A view that fails to open counts 0 lines and later shows nothing.
    m_nTextLines = m_pTextView->Open(m_strPath) ? m_pTextView->GetLineCount() : 0;
    m_pTextView->SetScrollWindow(m_pScrollWindow);
    m_nHexLines = m_pHexView->Open(m_strPath) ? m_pHexView->GetLineCount() : 0;
    m_pHexView->SetScrollWindow(m_pScrollWindow);
    m_bImageLoaded = m_pImageWindow->LoadImageFile(QString::fromStdString(m_strPath));
    m_pHexButton->setVisible(!m_bImageLoaded);
    m_pTextButton->hide();
    // The hex lines are counted even on the image page, so Hex can be pressed later without
    // reloading.
    m_nPage = m_bImageLoaded ? kImagePage : kTextPage;
    // The bar follows the text lines even on the image page; OnScroll ignores the bar there.
    SetScrollLines(m_nTextLines);
    // 0 for text, 1 for hex; the header starts it at 2.
    m_nMode = 0;
    ShowCurrentPage();
    // Cleared after ShowCurrentPage's own refresh, so the next unforced refresh is not held back
    // by it.
    m_bRefreshed = false;
}

void CFilePreViewDlg::ShowCurrentPage() {
    m_pTextView->hide();
    m_pHexView->hide();
    m_pImageWindow->hide();
    m_pScrollWindow->hide();
    if (m_nPage == kTextPage || m_nPage == kHexPage) {
        CFilePreViewEdit* view = m_nPage == kTextPage ? static_cast<CFilePreViewEdit*>(m_pTextView) : m_pHexView;
        view->show();
        m_pScrollWindow->show();
        view->setFocus();
    } else {
        m_pImageWindow->show();
        m_pImageWindow->setFocus();
    }
    RefreshCurrentPage(false);
}

void CFilePreViewDlg::RefreshCurrentPage(bool force) {
    const uint32_t now = ui::TickCount();
    // Unsigned subtraction keeps the elapsed time right across a tick wrap. Example: last refresh
    // at 1000, now 1040, so the refresh is held and the timer is set for 60 ms.
    if (!force && m_bRefreshed && now - m_nLastRefresh < kRefreshMs) {
        // Held back, not dropped: the page must come to show where the bar stopped.
        if (!m_HeldRefresh.isActive()) m_HeldRefresh.start(static_cast<int>(kRefreshMs - (now - m_nLastRefresh)));
        return;
    }
    // A refresh made now makes any held one needless.
    m_HeldRefresh.stop();
    m_bRefreshed = true;
    m_nLastRefresh = now;
    if (m_nPage == kTextPage) RefreshViewPage(true);
    else if (m_nPage == kHexPage) RefreshViewPage(false);
    else m_pImageWindow->viewport()->update();
}

void CFilePreViewDlg::RefreshViewPage(bool text) {
    CFilePreViewEdit* view = text ? static_cast<CFilePreViewEdit*>(m_pTextView) : m_pHexView;
    // Recomputed from the viewport height on each refresh, so a resize takes effect here.
    m_nLinesPerPage = view->GetLinesPerPage();
    // The bar's position is the page's first line; its last position shows the last page.
    m_pScrollWindow->blockSignals(true);
    m_pScrollWindow->setPageStep(m_nLinesPerPage);
    m_pScrollWindow->setRange(0, std::max(0, m_nScrollLines - m_nLinesPerPage));
    m_pScrollWindow->setEnabled(m_nLinesPerPage < m_nScrollLines);
    m_pScrollWindow->blockSignals(false);
    view->ShowFromLine(m_pScrollWindow->value());
    // Leaves the text view's cursor at the top of the page.
    if (text) view->moveCursor(QTextCursor::Start);
}

void CFilePreViewDlg::SetScrollLines(int lines) {
    m_nScrollLines = lines;
    m_pScrollWindow->blockSignals(true);
    m_pScrollWindow->setSingleStep(1);
    // Uses the page size of the last refresh; RefreshViewPage corrects the range once the new page
    // size is known.
    m_pScrollWindow->setRange(0, std::max(0, lines - m_nLinesPerPage));
    m_pScrollWindow->setValue(0);
    m_pScrollWindow->blockSignals(false);
}

void CFilePreViewDlg::ShowHexView() {
    // Set before the page is shown, so its first paint already draws the grid.
    CDataBase::GetInstance()->m_bHexPreview = 1;
    m_nPage = kHexPage;
    SetScrollLines(m_nHexLines);
    m_nMode = 1;
    // Cleared on both sides of ShowCurrentPage, so neither its refresh nor the next one is held
    // back.
    m_bRefreshed = false;
    ShowCurrentPage();
    m_bRefreshed = false;
    m_pHexButton->hide();
    m_pTextButton->show();
    update();
}

void CFilePreViewDlg::ShowTextView() {
    CDataBase::GetInstance()->m_bHexPreview = 0;
    m_nPage = kTextPage;
    SetScrollLines(m_nTextLines);
    m_nMode = 0;
    m_bRefreshed = false;
    ShowCurrentPage();
    m_bRefreshed = false;
    m_pHexButton->show();
    m_pTextButton->hide();
    update();
}

void CFilePreViewDlg::OnPreviousFile() {
    if (!m_Navigator.prepare) return;
    // The arrows stay disabled while prepare runs and until the new file is loaded.
    m_pPrevious->setEnabled(false);
    m_pNext->setEnabled(false);
    const PreviewFile file = m_Navigator.prepare(0);
    if (file.endPreview) {
        // The arrows stay disabled, since the dialog is closing.
        reject();
        return;
    }
    // After a step back a next file may exist again; only the arrow for the direction taken can be
    // hidden.
    if (file.hasNext) m_pNext->show();
    SetFile(file.path, file.name);
    LoadPreviewFile();
    RefreshCurrentPage(false);
    if (!file.hasPrevious) m_pPrevious->hide();
    ShowNameAndHint();
    m_pPrevious->setEnabled(true);
    m_pNext->setEnabled(true);
    update();
}

void CFilePreViewDlg::OnNextFile() {
    if (!m_Navigator.prepare) return;
    m_pPrevious->setEnabled(false);
    m_pNext->setEnabled(false);
    const PreviewFile file = m_Navigator.prepare(1);
    if (file.endPreview) {
        reject();
        return;
    }
    if (file.hasPrevious) m_pPrevious->show();
    SetFile(file.path, file.name);
    LoadPreviewFile();
    RefreshCurrentPage(false);
    if (!file.hasNext) m_pNext->hide();
    ShowNameAndHint();
    m_pPrevious->setEnabled(true);
    m_pNext->setEnabled(true);
    update();
}

bool CFilePreViewDlg::event(QEvent* event) {
    // The scroll window reports its moves with this custom event type.
    if (event->type() == VScrollEvent::EventType()) {
        OnScroll();
        return true;
    }
    return QDialog::event(event);
}

// The bar has moved (its arrows, page areas, thumb or the wheel over a view): the ends are
// shown at once, positions between them at most every 100 ms.
void CFilePreViewDlg::OnScroll() {
    // Nothing to scroll when one page holds every line, or when an image is shown.
    if (m_nLinesPerPage >= m_nScrollLines || m_nPage == kImagePage) return;
    const int position = m_pScrollWindow->value();
    // At either end the page is drawn at once. The unforced call after it falls within 100 ms, so
    // it starts the held timer, and the page is drawn once more when it fires.
    if (position == m_pScrollWindow->minimum() || position == m_pScrollWindow->maximum()) RefreshCurrentPage(true);
    RefreshCurrentPage(false);
}

void CFilePreViewDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(kRule, 1));
    // A frame one pixel outside the view area: from (39, 29) to (760, 560), around views that
    // cover 40..759 by 30..559.
    painter.drawRect(39, 29, kWidth - 40 - 39, kHeight - 40 - 29);
    painter.drawLine(0, 0, kWidth, 0);
}
