// The device list on its own: rows from items, selection by click and by keys, sizes and
// painting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest/QTest>

#include "disk/DiskEntryRecord.h"
#include "disk/VolumeRecord.h"
#include "ui/UiTestSupport.h"
#include "ui/app/Resources.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CPartitionListCtrl.h"

namespace {

// altColumn3 is "alt " plus the name, so a third cell reading "alt stick" shows the row took its
// text from altColumn3 rather than from details; savedKind is always 1.
DeviceListItemInfo Item(int kind, const std::string& name, const std::string& size, const std::string& details) {
    DeviceListItemInfo item;
    item.kind = kind;
    item.name = name;
    item.column2 = size;
    item.details = details;
    item.altColumn3 = "alt " + name;
    item.savedKind = 1;
    return item;
}

// Each test starts with a 736 by 300 list that is shown, with events processed, so the header
// sections and the row view already have their geometry; window state is reset before and after.
class DeviceListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWindowState();
        list.resize(736, 300);
        list.show();
        QApplication::processEvents();
    }
    void TearDown() override { ResetWindowState(); }
    CDeviceListCtrl& View() { return *list.View(); }
    // Rows are 60 pixels high, so y 10 lands in row 0 and y 70 in row 1; the default x of 100 lies
    // in the first column.
    void Click(int y, int x = 100) { QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, QPoint(x, y)); }
    // Returns one string per cell the row actually has, so a two-cell row yields two strings
    // rather than an empty third.
    std::vector<std::string> Cells(int row) const {
        std::vector<std::string> texts;
        for (const DeviceListCellRecord& cell : list.View()->Row(row)->cells) texts.push_back(cell.text);
        return texts;
    }

    CPartitionListCtrl list;
};

TEST_F(DeviceListCtrlTest, ColumnsAndThirdCellFollowTheScanSource) {
    EXPECT_EQ(list.Header()->ItemText(0), " Device");
    EXPECT_EQ(list.Header()->ItemText(1), " Size");
    EXPECT_EQ(list.Header()->ItemText(2), " Information");
    // Without rows the third column is as wide as its title and the first takes the rest.
    const int title = QFontMetrics(list.Header()->font()).horizontalAdvance(" Information");
    EXPECT_GT(list.Header()->sectionSize(2), title);
    EXPECT_LT(list.Header()->sectionSize(2), title + 20);
    EXPECT_EQ(list.Header()->sectionSize(1), 150);
    // The first column takes whatever the fixed 150 of Size and the title-wide third column leave
    // of 736.
    EXPECT_EQ(list.Header()->sectionSize(0), 736 - 150 - list.Header()->sectionSize(2));
    EXPECT_EQ(list.Header()->geometry(), QRect(0, 0, 736, 30));
    EXPECT_EQ(View().geometry(), QRect(0, 30, 736, 270));

    // The shared database singleton's scan source picks the third cell: source 1 shows "USB
    // DEVICE" for kind 6 and "HARD DISK" otherwise, source 0 shows details, source 2 shows
    // altColumn3 with row kind 1, and source 3 drops the cell.
    CDataBase* db = CDataBase::GetInstance();
    struct Case { int source; int kind; std::vector<std::string> cells; int rowKind; };
    const Case cases[] = {
        {1, 6, {"stick", "1 GB", "USB DEVICE"}, 3},
        {1, 1, {"stick", "1 GB", "HARD DISK"}, 3},
        {0, 3, {"stick", "1 GB", "about"}, 3},
        {2, 5, {"stick", "1 GB", "alt stick"}, 1},
        {3, 3, {"stick", "1 GB"}, 3},
    };
    // Rows are cleared before each add, so row 0 is always the row this case just added.
    for (const Case& c : cases) {
        db->m_nScanSource = c.source;
        list.DeleteAllRows();
        list.AddDevice(Item(c.kind, "stick", "1 GB", "about"));
        EXPECT_EQ(Cells(0), c.cells) << c.source;
        EXPECT_EQ(View().RowKind(0), c.rowKind) << c.source;
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(View().Row(0)->cells[i].width, list.Header()->sectionSize(int(i))) << c.source;
        EXPECT_EQ(View().Row(0)->cells[1].width, 150);
        // A two-cell row is narrower than the list by the third section's width.
        EXPECT_EQ(View().ContentSize().width(), c.cells.size() == 3 ? 736 : 736 - list.Header()->sectionSize(2));
    }
    // A column resized on a two-cell row: the two cells it has take what is theirs, nothing more.
    list.Header()->resizeSection(2, 200);
    list.Header()->resizeSection(1, 90);
    // The last case, source 3, left a two-cell row, so the resizes act on a row without a third
    // cell; its second cell follows section 1 down to 90.
    EXPECT_EQ(View().Row(0)->cells.size(), 2u);
    EXPECT_EQ(View().Row(0)->cells[1].width, 90);
    // 290 is the sum of the two resized sections, 90 and 200.
    EXPECT_EQ(View().ContentSize().width(), list.Header()->sectionSize(0) + 290);
}

