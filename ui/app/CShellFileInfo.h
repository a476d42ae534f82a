#pragma once
#include <QIcon>
#include <QMimeDatabase>
#include <map>
#include <string>
#include <vector>

#include "engine/model/CUseShGetFileInfo.h"

// The desktop's small file icons and type names, from the system's MIME database and icon
// theme: one list of icons shared by the file trees and lists, each kind of file once.
// User-interface thread only.
class CShellFileInfo : public CUseShGetFileInfo {
public:
    // The list of small icons (a std::vector<QIcon>), indexed by GetShellIconIndex.
    void* GetSystemImageList() override { return &m_icons; }
    int GetShellIconIndex(const std::string& name, bool folder) override;
    std::string GetShellTypeName(const std::string& name) override;

    const std::vector<QIcon>& Icons() const { return m_icons; }

private:
    int IndexOf(const std::string& key, const QIcon& icon);

    QMimeDatabase m_mime;
    std::vector<QIcon> m_icons;
    std::map<std::string, int> m_indexByKey;
};
