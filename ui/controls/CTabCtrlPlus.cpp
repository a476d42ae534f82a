/*
 * Hosts several child windows behind a strip of drawn tabs, a search box with its button, and view
 * buttons. AddWindow must come first: it reparents and hides a window and returns the index that
 * AddTab binds a tab to. Selecting a tab hides every window and shows and sizes only that tab's
 * window in the content area below the strip. A press on a closable tab's close box is held until
 * release, which removes the tab. The thumbnail and list buttons set the database's view flag and
 * switch the selected container's view.
 */
#include "ui/controls/CTabCtrlPlus.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "disk/CDataBase.h"
#include "ui/app/Resources.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CEditPlus.h"
#include "ui/controls/CFileSelectCtrlContainer.h"
#include "ui/controls/DrawnText.h"

namespace {

const QColor kTabBlue(0, 122, 204);
const QColor kSearchFrame(46, 105, 175);
const QColor kClosePressed(0, 80, 152);
const QColor kClosePressedPen(144, 144, 144);

const QString kSearchTabName = QStringLiteral("Search");

// Width of a tab name that is not "Search", and the tabs' height.
constexpr int kTabLeft = 15;
// The tab is 99 - 15 + 1 = 85 pixels wide. LayoutTabs keeps that width and moves the tab's x.
constexpr int kTabRight = 100;
constexpr int kTabHeight = 21;

}  // namespace

// Unselected tabs keep the strip's white, which paintEvent already filled.
void TabItem::DrawSelectedBackground(QPainter& painter) const {
    if (selected) painter.fillRect(rect, kTabBlue);
}

// A pressed box gets a dark fill shrunk 2 pixels at the top and bottom, and a grey cross.
// Otherwise the tab's own background is redrawn and the cross is white. The cross runs 6 pixels in
// from the close rectangle's corners.
void TabItem::DrawCloseBox(QPainter& painter) const {
    if (!closable) return;
    const QRect inner = closeRect.adjusted(0, 2, 0, -2);
    QColor pen = Qt::white;
    if (closePressed) {
        painter.fillRect(inner, kClosePressed);
        pen = kClosePressedPen;
    } else {
        DrawSelectedBackground(painter);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(pen, 2));
    const int l = closeRect.left(), t = closeRect.top();
    const int r = closeRect.left() + closeRect.width(), b = closeRect.top() + closeRect.height();
    painter.drawLine(l + 6, t + 6, r - 6, b - 6);
    painter.drawLine(r - 6, t + 6, l + 6, b - 6);
    painter.restore();
}

// Text starts 20 pixels in on the Search tab and 30 on others. It is drawn last, over the
// background and box, and elided at the tab's right edge.
void TabItem::Draw(QPainter& painter) const {
    const QRect text = rect.adjusted(name == kSearchTabName ? 20 : 30, 0, 0, 0);
    DrawSelectedBackground(painter);
    DrawCloseBox(painter);
    painter.setPen(selected ? Qt::white : Qt::black);
    ui::PaintText(painter, nullptr, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name, Qt::ElideRight);
}

CTabCtrlPlus::CTabCtrlPlus(QWidget* parent) : QWidget(parent) {
    m_searchFont = ui::MakeFont(QStringLiteral("Arial"), 14, 400);
    m_tabFont = ui::MakeFont(QStringLiteral("Arial"), 16, 400);
    // The report list is on show at first: its button stays down (disabled).
    m_pThumbnailButton = new CButtonEx(190, 191, 191, 191, this);
    m_pListButton = new CButtonEx(188, 189, 189, 189, this);
    m_pPreviewButton = new CButtonEx(298, 299, 298, 0, this);
    m_pThumbnailButton->SetCommandId(kThumbnailButtonId);
    m_pListButton->SetCommandId(kListButtonId);
    m_pPreviewButton->SetCommandId(kPreviewButtonId);
    m_pListButton->setEnabled(false);
    m_pSearchBox = new CEditPlus(this);
    m_pSearchBox->setObjectName(QStringLiteral("SearchBox"));
    m_pSearchBox->setFont(m_searchFont);
    m_pSearchBox->setFrame(false);
    // The box is a line shorter than the font's cell: the text sits on its bottom, so that
    // the parts below the line (the underscore, "g", "p") show; only accents above capitals
    // would be lost.
    m_pSearchBox->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_pSearchButton = new CButtonEx(211, 237, 211, 0, this);
    m_pSearchButton->SetCommandId(kSearchButtonId);
    connect(m_pThumbnailButton, &QAbstractButton::clicked, this, &CTabCtrlPlus::OnThumbnailButton);
    connect(m_pListButton, &QAbstractButton::clicked, this, &CTabCtrlPlus::OnListButton);
    connect(m_pSearchButton, &QAbstractButton::clicked, this, &CTabCtrlPlus::OnSearchButton);
    connect(m_pPreviewButton, &QAbstractButton::clicked, this, &CTabCtrlPlus::OnPreviewButton);
    // Return in the search box searches as the button does.
    connect(m_pSearchBox, &QLineEdit::returnPressed, this, &CTabCtrlPlus::OnSearchButton);
}