TEST_F(DeviceListCtrlTest, RowsStackAndGrowForSeveralLines) {
    list.AddDevice(Item(3, "one", "1 MB", "short"));
    list.AddDevice(Item(3, "two", "2 MB", "first line\nsecond line\nthird line\nfourth line\nfifth line"));
    list.AddDevice(Item(4, "three", "3 MB", "x"));
    EXPECT_EQ(View().Row(0)->top, 0);
    // A one-line row is 60 high; five lines of details make row 1 taller.
    EXPECT_EQ(View().Row(0)->height, 60);
    EXPECT_EQ(View().Row(1)->top, 60);
    EXPECT_GT(View().Row(1)->height, 60) << "five lines of the 15-pixel font";
    EXPECT_EQ(View().Row(2)->top, 60 + View().Row(1)->height);
    // Height 120 is rows 0 and 2 at 60 each, plus row 1's own height.
    EXPECT_EQ(View().ContentSize(), QSize(736, 120 + View().Row(1)->height));
    // Removing the middle row moves the one below up by its height.
    View().DeleteRow(1);
    EXPECT_EQ(View().RowCount(), 2);
    EXPECT_EQ(View().Row(1)->top, 60);
    EXPECT_EQ(View().RowName(1), "three");
    // Indices past the end or below zero delete nothing.
    View().DeleteRow(5);
    View().DeleteRow(-1);
    EXPECT_EQ(View().RowCount(), 2);
    // Accessors outside the rows.
    for (int i : {-1, 2}) {
        EXPECT_EQ(View().Row(i), nullptr);
        EXPECT_EQ(View().RowName(i), "");
        // Out of range the row kind falls back to 3, not to an empty value.
        EXPECT_EQ(View().RowKind(i), 3);
        EXPECT_EQ(list.GetRowFirstSector(i), 0u);
        EXPECT_EQ(list.GetRowSectorCount(i), 0u);
        EXPECT_EQ(list.GetRowPath(i), "");
    }
}

