#pragma once
#include <QHeaderView>
#include <QImage>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>

// The header of the program's three lists (device list, found-partition list, found-files
// report list). It paints itself completely, by the page it is on: separators between the
// columns, a frame, the texts, and on the found-files page a tri-state check box in the
// first column that shows and sets the check state of every shown file. There a click on
// any other column asks the report list to sort by that column.
class CListHeader : public QHeaderView {
    Q_OBJECT
public:
    // Check states: 0 unchecked, 1 partly checked, 2 checked.
    enum CheckState : uint8_t { kUnchecked = 0, kPartlyChecked = 1, kChecked = 2 };

    explicit CListHeader(QWidget* parent = nullptr);

    // Loads the check images (bitmap 142, red as the mask). Until then no box is drawn.
    void InitCheckImages();
    bool HasCheckImages() const { return m_bCheckImages; }

    // Stores the state (0, 1 or 2) and repaints. On the found-files page the next paint
    // replaces it by the state of the shown items whenever some are shown.
    void SetCheckState(uint8_t state);
    // The state the box stands for now: on the found-files page, with items shown, the
    // combined state of those items as the source gives it; otherwise the stored state.
    // A click on the box toggles from it.
    uint8_t GetCheckState() const;

    // Where the box was last drawn, at the left of the first column wherever the header's
    // offset puts it (all zero until then): the hit area of clicks.
    QRect CheckBoxRect() const { return m_rcCheckBox; }

    // The page the header paints for (1 device list, 2 select partition, 3 found files).
    // By default the page host's current page; a list that lives on one page may pin it.
    void SetPageKind(int page) { m_nPinnedPage = page; }
    int PageKind() const;

    // On the found-files page, at each paint and each click: fills `state` with the
    // combined check state of the shown items and returns true, or returns false when no
    // item is shown (then no box is drawn and the stored state stays). Leaving `state`
    // untouched keeps the stored state (no shown item has a record). It is asked at every
    // paint, so it must answer without visiting the items one by one.
    using CheckStateSource = std::function<bool(uint8_t& state)>;
    void SetCheckStateSource(CheckStateSource source) { m_checkSource = std::move(source); }

    // The combined state of item states: any partly checked, or checked beside unchecked,
    // gives 1; only checked 2; only unchecked 0.
    static uint8_t CombineCheckStates(bool anyChecked, bool anyUnchecked, bool anyPartly);

    // The text of header item `index` (the model's horizontal header data); setting it
    // creates a plain model of the needed columns when the header has none yet.
    QString ItemText(int index) const;
    void SetItemText(int index, const QString& text);
    // Sets up `count` columns with their texts and widths on a model of the header's own.
    void SetColumns(const QStringList& texts, const QList<int>& widths);

    // The list scrolled sideways and the header's offset followed it. The header control
    // moves its painted pixels with the columns, which would carry the frame and the box at
    // its edges along: the whole header is painted again.
    void OffsetChanged();

signals:
    // The box was clicked on the found-files page; `state` is the new state (2 from
    // unchecked, 0 from partly checked or checked). Every shown item takes it.
    void checkBoxClicked(int state);
    // Any click on the found-files page, after the box was handled: the folder tree's
    // check images are refreshed.
    void filePageClicked();
    // A column other than the first was clicked on the found-files page: sort by `key`
    // (0 name, 1 size, 2 type, 3 and 4 the two dates).
    void sortRequested(int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Whether header item `item` gets a separator on `page`.
    static bool HasSeparator(int page, int item);
    // On the found-files page with items shown: true, and `state` the state they combine
    // to (the stored state when none has a record). Otherwise false.
    bool ShownItemsState(uint8_t& state) const;
    void DrawCheckBox(QPainter& dc, int state);

    QFont m_font;
    bool m_bCheckImages = false;
    std::array<QImage, 4> m_checkImages;
    QRect m_rcCheckBox;
    uint8_t m_nCheckState = kUnchecked;
    int m_nPinnedPage = -1;
    CheckStateSource m_checkSource;
};
