#include "ui/app/FolderPicker.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace ui {
namespace {

// The column of the file system model that holds the modification dates.
constexpr int kDateColumn = 3;
constexpr int kSettleMs = 30;

void FitDateColumn(QFileDialog* dialog, QTreeView* view) {
    if (view->header()->count() <= kDateColumn) return;
    view->resizeColumnToContents(kDateColumn);
    // The dialog grows, as far as the screen allows, so that the dates show without scrolling.
    const int hidden = view->header()->length() - view->viewport()->width();
    if (hidden <= 0) return;
    int width = dialog->width() + hidden;
    if (const QScreen* screen = dialog->screen()) width = std::min(width, screen->availableGeometry().width());
    if (width > dialog->width()) dialog->resize(width, dialog->height());
}

}  // namespace

std::unique_ptr<QFileDialog> MakeFolderPicker(const std::string& title) {
    auto dialog = std::make_unique<QFileDialog>(QApplication::activeWindow(), QString::fromStdString(title));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // The dialog drawn by the platform has no such view: then there is nothing to fit.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (view != nullptr && model != nullptr) {
        // Rows and their dates come in bits from the model's own thread: the column is fitted
        // once they have stopped coming for a moment.
        auto* settle = new QTimer(view);
        settle->setSingleShot(true);
        settle->setInterval(kSettleMs);
        QObject::connect(settle, &QTimer::timeout, view, [dialog = dialog.get(), view] { FitDateColumn(dialog, view); });
        auto later = [settle] { settle->start(); };
        QObject::connect(model, &QFileSystemModel::directoryLoaded, settle, later);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, settle, later);
        QObject::connect(model, &QAbstractItemModel::dataChanged, settle, later);
    }
    return dialog;
}

}  // namespace ui