TEST_F(DeviceListCtrlTest, ClicksAndArrowKeysSelectOneRow) {
    QSignalSpy selected(&View(), &CDeviceListCtrl::rowSelected);
    QSignalSpy doubled(&View(), &CDeviceListCtrl::rowDoubleClicked);
    // An empty list: nothing to select.
    Click(10);
    QTest::keyClick(&View(), Qt::Key_Down);
    QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(doubled.isEmpty());

    // One record shared by all eight rows, so its use count shows how many rows still hold it.
    auto area = std::make_shared<DiskEntryRecord>();
    for (int i = 0; i < 8; ++i) {
        DeviceListItemInfo item = Item(i % 2 ? 4 : 3, "row " + std::to_string(i), "1 MB", "d");
        item.diskEntry = area;
        item.firstSector = 1000 + uint64_t(i);
        // Sector counts above 32 bits check that the getters return the full 64-bit value, e.g.
        // 5000000001 for row 1.
        item.sectorCount = 5000000000ULL + uint64_t(i);
        item.path = "p" + std::to_string(i);
        list.AddDevice(item);
    }
    // Nine is the local pointer plus one share for each of the eight rows.
    EXPECT_EQ(area.use_count(), 9) << "each row holds its own share of its record";
    Click(70);
    EXPECT_EQ(list.GetSelectedIndex(), 1);
    EXPECT_EQ(selected.count(), 1);
    ASSERT_NE(list.SelectedItem(), nullptr);
    EXPECT_EQ(list.SelectedItem()->name, "row 1");
    EXPECT_EQ(list.SelectedItem()->Source(), area.get());
    EXPECT_EQ(list.GetRowFirstSector(1), 1001u);
    EXPECT_EQ(list.GetRowSectorCount(1), 5000000001u);
    EXPECT_EQ(list.GetRowPath(1), "p1");
    Click(80);  // the selected row again: nothing sent
    EXPECT_EQ(selected.count(), 1);
    // x 900 lies right of the 736-pixel list, so the click hits no cell.
    Click(10, 900);  // right of every cell: the selection stays
    EXPECT_EQ(list.GetSelectedIndex(), 1);
    EXPECT_EQ(selected.count(), 1);
    QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, QPoint(100, 70));
    EXPECT_EQ(doubled.count(), 1);

    QTest::keyClick(&View(), Qt::Key_Up);
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    QTest::keyClick(&View(), Qt::Key_Up);  // the first row: nothing above
    EXPECT_EQ(list.GetSelectedIndex(), 0);
    for (int i = 0; i < 10; ++i) QTest::keyClick(&View(), Qt::Key_Down);
    EXPECT_EQ(list.GetSelectedIndex(), 7) << "down stops on the last row";
    EXPECT_EQ(selected.count(), 1) << "keys send nothing";
    // The last row was scrolled into view: its bottom is the view's bottom.
    EXPECT_EQ(View().verticalScrollBar()->value(), 8 * 60 - View().viewport()->height());
    list.SelectRow(0);
    EXPECT_EQ(View().verticalScrollBar()->value(), 0);
    list.DeleteAllRows();
    // Clearing the rows drops all eight shares, leaving only the local pointer.
    EXPECT_EQ(area.use_count(), 1);
    EXPECT_EQ(list.SelectedItem(), nullptr);
}

TEST_F(DeviceListCtrlTest, PaintsCardsWithIconsSelectionAndEllipsis) {
    CDataBase::GetInstance()->m_nScanSource = 0;
    list.AddDevice(Item(3, "(NTFS)DATA", "4.10 MB", "QEMU HARDDISK  ATA"));
    list.AddDevice(Item(4, "(Unallocated1)", "92.65 MB", "two\nlines"));
    // Eighty wide letters cannot fit the first column, so the name must be cut at its edge.
    list.AddDevice(Item(6, std::string(80, 'W'), "1 GB", "usb"));
    list.AddDevice(Item(5, "saved", "Lost File Recovery", "x"));
    // Kind 9 with empty texts is the card that must get no icon.
    list.AddDevice(Item(9, "no icon", "", ""));
    list.SelectRow(1);
    // Five 60-pixel rows need 300 pixels below the 30-pixel header, more than the fixture's
    // 300-pixel list leaves, so the list is made 400 high before the grab.
    list.resize(736, 400);
    QApplication::processEvents();
    const QImage shot = View().viewport()->grab().toImage();
    // Unselected cards are white; the selected one is blue with its frame.
    EXPECT_EQ(PixelAt(shot, 400, 5), QColor(Qt::white));
    // Row 1 spans y 60 to 119: y 62 is its fill, y 60 and 119 its top and bottom frame lines, and
    // x 1 its left edge.
    EXPECT_EQ(PixelAt(shot, 400, 62), QColor(204, 232, 255));
    EXPECT_EQ(PixelAt(shot, 400, 60), QColor(153, 209, 255)) << "top edge";
    EXPECT_EQ(PixelAt(shot, 400, 119), QColor(153, 209, 255)) << "bottom edge";
    EXPECT_EQ(PixelAt(shot, 1, 90), QColor(153, 209, 255)) << "left edge";
    // An icon at x 5..58 in the middle of each card with a kind; none for kind 9.
    auto iconPixels = [&](int top) {
        int count = 0;
        // Counts non-white pixels in x 5 to 58 and y top+10 to top+41; more than 200 means an icon
        // was drawn there.
        for (int y = top + 10; y < top + 42; ++y)
            for (int x = 5; x < 59; ++x) count += PixelAt(shot, x, y) != QColor(Qt::white);
        return count;
    };
    for (int row = 0; row < 4; ++row) EXPECT_GT(iconPixels(row * 60), 200) << row;
    EXPECT_EQ(iconPixels(240), 0);
    // The long name runs to the end of its column and stops there (with an ellipsis).
    auto inked = [&](int from, int to) {
        int count = 0;
        for (int x = from; x < to; ++x)
            for (int y = 125; y < 175; ++y) count += PixelAt(shot, x, y) != QColor(Qt::white);
        return count;
    };
    const int end = list.Header()->sectionSize(0);
    EXPECT_GT(inked(end - 30, end - 2), 0);
    // No ink from one pixel before the column's end onward shows the text stops at the column
    // edge.
    EXPECT_EQ(inked(end - 1, end + 4), 0);
    SaveScreenshot(list, "device_list_control");
}

}  // namespace

