#pragma once
#include <string>

// The desktop's file icons and type names, which the file panes and trees show beside found
// files. Only the user interface knows the desktop, so it implements this; the engine and its
// tests never need it. The file need not exist: only its name is used.
class CUseShGetFileInfo {
public:
    virtual ~CUseShGetFileInfo() = default;

    // The desktop's list of small file icons, as the user interface's own handle.
    virtual void* GetSystemImageList() = 0;
    // The index in that list of the icon for a file (or, with folder set, a folder) of this name.
    virtual int GetShellIconIndex(const std::string& name, bool folder) = 0;
    // The desktop's type name for a file of this name ("JPEG image").
    virtual std::string GetShellTypeName(const std::string& name) = 0;
};
