/*
 * Paints a list header in full by itself and turns clicks on it into signals. Each paint fills a
 * vertical gradient, then, for each visible section, draws a separator where the page calls for
 * one, the frame and the text. On the found-files page, column 0 also gets a check box whose state
 * comes from the check-state source when items are shown, and from the stored state otherwise. A
 * left click there toggles the box, reports the click, and asks for a sort by the clicked column,
 * in that order.
 */
#include "ui/controls/CListHeader.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include "ui/app/Resources.h"
#include "ui/pages/Cpage.h"
#include "ui/controls/DrawnText.h"

namespace {
const QColor kGradientTop(255, 255, 255);
const QColor kGradientBottom(241, 242, 244);
const QColor kSeparator(222, 222, 222);
const QColor kFrame(213, 213, 213);
constexpr int kFoundFilesPage = 3;
constexpr int kCheckImageSize = 16;
constexpr int kMaxItemText = 255;

// The cells of a check-image strip with every pure red pixel made transparent.
std::array<QImage, 4> SplitCheckImages(const QImage& strip) {
    std::array<QImage, 4> cells;
    // A null strip gives four null cells, so InitCheckImages leaves the images marked missing and
    // no box is drawn.
    if (strip.isNull()) return cells;
    QImage masked = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0xFF0000) line[x] = 0;
    }
    // Cell i is the 16-pixel square starting at x = i * 16, so cell 3 spans x 48 to 63 of the
    // strip.
    for (int i = 0; i < 4; ++i) cells[size_t(i)] = masked.copy(i * kCheckImageSize, 0, kCheckImageSize, kCheckImageSize);
    return cells;
}
}  // namespace

CListHeader::CListHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_font(ui::MakeFont("Arial", 15, 400)) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setMinimumSectionSize(0);
    // The header's height follows the font its texts are painted in.
    setFont(m_font);
}

void CListHeader::InitCheckImages() {
    // Loads once. A failed load (cell 1 null) leaves the flag false, so a later call tries again.
    if (m_bCheckImages) return;
    m_checkImages = SplitCheckImages(ui::LoadBitmapResource(142));
    m_bCheckImages = !m_checkImages[1].isNull();
}

void CListHeader::SetCheckState(uint8_t state) {
    // Anything above 2 falls back to unchecked, so a state of 7 is stored as 0.
    m_nCheckState = state <= kChecked ? state : uint8_t(kUnchecked);
    viewport()->update();
}

// The source gets a copy preset to the stored state, so a source that leaves it alone yields the
// stored state. A value above 2 is ignored but still counts as items shown.
bool CListHeader::ShownItemsState(uint8_t& state) const {
    state = m_nCheckState;
    if (PageKind() != kFoundFilesPage || !m_checkSource) return false;
    uint8_t shown = m_nCheckState;
    if (!m_checkSource(shown)) return false;
    if (shown <= kChecked) state = shown;
    return true;
}

// The return value is not needed: when nothing is shown, `state` keeps the stored value.
uint8_t CListHeader::GetCheckState() const {
    uint8_t state = m_nCheckState;
    ShownItemsState(state);
    return state;
}

// A pinned page (0 or more) wins. Without a host, -1 matches no separator case and is not the
// found-files page.
int CListHeader::PageKind() const {
    if (m_nPinnedPage >= 0) return m_nPinnedPage;
    const Cpage* host = GetPageHost();
    return host ? host->CurrentPage() : -1;
}

// Checked beside unchecked gives 1, only checked gives 2, and none of the three gives 0.
uint8_t CListHeader::CombineCheckStates(bool anyChecked, bool anyUnchecked, bool anyPartly) {
    if (anyPartly || (anyChecked && anyUnchecked)) return kPartlyChecked;
    return anyChecked ? kChecked : kUnchecked;
}

QString CListHeader::ItemText(int index) const {
    if (!model()) return {};
    return model()->headerData(index, orientation(), Qt::DisplayRole).toString();
}

// A column past the model's end grows the header's own model to index + 1 columns (index 4 on
// three columns gives five). Any other model is replaced by a new one owned by the header.
void CListHeader::SetItemText(int index, const QString& text) {
    if (!model() || index >= model()->columnCount()) {
        auto* own = qobject_cast<QStandardItemModel*>(model());
        if (!own) {
            own = new QStandardItemModel(0, index + 1, this);
            setModel(own);
        } else {
            own->setColumnCount(index + 1);
        }
    }
    model()->setHeaderData(index, orientation(), text, Qt::DisplayRole);
    viewport()->update();
}

