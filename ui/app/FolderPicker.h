#pragma once
#include <QFileDialog>
#include <memory>
#include <string>

namespace ui {

// The dialog in which the user picks a folder (existing folders only). In the dialog's own
// detailed view the "Date Modified" column is as wide as the longest date it lists.
std::unique_ptr<QFileDialog> MakeFolderPicker(const std::string& title);

}  // namespace ui
