#pragma once
#include <QHash>
#include <QPixmap>
#include <QString>

// The desktop's icons for found files, by name: what a file manager shows beside a file of
// that type (a picture, a film, a document...) and beside a folder. The icons come from
// the Adwaita theme of the desktop (adwaita-icon-theme); a type the theme lacks gets its
// generic icon, and a missing theme a plain drawn page. UI thread only.
class CFileTypeIcons {
public:
    // Sizes: 16 for the report list, 32 for the thumbnail view.
    static QPixmap IconFor(const QString& fileName, bool folder, int size);

private:
    static QPixmap LoadThemeIcon(const QString& iconName, const QString& context, int size);
    static QPixmap DrawnPage(int size, bool folder);
};
