#pragma once
#include <QAbstractScrollArea>
#include <QFont>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls/DeviceListItemInfo.h"

class CListHeader;
class QPainter;

// One cell of a device-list row, lined up under its header column.
struct DeviceListCellRecord {
    int iconCell = 0;  // 1 for the first cell, which draws the icon
    int kind = 0;      // the item's kind (the icon)
    std::string text;
    int width = 0;  // the width of its header column when the row was added or last resized
};

// One row of the device list: a card with the device icon and two or three text cells.
struct DeviceListRowRecord {
    int kind = 3;  // 3, or in the saved-scan list the item's savedKind
    int top = 0;   // the row's top in list coordinates
    int height = 0;
    int selected = 0;
    DeviceListItemInfo item;  // the item the row was made from, with the record it holds
    std::vector<DeviceListCellRecord> cells;

    const std::string& Name() const { return item.name; }
    int Bottom() const { return top + height; }
    int Width() const;
};

// The scrolling body of the device list: tall owner-drawn rows, at most one selected,
// chosen by click or by the arrow keys. It knows nothing of disks; rows are built from the
// items the pages give it.
class CDeviceListCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    CDeviceListCtrl(CListHeader* header, QWidget* parent = nullptr);
    ~CDeviceListCtrl() override;

    // Appends one row; its index is its position in the order of calls. Never selects.
    void AddDevice(const DeviceListItemInfo& item);
    int GetSelectedIndex() const;
    // Selects row i (ignored outside the rows) and scrolls it into view.
    void SelectRow(int i);
    // Removes row i (ignored outside the rows); the rows below move up.
    void DeleteRow(int i);
    void DeleteAllRows();

    int RowCount() const { return int(m_rows.size()); }
    // Row i, or null outside the rows.
    const DeviceListRowRecord* Row(int i) const;
    // Row i's name (empty outside the rows) and kind (3 outside the rows).
    std::string RowName(int i) const;
    int RowKind(int i) const;

    // Column c of every row takes width w (rows without that column are left alone).
    void ResizeColumn(int column, int width);
    // The width column `column` needs to show the longest of its texts whole.
    int CellTextWidth(int column) const;
    // Whether the texts of column `column` are data of any length (names), which end in
    // "..." when their room is too narrow and show whole on hover.
    static bool ColumnHoldsData(int column);
    // The scroll extent: the first row's width and the sum of the row heights.
    QSize ContentSize() const { return m_content; }

    // Height of a row with these cells: 60, or more for texts of several lines.
    int MeasureRowHeight(const std::vector<DeviceListCellRecord>& cells) const;

    // The icon file of a row kind (":/res/disk.png" and so on); empty for none.
    static QString IconPath(int kind);

signals:
    // A click selected a row that was not selected.
    void rowSelected();
    // A double click while a row is selected.
    void rowDoubleClicked();
    // The list scrolled sideways: the header follows.
    void scrolledHorizontally(int offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollSizes();
    void SetScrollSizes(int width, int height);
    void ScrollIntoView(const DeviceListRowRecord& row);
    void RepaintRow(const DeviceListRowRecord& row);
    int ColumnWidth(int column) const;
    void DrawRow(QPainter& dc, const DeviceListRowRecord& row) const;
    static bool IsDataCell(const DeviceListRowRecord& row, const DeviceListCellRecord& cell);
    QRect CellTextRect(const DeviceListRowRecord& row, int column) const;
    void DrawCell(QPainter& dc, const DeviceListRowRecord& row, const DeviceListCellRecord& cell, const QRect& rect,
                  int& frameCounter) const;
    QPoint ScrollPosition() const;

    CListHeader* m_pHeader;
    QFont m_font;      // measures the rows
    QFont m_cellFont;  // draws the cell texts
    std::vector<DeviceListRowRecord> m_rows;
    QSize m_content;
};