CTabCtrlPlus::~CTabCtrlPlus() = default;

// The window stays hidden until its tab is selected.
int CTabCtrlPlus::AddWindow(QWidget* window) {
    window->setParent(this);
    window->hide();
    m_windows.push_back(window);
    return int(m_windows.size()) - 1;
}

void CTabCtrlPlus::AddTab(const QString& name, int windowIndex) {
    // An index that AddWindow never returned is ignored, and no tab is added.
    if (windowIndex < 0 || size_t(windowIndex) >= m_windows.size()) return;
    auto tab = std::make_shared<TabItem>();
    // Only a name equal to "Search" gets the text-fitted width plus 50 and a close box: text 45
    // pixels wide gives a 95-pixel tab.
    if (name == kSearchTabName) {
        const int width = QFontMetrics(m_tabFont).horizontalAdvance(name);
        tab->rect = QRect(0, 0, width + 50, kTabHeight);
        tab->closable = true;
    } else {
        tab->rect = QRect(QPoint(kTabLeft, 0), QPoint(kTabRight - 1, kTabHeight - 1));
    }
    tab->name = name;
    tab->window = m_windows[size_t(windowIndex)];
    m_tabs.push_back(std::move(tab));
    LayoutTabs();
}

void CTabCtrlPlus::RemoveTab(int index) {
    if (m_tabs.empty()) return;
    // Tab 0 is always selected first, even when the index is out of range. A negative index
    // removes tab 0.
    SelectTab(0);
    const size_t at = index > 0 ? size_t(index) : 0;
    if (at >= m_tabs.size()) return;
    m_tabs.erase(m_tabs.begin() + long(at));
    // The tab that goes may have been the selected one.
    if (GetSelectedTab() < 0 && !m_tabs.empty()) SelectTab(0);
    LayoutTabs();
}

void CTabCtrlPlus::SelectTab(int index) {
    for (auto& tab : m_tabs) {
        tab->selected = false;
        if (tab->window != nullptr) tab->window->hide();
    }
    // An out-of-range index leaves no tab selected and every window hidden.
    if (index >= 0 && size_t(index) < m_tabs.size()) {
        m_tabs[size_t(index)]->selected = true;
        if (QWidget* window = m_tabs[size_t(index)]->window) window->show();
    }
    PlaceChildren();
    update();
}

int CTabCtrlPlus::GetSelectedTab() const {
    // The first selected tab wins, and -1 means none.
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs[i]->selected) return int(i);
    }
    return -1;
}

QWidget* CTabCtrlPlus::GetSelectedWindow() const {
    const int selected = GetSelectedTab();
    return selected >= 0 ? m_tabs[size_t(selected)]->window : nullptr;
}

// Widths 85 and 95 give x 0 for the first tab and 85 - 1 = 84 for the second. The close box of an
// 85-wide tab at x 0 is the last 20 pixels, shrunk by 1 on each side and moved 2 left: x 64, width
// 18, y 1, height 19.
void CTabCtrlPlus::LayoutTabs() {
    // Neighbouring tabs overlap by one pixel.
    int sum = 0;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        TabItem& tab = *m_tabs[i];
        const int width = tab.rect.width();
        const int x = i == 0 ? 0 : sum - 1;
        tab.rect = QRect(x, tab.rect.top(), width, tab.rect.height());
        sum += width;
        tab.closeRect = QRect(tab.rect.right() + 1 - 20, tab.rect.top(), 20, tab.rect.height()).adjusted(1, 1, -1, -1).translated(-2, 0);
    }
    PlaceSearchBox();
    update();
}

// The frame is 202 pixels wide, so width / 2 - 101 centres it. Tabs reaching past that point push
// it to their end plus the gap.
int CTabCtrlPlus::SearchFrameLeft() const {
    // In the middle of the strip, or after the last tab when the tabs reach that far.
    const int tabsEnd = m_tabs.empty() ? 0 : m_tabs.back()->rect.right() + 1;
    return std::max(width() / 2 - 101, tabsEnd + kSearchBoxGap);
}

