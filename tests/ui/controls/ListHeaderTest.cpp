#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtTest/QTest>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <functional>
#include <memory>

#include "PaneTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/CDeviceListCtrl.h"
#include "ui/controls/CDiskListCtrl.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CListHeader.h"
#include "ui/controls/CPartitionListCtrl.h"
#include "ui/controls/DeviceListItemInfo.h"

namespace {

// A header of three columns 100, 80 and 120 wide, pinned to `page`.
struct HeaderFixture {
    explicit HeaderFixture(int page) {
        header.SetColumns({" Name", " Size", " Type"}, {100, 80, 120});
        header.SetPageKind(page);
        header.resize(300, 30);
    }
    QImage Paint() { return header.grab().toImage(); }
    CListHeader header;
};

TEST(CListHeader, PaintsGradientFrameSeparatorsAndTextsOfItsPage) {
    struct Case { int page; std::vector<int> separators; std::vector<int> none; };
    const Case cases[] = {{1, {100, 180}, {300}}, {2, {180, 300}, {100}}, {3, {180, 300}, {100}}, {0, {}, {100, 180}}};
    for (const Case& c : cases) {
        HeaderFixture f(c.page);
        const QImage image = f.Paint();
        ASSERT_EQ(image.size(), QSize(300, 30));
        // White at the top to (241,242,244) at the bottom, under the 1-pixel visible frame.
        EXPECT_GE(PixelAt(image, 60, 1).red(), 253) << c.page;
        const QColor low = PixelAt(image, 60, 28);
        EXPECT_GE(low.red(), 241) << c.page;
        EXPECT_LT(low.red(), 245) << c.page;
        EXPECT_EQ(PixelAt(image, 60, 0), QColor(213, 213, 213)) << c.page;
        EXPECT_EQ(PixelAt(image, 0, 15), QColor(213, 213, 213)) << c.page;
        for (int x : c.separators) {
            if (x >= 300) continue;
            EXPECT_EQ(PixelAt(image, x, 15), QColor(222, 222, 222)) << c.page << " x " << x;
        }
        for (int x : c.none) {
            if (x >= 299) continue;
            EXPECT_NE(PixelAt(image, x, 15), QColor(222, 222, 222)) << c.page << " x " << x;
        }
        // Black text starts 2 pixels into its column.
        bool dark = false;
        for (int x = 100; x < 130 && !dark; ++x)
            for (int y = 5; y < 27; ++y) dark = dark || PixelAt(image, x, y).value() < 100;
        EXPECT_TRUE(dark) << c.page;
    }
    HeaderFixture f(1);
    EXPECT_EQ(f.header.ItemText(1), " Size");
    f.header.SetItemText(1, " Recovery Mode");
    EXPECT_EQ(f.header.ItemText(1), " Recovery Mode");
    SaveScreenshot(f.header, "list_header_device_list");
}

TEST(CListHeader, CombinesItemStates) {
    EXPECT_EQ(CListHeader::CombineCheckStates(false, false, false), 0);
    EXPECT_EQ(CListHeader::CombineCheckStates(false, true, false), 0);
    EXPECT_EQ(CListHeader::CombineCheckStates(true, false, false), 2);
    EXPECT_EQ(CListHeader::CombineCheckStates(true, true, false), 1);
    EXPECT_EQ(CListHeader::CombineCheckStates(false, true, true), 1);  // one partly checked folder
}

TEST(CListHeader, FoundFilesBoxShowsTheShownItemsAndTogglesOnClick) {
    HeaderFixture f(3);
    f.header.InitCheckImages();
    ASSERT_TRUE(f.header.HasCheckImages());
    bool hasItems = true;
    uint8_t shown = 1;
    f.header.SetCheckStateSource([&](uint8_t& state) {
        if (hasItems) state = shown;
        return hasItems;
    });
    QSignalSpy toggled(&f.header, &CListHeader::checkBoxClicked);
    QSignalSpy sorted(&f.header, &CListHeader::sortRequested);
    QSignalSpy refreshed(&f.header, &CListHeader::filePageClicked);
    const QImage partly = f.Paint();
    EXPECT_EQ(f.header.GetCheckState(), 1);
    EXPECT_EQ(f.header.CheckBoxRect(), QRect(0, 2, 16, 30));
    // The partly-checked square sits in the box.
    EXPECT_EQ(PixelAt(partly, 8, 9), QColor(0x2F, 0x6F, 0xC0));

    // A partly checked box, clicked, unchecks; an unchecked one checks.
    QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(8, 10));
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toInt(), 0);
    shown = 0;
    f.Paint();
    QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(toggled.at(1).at(0).toInt(), 2);
    EXPECT_TRUE(sorted.isEmpty());
    EXPECT_EQ(refreshed.count(), 2);

    // Just right of the box, still in item 0: only the tree refresh.
    QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(16, 10));
    EXPECT_EQ(toggled.count(), 2);
    EXPECT_TRUE(sorted.isEmpty());
    EXPECT_EQ(refreshed.count(), 3);
    // Item 1 sorts by key 0, item 2 by key 1.
    QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(150, 10));
    QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(250, 10));
    ASSERT_EQ(sorted.count(), 2);
    EXPECT_EQ(sorted.at(0).at(0).toInt(), 0);
    EXPECT_EQ(sorted.at(1).at(0).toInt(), 1);

    // An empty pane: no box drawn, the stored state kept; the old place still toggles.
    hasItems = false;
    f.header.SetCheckState(2);
    const QImage empty = f.Paint();
    EXPECT_EQ(f.header.GetCheckState(), 2);
    EXPECT_NE(PixelAt(empty, 8, 9), QColor(0x2F, 0x6F, 0xC0));
    EXPECT_GT(PixelAt(empty, 4, 4).value(), 230);
    QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(toggled.count(), 3);
    EXPECT_EQ(f.header.GetCheckState(), 0);
}

