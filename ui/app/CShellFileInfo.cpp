/*
 * Gives file names their icons and type names by matching only the extension against the MIME
 * database. Each MIME type is added once to a shared icon list, and all folders share one entry.
 * Icons come from the desktop theme, falling back to the application style's standard icons.
 */
#include "ui/app/CShellFileInfo.h"

#include <QApplication>
#include <QStyle>

namespace {
QIcon StandardIcon(QStyle::StandardPixmap which) {
    // With no application style there is nothing to fall back on, so an empty icon is returned.
    return QApplication::style() ? QApplication::style()->standardIcon(which) : QIcon();
}
}  // namespace

// The first icon given for a key is kept. Later calls with the same key return the stored index
// and ignore their icon. Indices stay valid because the list is only ever appended to.
int CShellFileInfo::IndexOf(const std::string& key, const QIcon& icon) {
    const auto found = m_indexByKey.find(key);
    if (found != m_indexByKey.end()) return found->second;
    m_icons.push_back(icon);
    const int index = int(m_icons.size()) - 1;
    m_indexByKey.emplace(key, index);
    return index;
}

int CShellFileInfo::GetShellIconIndex(const std::string& name, bool folder) {
    if (folder) return IndexOf("inode/directory", QIcon::fromTheme("folder", StandardIcon(QStyle::SP_DirIcon)));
    // Only the name counts: the file need not exist.
    const QMimeType type = m_mime.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    // The lookup tries the type's own icon name first, then its generic icon name, then the
    // style's plain file icon.
    const QIcon generic = QIcon::fromTheme(type.genericIconName(), StandardIcon(QStyle::SP_FileIcon));
    return IndexOf(type.name().toStdString(), QIcon::fromTheme(type.iconName(), generic));
}

std::string CShellFileInfo::GetShellTypeName(const std::string& name) {
    const QMimeType type = m_mime.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    return type.comment().toStdString();
}
