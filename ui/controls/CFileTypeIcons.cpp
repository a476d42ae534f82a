/*
 * Finds pixmaps for files and folders in a fixed icon-theme folder, caching one per size and kind,
 * and draws a simple page or folder shape when the theme has no icon.
 */
#include "ui/controls/CFileTypeIcons.h"

#include <QFile>
#include <QMimeDatabase>
#include <QPainter>

namespace {
const char* const kThemeFolder = "/usr/share/icons/Adwaita";
}

QPixmap CFileTypeIcons::LoadThemeIcon(const QString& iconName, const QString& context, int size) {
    // Size 32, context "places" and name "folder", for example, give
    // "<theme>/32x32/places/folder.png".
    const QString path = QStringLiteral("%1/%2x%2/%3/%4.png").arg(QLatin1String(kThemeFolder)).arg(size).arg(context, iconName);
    if (!QFile::exists(path)) return QPixmap();
    QPixmap pixmap(path);
    // An icon whose width differs from the requested size is scaled to fit the square, keeping its
    // aspect ratio.
    if (!pixmap.isNull() && pixmap.width() != size) pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

QPixmap CFileTypeIcons::DrawnPage(int size, bool folder) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    if (folder) {
        painter.setPen(QColor(0x8C, 0x6D, 0x1F));
        painter.setBrush(QColor(0xF2, 0xC3, 0x4E));
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.22, s * 0.88, s * 0.66), s * 0.08, s * 0.08);
    } else {
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(s * 0.2, s * 0.08, s * 0.6, s * 0.84));
    }
    return pixmap;
}

QPixmap CFileTypeIcons::IconFor(const QString& fileName, bool folder, int size) {
    // One icon per size and kind: a folder, or a file of one extension.
    static QHash<QString, QPixmap> cache;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The kind is "/" for folders, the lower-cased last extension with its dot for files, or
    // empty: "Photo.JPG" at size 32 gives the key "32.jpg", and every file without a dot shares
    // the key "32".
    const QString kind = folder ? QStringLiteral("/") : dot >= 0 ? fileName.mid(dot).toLower() : QString();
    const QString key = QString::number(size) + kind;
    auto found = cache.constFind(key);
    if (found != cache.constEnd()) return *found;
    QPixmap pixmap;
    if (folder) {
        pixmap = LoadThemeIcon(QStringLiteral("folder"), QStringLiteral("places"), size);
    } else {
        static QMimeDatabase mimes;
        const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        // Tried in order until one loads: the type's own icon, its generic icon, then a plain text
        // icon.
        for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}) {
            if (pixmap.isNull()) pixmap = LoadThemeIcon(name, QStringLiteral("mimetypes"), size);
        }
    }
    // The drawn fallback is cached too, so a missing theme icon is not looked up again.
    if (pixmap.isNull()) pixmap = DrawnPage(size, folder);
    cache.insert(key, pixmap);
    return pixmap;
}
