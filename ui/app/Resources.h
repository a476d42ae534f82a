#pragma once
#include <QFont>
#include <QImage>
#include <QString>

// The program's bitmaps, fonts and settings.
namespace ui {

// The bitmap of a numeric resource id, or a null image when there is none.
QImage LoadBitmapResource(int id);

// A font of `face` with its height in pixels and a weight on the 100..900 scale. The
// Windows faces the windows ask for map to the Liberation fonts of the same metrics.
QFont MakeFont(const QString& face, int pixelHeight, int weight, bool antialias = true);

// Settings of this installation (empty when not set): the update server ("http://host:port"),
// the download page and the support page.
QString UpdateServerSetting();
QString DownloadPageSetting();
QString SupportPageSetting();

}  // namespace ui
