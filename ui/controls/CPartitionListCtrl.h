#pragma once
#include <QWidget>
#include <cstdint>
#include <string>

class CDeviceListCtrl;
class CListHeader;
struct DeviceListItemInfo;
struct DeviceListRowRecord;

// The device list: a header of three columns over the scrolling rows. The page host owns
// the one list; the scan-mode page fills it and the device-list page shows it and acts on
// the selected row.
class CPartitionListCtrl : public QWidget {
public:
    explicit CPartitionListCtrl(QWidget* parent = nullptr);

    CListHeader* Header() const { return m_pHeader; }
    CDeviceListCtrl* View() const { return m_pView; }

    // The three header texts of the list being shown.
    void SetColumnTexts(const char* first, const char* second, const char* third);

    void AddDevice(const DeviceListItemInfo& item);
    void DeleteAllRows();
    void DeleteRow(int i);
    void SelectRow(int i);
    int GetRowCount() const;
    int GetSelectedIndex() const;
    // The selected row, and the item it was made from (with its record); null when none.
    const DeviceListRowRecord* SelectedRow() const;
    const DeviceListItemInfo* SelectedItem() const;

    // Row i's area and scan-state fields; 0 or empty outside the rows.
    uint64_t GetRowFirstSector(int i) const;
    uint64_t GetRowSectorCount(int i) const;
    std::string GetRowPath(int i) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Fits the columns whenever the list's viewport changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps the header's columns over the scrolled cells.
    void AlignHeader();
    // Sizes and modes whole; names take what the other columns leave of the viewport.
    void FitColumns();
    // The width column `column` needs for its title and its longest text, the text's part
    // no wider than `most`.
    int NeededWidth(int column, int most) const;

    CListHeader* m_pHeader;
    CDeviceListCtrl* m_pView;
};