// Only a model parented to the header is deleted, and only later. Widths beyond the texts are
// ignored.
void CListHeader::SetColumns(const QStringList& texts, const QList<int>& widths) {
    auto* own = new QStandardItemModel(0, int(texts.size()), this);
    for (int i = 0; i < texts.size(); ++i) own->setHeaderData(i, orientation(), texts[i], Qt::DisplayRole);
    QAbstractItemModel* old = model();
    setModel(own);
    if (old && old->parent() == this) old->deleteLater();
    for (int i = 0; i < texts.size() && i < widths.size(); ++i) resizeSection(i, widths[i]);
}

void CListHeader::OffsetChanged() { viewport()->update(); }

// Page 1 separates every item but 2, and pages 2 and 3 every item but 0. The line sits at the
// section's right edge.
bool CListHeader::HasSeparator(int page, int item) {
    switch (page) {
        case 1: return item != 2;
        case 2:
        case 3: return item != 0;
        default: return false;
    }
}

void CListHeader::DrawCheckBox(QPainter& dc, int state) {
    // The box belongs to the first column and moves with it when the list scrolls sideways,
    // as the rows' boxes do.
    const int left = sectionViewportPosition(0);
    // The rectangle is stored even without images, so clicks on the box still register.
    m_rcCheckBox = QRect(QPoint(left, 2), QPoint(left + kCheckImageSize - 1, height() + 1));
    if (!m_bCheckImages) return;
    // Checked uses cell 3, partly checked cell 2, and anything else cell 1. Cell 0 is never drawn
    // here.
    const int image = state == kChecked ? 3 : state == kPartlyChecked ? 2 : 1;
    dc.drawImage(m_rcCheckBox.topLeft(), m_checkImages[size_t(image)]);
}

void CListHeader::paintEvent(QPaintEvent*) {
    QPainter dc(viewport());
    const int w = viewport()->width();
    const int h = viewport()->height();
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, kGradientTop);
    gradient.setColorAt(1, kGradientBottom);
    dc.fillRect(0, 0, w, h, gradient);
    dc.setFont(m_font);
    const int page = PageKind();
    // Without a model count() is not consulted, so nothing but the gradient is painted.
    const int items = model() ? count() : 0;
    for (int i = 0; i < items; ++i) {
        if (isSectionHidden(i)) continue;
        const int left = sectionViewportPosition(i);
        const int right = left + sectionSize(i);
        const int top = 2;
        const int bottom = h + 2;
        if (HasSeparator(page, i)) {
            dc.setPen(QPen(kSeparator, 1));
            dc.drawLine(right, 0, right, bottom - 1);
        }
        uint8_t state = m_nCheckState;
        if (i == 0 && ShownItemsState(state)) {
            // The painted state is kept so that a later click toggles from what the user sees.
            m_nCheckState = state;
            DrawCheckBox(dc, m_nCheckState);
        }
        dc.setPen(QPen(kFrame, 2));
        dc.drawLine(0, h, w, h);
        dc.drawLine(0, 0, w, 0);
        dc.drawLine(0, 0, 0, h);
        dc.drawLine(w, 0, w, h);
        const QRect textRect(left + 2, top, right - left, bottom - top);
        // The text is cut to 255 characters before it is elided to the cell.
        const QString text = ItemText(i).left(kMaxItemText);
        dc.setPen(Qt::black);
        ui::PaintText(dc, viewport(), textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text,
                      Qt::ElideRight);
    }
}

void CListHeader::mousePressEvent(QMouseEvent* event) {
    // Right clicks and clicks on other pages go straight to the base handling.
    if (PageKind() == kFoundFilesPage && event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        // The rectangle stays invalid until the box is first drawn, so no click hits it before the
        // first paint.
        if (m_rcCheckBox.isValid() && m_rcCheckBox.contains(p)) {
            // From the state of the items shown now, whatever was ticked since the last paint.
            m_nCheckState = GetCheckState() == kUnchecked ? kChecked : kUnchecked;
            viewport()->update();
            emit checkBoxClicked(m_nCheckState);
        }
        emit filePageClicked();
        const int item = logicalIndexAt(p);
        // Column 2 gives key 1 (size). logicalIndexAt returns -1 outside the sections, and column
        // 0 gives no sort.
        if (item >= 1) emit sortRequested(item - 1);
    }
    QHeaderView::mousePressEvent(event);
}
