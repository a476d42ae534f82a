#pragma once
#include <QFont>
#include <QImage>
#include <QString>

// The program's bitmaps, fonts and settings.
namespace ui {

// The bitmap of a numeric resource id, or a null image when there is none.
QImage LoadBitmapResource(int id);

// Where the program's own file `relative` (as "res/1.png") is read: in the current folder,
// else beside the program, else the copy compiled into the program (":/res/1.png").
QString ProgramFilePath(const QString& relative);

// A font of `face` with a Windows font height in pixels (the whole character cell, ascent
// plus descent) and a weight on the 100..900 scale. The Windows faces the windows ask for map
// to the Liberation fonts of the same metrics. Every font of the window is made here.
QFont MakeFont(const QString& face, int pixelHeight, int weight, bool antialias = true);

// The font of the dialogs and of every text without a font of its own (MS Shell Dlg 8).
QFont DialogFont();

// The em size in pixels at which the face of `font` has a character cell `cellHeight`
// pixels high, from the face's own metrics.
int EmSizeForCellHeight(const QFont& font, int cellHeight);

// Settings of this installation (empty when not set): the update server ("http://host:port"),
// the download page and the support page.
QString UpdateServerSetting();
QString DownloadPageSetting();
QString SupportPageSetting();

}  // namespace ui
