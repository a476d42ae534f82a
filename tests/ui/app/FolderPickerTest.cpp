// The folder picker's detailed view: the "Date Modified" column is as wide as the longest
// date it lists, so no date is cut.
#include <gtest/gtest.h>
#include <utime.h>

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "ui/TextFit.h"
#include "ui/UiTestSupport.h"
#include "ui/app/FolderPicker.h"

namespace {

TEST(FolderPicker, TheDateColumnIsAsWideAsItsLongestDate) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Folders changed late on days of long months and dates.
    const std::vector<std::pair<std::string, int64_t>> folders = {
        {"holidays", 1790639999},  // 2026-09-28 23:59:59 UTC
        {"camera card", 1798761599},  // 2026-12-31 23:59:59 UTC
        {"scans", 1000000000}};
    for (const auto& [name, when] : folders) {
        const QString path = folder.path() + QLatin1Char('/') + QString::fromStdString(name);
        ASSERT_TRUE(QDir().mkdir(path));
        utimbuf times{time_t(when), time_t(when)};
        ASSERT_EQ(::utime(path.toLocal8Bit().constData(), &times), 0);
    }
    std::unique_ptr<QFileDialog> dialog = ui::MakeFolderPicker("Select a folder");
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(folder.path());
    dialog->resize(600, 400);
    dialog->show();
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(folder.path());
    // Until the rows and their dates are listed and the column has followed them.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const auto fits = [&](int row) {
        const QString date = model->index(row, 3, root).data().toString();
        return !date.isEmpty() &&
               view->header()->sectionSize(3) >= view->fontMetrics().horizontalAdvance(date) + 2 * margin;
    };
    const auto fitted = [&] {
        if (model->rowCount(root) != int(folders.size())) return false;
        for (int row = 0; row < model->rowCount(root); ++row)
            if (!fits(row)) return false;
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(fitted, 5000));
    // The dialog has grown to show the whole column without scrolling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->header()->length() <= view->viewport()->width(); }, 3000))
        << view->header()->length() << " in " << view->viewport()->width();
    for (int row = 0; row < model->rowCount(root); ++row)
        EXPECT_TRUE(fits(row)) << model->index(row, 3, root).data().toString().toStdString() << " in "
                               << view->header()->sectionSize(3);
    EXPECT_EQ(JoinProblems(TextFitProblems(*dialog)), "");
    SaveScreenshot(*dialog, "folder_picker");
}

}  // namespace
