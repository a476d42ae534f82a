#include "ui/app/Resources.h"

#include <QSettings>

namespace ui {

QImage LoadBitmapResource(int id) {
    QImage image(QStringLiteral(":/bmp/%1.png").arg(id));
    if (image.isNull()) return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QFont MakeFont(const QString& face, int pixelHeight, int weight, bool antialias) {
    QString family = face;
    if (face == "Arial" || face == "Helvetica" || face == "MS Shell Dlg" || face == "Tahoma")
        family = QStringLiteral("Liberation Sans");
    else if (face == "Courier New")
        family = QStringLiteral("Liberation Mono");
    else if (face == "Times New Roman")
        family = QStringLiteral("Liberation Serif");
    QFont font(family);
    font.setStyleHint(QFont::SansSerif, antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    font.setPixelSize(pixelHeight > 0 ? pixelHeight : 12);
    font.setWeight(QFont::Weight(weight > 0 ? weight : 400));
    return font;
}

namespace {
QString Setting(const char* key) {
    QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane Photo Recovery"));
    return settings.value(QLatin1String(key)).toString();
}
}  // namespace

QString UpdateServerSetting() { return Setting("update/server"); }
QString DownloadPageSetting() { return Setting("update/download-page"); }
QString SupportPageSetting() { return Setting("support/page"); }

}  // namespace ui
