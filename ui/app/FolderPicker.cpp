#include "ui/app/FolderPicker.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

namespace ui {
namespace {

// The column of the file system model that holds the modification dates.
constexpr int kDateColumn = 3;
constexpr int kSettleMs = 30;

void FitDateColumn(QTreeView* view) {
    if (view->header()->count() > kDateColumn) view->resizeColumnToContents(kDateColumn);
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
        QObject::connect(settle, &QTimer::timeout, view, [view] { FitDateColumn(view); });
        auto later = [settle] { settle->start(); };
        QObject::connect(model, &QFileSystemModel::directoryLoaded, settle, later);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, settle, later);
        QObject::connect(model, &QAbstractItemModel::dataChanged, settle, later);
    }
    return dialog;
}

}  // namespace ui