TEST(CListHeader, OnOtherPagesClicksOnlyReachTheDefaultHandling) {
    for (int page : {1, 2}) {
        HeaderFixture f(page);
        f.header.InitCheckImages();
        f.header.SetCheckStateSource([](uint8_t& state) { state = 2; return true; });
        QSignalSpy toggled(&f.header, &CListHeader::checkBoxClicked);
        QSignalSpy sorted(&f.header, &CListHeader::sortRequested);
        QSignalSpy clicked(&f.header, &QHeaderView::sectionClicked);
        const QImage image = f.Paint();
        EXPECT_EQ(f.header.CheckBoxRect(), QRect());
        EXPECT_NE(PixelAt(image, 8, 9), QColor(0x1F, 0x4F, 0x9A));
        QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(8, 10));
        QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(150, 10));
        EXPECT_TRUE(toggled.isEmpty());
        EXPECT_TRUE(sorted.isEmpty());
        EXPECT_EQ(clicked.count(), 2);  // the header's own handling still runs
    }
}

// The box is clicked from the state of the items as they are now, whatever was stored or
// painted before: a tick made since the last paint counts.
TEST(CListHeader, AClickTogglesFromTheStateOfTheItemsShownNow) {
    struct Case { uint8_t stored, items, after; };
    const Case cases[] = {{2, 0, 2}, {0, 1, 0}, {0, 2, 0}, {1, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.stored) << " stored, items " << int(c.items));
        HeaderFixture f(3);
        f.header.InitCheckImages();
        uint8_t items = c.stored;
        f.header.SetCheckStateSource([&](uint8_t& state) {
            state = items;
            return true;
        });
        f.Paint();  // places the box
        f.header.SetCheckState(c.stored);
        items = c.items;  // ticked elsewhere, not painted yet
        EXPECT_EQ(f.header.GetCheckState(), c.items);
        QSignalSpy toggled(&f.header, &CListHeader::checkBoxClicked);
        QTest::mouseClick(f.header.viewport(), Qt::LeftButton, {}, QPoint(8, 10));
        ASSERT_EQ(toggled.count(), 1);
        EXPECT_EQ(toggled.at(0).at(0).toInt(), c.after);
    }
}

