#pragma once
#include <QString>
#include <memory>
#include <string>

class QMessageBox;

// The message boxes of the program: a box at least as wide as its caption needs in a title
// bar, and paths in its text kept whole, each on a line of its own.
namespace ui {

// The box for a text, a caption and the buttons and icon of `flags` (kMb... of UiHooks.h).
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption, int flags);

// The width a title bar needs to show the caption whole: the caption in a bold title font
// and the window manager's icon and buttons.
int CaptionRoom(const QString& caption);

// The text as rich text when it holds a path (a quoted text with a "/", or a line of its
// own with a "/"): each path on a line of its own that never breaks, the rest as written.
// Without a path, the text unchanged.
QString MessageBoxText(const QString& text);

// Whether MessageBoxText made rich text of the text.
bool HoldsPath(const QString& text);

}  // namespace ui