// The box sits 1 pixel inside the frame; the button starts 9 pixels past the frame's right edge at
// left + 202.
void CTabCtrlPlus::PlaceSearchBox() {
    const int left = SearchFrameLeft();
    m_pSearchBox->setGeometry(left + 1, 1, 200, 14);
    m_pSearchButton->move(left + 211, 2);
}

// Leaves out the strip and a 1-pixel border on the other sides.
QRect CTabCtrlPlus::ContentRect() const { return rect().adjusted(1, 1 + kStripHeight, -1, -1); }

void CTabCtrlPlus::PlaceChildren() {
    const int w = width();
    const QRect content = ContentRect();
    QWidget* shown = GetSelectedWindow();
    // Windows not shown are also shrunk to nothing, and the shown one fills the content area.
    for (QWidget* window : m_windows) {
        if (window == shown) {
            window->setGeometry(content);
        } else {
            window->resize(0, 0);
        }
    }
    // These buttons keep fixed distances from the right edge, so resizes move them with it.
    m_pThumbnailButton->move(w - 56, 0);
    m_pListButton->move(w - 30, 0);
    m_pPreviewButton->move(w - 170, 0);
    PlaceSearchBox();
}

void CTabCtrlPlus::resizeEvent(QResizeEvent*) { PlaceChildren(); }

void CTabCtrlPlus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(kTabBlue);
    const QRect content = rect().adjusted(0, kStripHeight, 0, 0);
    painter.drawRect(content.adjusted(0, 0, -1, -1));
    painter.setFont(m_tabFont);
    for (const auto& tab : m_tabs) tab->Draw(painter);
    // The frame of the search box.
    const int left = SearchFrameLeft();
    painter.setPen(kSearchFrame);
    // The frame spans 203 by 16 pixels from SearchFrameLeft, around the box PlaceSearchBox puts
    // inside it.
    painter.drawRect(QRect(QPoint(left, 0), QPoint(left + 202, 15)));
}

void CTabCtrlPlus::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    bool changed = false;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        TabItem& tab = *m_tabs[i];
        // The close box lies inside its tab and is tested first, so a press there never selects
        // the tab.
        if (tab.closable && tab.closeRect.contains(point)) {
            m_bCaptured = true;
            tab.closePressed = true;
            update();
            break;
        }
        // A press on the already selected tab changes nothing, and no viewTabChanged is sent.
        if (tab.rect.contains(point) && !tab.selected) {
            SelectTab(int(i));
            changed = true;
            break;
        }
    }
    event->accept();
    if (changed) emit viewTabChanged();
}

void CTabCtrlPlus::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release after a close-box press is handled here.
    if (!m_bCaptured) return QWidget::mouseReleaseEvent(event);
    m_bCaptured = false;
    const QPoint point = event->position().toPoint();
    bool removed = false;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        TabItem& tab = *m_tabs[i];
        // A release outside every close box only clears the pressed look, and no tab is removed.
        if (tab.closable && tab.closeRect.contains(point)) {
            RemoveTab(int(i));
            m_pSearchBox->clear();
            removed = true;
            break;
        }
        tab.closePressed = false;
    }
    event->accept();
    if (removed) emit viewTabChanged();
    update();
}

// The button of the view on show stays disabled. The container switches only when the selected
// window is a CFileSelectCtrlContainer.
void CTabCtrlPlus::OnThumbnailButton() {
    m_pThumbnailButton->setEnabled(false);
    m_pListButton->setEnabled(true);
    CDataBase::GetInstance()->m_bThumbnailView = 1;
    if (auto* container = qobject_cast<CFileSelectCtrlContainer*>(GetSelectedWindow())) container->ShowThumbnailView();
}

void CTabCtrlPlus::OnListButton() {
    m_pThumbnailButton->setEnabled(true);
    m_pListButton->setEnabled(false);
    CDataBase::GetInstance()->m_bThumbnailView = 0;
    if (auto* container = qobject_cast<CFileSelectCtrlContainer*>(GetSelectedWindow())) container->ShowListView();
}

// Only trailing white space is cut ("  foo  " gives "  foo"). Empty text is still sent.
void CTabCtrlPlus::OnSearchButton() {
    QString text = m_pSearchBox->text();
    int end = int(text.size());
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    emit searchRequested(text.left(end));
}

void CTabCtrlPlus::OnPreviewButton() { emit previewRequested(); }