// The recovery modes of saved scans show whole, the names take what the other columns leave
// of a wide list, and a name cut with "..." shows whole on hover; a name that fits has no
// tooltip.
TEST_F(DeviceListCtrlTest, ModesShowWholeNamesFillTheWidthAndShowWholeOnHover) {
    CDataBase* db = CDataBase::GetInstance();
    // With source 2 the second cell shows the recovery mode text instead of a size.
    db->m_nScanSource = 2;
    const std::string longName = "(NTFS)PHOTOS_FROM_THE_SUMMER_OF_2026_(X)(1045.50 GB)";
    list.AddDevice(Item(5, longName, "Lost Partition Recovery", ""));
    list.AddDevice(Item(5, "Card", "Lost File Recovery", ""));
    const QFontMetrics cellFont(ui::MakeFont("Arial", 20, 400));
    // Section 1 grows to the longest mode text in the cell font plus 4 pixels, so "Lost Partition
    // Recovery" is never cut.
    EXPECT_GE(list.Header()->sectionSize(1), cellFont.horizontalAdvance("Lost Partition Recovery") + 4);
    EXPECT_EQ(View().Row(0)->cells[1].width, list.Header()->sectionSize(1));
    EXPECT_EQ(list.Header()->sectionSize(0), 300) << "a narrow list keeps the names' starting width";

    // At 1276 wide the three sections add up exactly to the viewport, so the names' column takes
    // the spare width.
    list.resize(1276, 300);
    QApplication::processEvents();
    EXPECT_EQ(list.Header()->sectionSize(0) + list.Header()->sectionSize(1) + list.Header()->sectionSize(2),
              View().viewport()->width());
    EXPECT_EQ(View().Row(1)->cells[0].width, list.Header()->sectionSize(0));

    list.resize(736, 300);
    QApplication::processEvents();
    const auto hover = [&](int y) {
        // Sends a tooltip help event at x 150 and returns the shown tooltip's text, or an empty
        // string if none shows.
        QHelpEvent help(QEvent::ToolTip, QPoint(150, y), View().viewport()->mapToGlobal(QPoint(150, y)));
        QApplication::sendEvent(View().viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // y 90 falls in row 1, "Card", which fits; y 30 falls in row 0, whose long name is cut.
    EXPECT_EQ(hover(90), "");
    EXPECT_EQ(hover(30), longName);
    // The singleton outlives the test, so the source is set back to 0 for the tests after it.
    db->m_nScanSource = 0;
}