// What the screen shows of `widget` once the window's pending paints are done: the window's
// own pixels, where grab() would paint the widget afresh.
QImage OnScreen(QWidget& widget) {
    QApplication::processEvents();
    const QPoint at = widget.mapTo(widget.window(), QPoint(0, 0));
    return widget.screen()
        ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The same, once the whole widget was painted again.
QImage PaintedAfresh(QWidget& widget) {
    widget.update();
    return OnScreen(widget);
}

// A header of the same columns, texts, page and box as `shown`, wide enough for all of them
// at offset 0, on screen at the top left.
std::unique_ptr<CListHeader> UnscrolledCopy(CListHeader& shown) {
    auto copy = std::make_unique<CListHeader>();
    QStringList texts;
    QList<int> widths;
    for (int i = 0; i < shown.count(); ++i) {
        texts << shown.ItemText(i);
        widths << shown.sectionSize(i);
    }
    copy->SetColumns(texts, widths);
    copy->SetPageKind(shown.PageKind());
    if (shown.HasCheckImages()) copy->InitCheckImages();
    const uint8_t state = shown.GetCheckState();
    copy->SetCheckStateSource([state](uint8_t& s) {
        s = state;
        return true;
    });
    copy->setGeometry(0, 0, shown.length() + 2, shown.height());
    copy->show();
    return copy;
}

// The three lists with a header, each narrower than its columns so that it scrolls sideways:
// scrolled by d, the header shows what a header wide enough for all its columns shows from
// x = d, its frame aside (the box of the file list moves with its column, as the rows' boxes
// do); and what a fresh paint of it shows, scrolled and scrolled back (its frame at its
// edges, no stray lines, every title whole).
TEST(CListHeader, AHeaderScrolledSidewaysAndBackShowsWhatAFreshPaintShows) {
    struct Shown {
        std::shared_ptr<QWidget> window;
        CListHeader* header;
        QScrollBar* bar;
    };
    struct Case {
        const char* name;  // of the screenshot too
        std::function<Shown()> make;
    };
    CRootNode* root = panetest::MakeResultRoot();
    CNode* folder = panetest::AddFatFolder(root, "DCIM");
    for (int i = 0; i < 30; ++i) panetest::AddFatFile(folder, "IMG_" + std::to_string(1000 + i) + ".JPG", 4096);
    const Case cases[] = {
        {"device_list",
         [] {
             auto list = std::make_shared<CPartitionListCtrl>();
             DeviceListItemInfo item;
             item.kind = 3;
             item.name = "(NTFS)PHOTOS (/dev/sdb1)";
             item.column2 = "59.48 GB";
             item.details = "Generic STORAGE DEVICE (/dev/sdb)";
             list->AddDevice(item);
             list->resize(400, 300);
             return Shown{list, list->Header(), list->View()->horizontalScrollBar()};
         }},
        {"found_partition_list",
         [] {
             auto list = std::make_shared<CDiskListCtrl>();
             list->resize(400, 200);
             return Shown{list, list->List()->Header(), list->List()->horizontalScrollBar()};
         }},
        {"file_list",
         [&] {
             auto pane = std::make_shared<CFileNodeList>();
             pane->resize(400, 300);
             pane->ShowFolderOf(root, folder, 1);
             return Shown{pane, pane->ListView()->Header(), pane->ListView()->horizontalScrollBar()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = c.make();
        shown.window->move(0, 100);
        shown.window->show();
        QApplication::processEvents();
        QWidget& header = *shown.header->viewport();
        ASSERT_GT(shown.bar->maximum(), 40);
        const bool box = std::string(c.name) == "file_list";
        const std::unique_ptr<CListHeader> copy = UnscrolledCopy(*shown.header);
        const QImage whole = OnScreen(*copy->viewport());
        ASSERT_EQ(whole.width(), shown.header->length() + 2);
        for (int position : {8, 37, shown.bar->maximum(), 0}) {
            SCOPED_TRACE(position);
            shown.bar->setValue(position);
            ASSERT_EQ(shown.header->offset(), position);
            const QImage scrolled = OnScreen(header);
            ASSERT_FALSE(scrolled.isNull());
            EXPECT_EQ(scrolled, PaintedAfresh(header));
            int differing = 0;
            for (int y = 1; y < scrolled.height() - 1; ++y)
                for (int x = 1; x < scrolled.width() - 1; ++x)
                    differing += scrolled.pixel(x, y) != whole.pixel(x + position, y);
            EXPECT_EQ(differing, 0);
            if (box) {
                EXPECT_EQ(shown.header->CheckBoxRect(), QRect(-position, 2, 16, shown.header->height()));
            }
            if (position == 8) SaveScreenshot(*shown.window, std::string("list_header_scrolled_by_8_") + c.name);
        }
        SaveScreenshot(*shown.window, std::string("list_header_scrolled_back_") + c.name);
        if (auto* pane = dynamic_cast<CFileNodeList*>(shown.window.get())) pane->ReleaseTree();
    }
    DeleteRootNode(root);
}

}  // namespace
