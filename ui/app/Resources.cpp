/*
 * Finds the program's bitmaps and files, builds its fonts and reads its settings. Bitmaps come
 * from the compiled-in resources. Other files are looked up in the current folder, then beside the
 * program, then in the resources. MakeFont maps a few face names to substitutes and turns a cell
 * height into an em pixel size through EmSizeForCellHeight, which caches one cell-per-em ratio per
 * font key.
 */
#include "ui/app/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QSettings>
#include <algorithm>
#include <cmath>

namespace ui {

// Converts to one of two 32-bit formats, keeping alpha only when the image has it. A missing
// bitmap is returned as the null image.
QImage LoadBitmapResource(int id) {
    QImage image(QStringLiteral(":/bmp/%1.png").arg(id));
    if (image.isNull()) return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// cleanPath normalises pieces such as "./" first. The ":/" fallback is returned without checking
// that the resource exists.
QString ProgramFilePath(const QString& relative) {
    const QString path = QDir::cleanPath(relative);
    for (const QString& folder : {QDir::currentPath(), QCoreApplication::applicationDirPath()}) {
        const QString there = QDir(folder).filePath(path);
        if (QFileInfo::exists(there)) return there;
    }
    return QStringLiteral(":/") + path;
}

// A weight of zero or less means 400, and a height of zero or less means 12. The sans-serif style
// hint is set for every face, including the mono and serif ones.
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
    font.setWeight(QFont::Weight(weight > 0 ? weight : 400));
    font.setPixelSize(EmSizeForCellHeight(font, pixelHeight > 0 ? pixelHeight : 12));
    return font;
}

QFont DialogFont() { return MakeFont(QStringLiteral("MS Shell Dlg"), 12, 400); }

// Example: a face whose cell measures 1150 px at an em of 1000 has a ratio of 1.15, so a 15 px
// cell needs an em of round(15 / 1.15) = 13. The result is at least 1, and a face reporting no
// ascent or descent uses a ratio of 1.
int EmSizeForCellHeight(const QFont& font, int cellHeight) {
    // The face's cell-to-em ratio, measured once per face at a size large enough that the
    // rounding of its metrics does not matter.
    static QHash<QString, double> cellPerEm;
    constexpr int kReferenceEm = 1000;
    QFont reference(font);
    reference.setPixelSize(kReferenceEm);
    // The key is taken at the reference size, so fonts that differ only in pixel size share one
    // cached ratio.
    const QString key = reference.key();
    auto found = cellPerEm.constFind(key);
    if (found == cellPerEm.constEnd()) {
        const QFontMetricsF metrics(reference);
        const double cell = metrics.ascent() + metrics.descent();
        found = cellPerEm.insert(key, cell > 0 ? cell / kReferenceEm : 1.0);
    }
    return std::max(1, static_cast<int>(std::lround(cellHeight / found.value())));
}

namespace {
// Each call opens the store under fixed organisation and application names. It returns the value
// as text, which is empty when the key is absent.
QString Setting(const char* key) {
    QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane Photo Recovery"));
    return settings.value(QLatin1String(key)).toString();
}
}  // namespace

QString UpdateServerSetting() { return Setting("update/server"); }
QString DownloadPageSetting() { return Setting("update/download-page"); }
QString SupportPageSetting() { return Setting("support/page"); }

}  // namespace ui
