#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string>

class QTemporaryDir;

// Names of the temporary copies that thumbnails and previews are made from. Every name lies
// in one private folder of this process (made with mode 0700 under the system's temporary
// folder) and is created there exclusively, never through a link, so no other user can
// plant or read a copy. Each name belongs to the caller that asked for it until the caller
// deletes it; whatever is left is removed, with the folder, when the program ends.
class CTempPathNameSignle {
public:
    // The process-wide instance, made on first use.
    static CTempPathNameSignle& GetInstance();

    ~CTempPathNameSignle();
    CTempPathNameSignle(const CTempPathNameSignle&) = delete;
    CTempPathNameSignle& operator=(const CTempPathNameSignle&) = delete;

    // A fresh "~@!" name in the private folder. The file is created empty (exclusively) so
    // that the name stays the caller's; writers replace it with the copy. "" when the
    // private folder or the file cannot be made.
    std::string MakeTempFileName();
    // A fresh name that ends in the found file's own name (for a preview that shows it), in
    // a new subfolder of its own. The name is reduced to one safe path element: no folder
    // part, no "." or "..", no control characters, at most 255 bytes. "" on failure.
    std::string MakeTempFileNameFor(const std::string& foundFileName);
    // Deletes a name handed out by this instance (and the subfolder made for it); names
    // outside the private folder are left alone. False when nothing was deleted.
    bool DeleteTempFile(const std::string& name);
    // Deletes the name handed out last, if it is still there.
    void DeleteTempFile();
    // The private folder ("" when it could not be made).
    std::string Folder() const;
    // The names handed out and not yet deleted.
    size_t CountLiveNames() const;

    // The safe file name used by MakeTempFileNameFor; never empty.
    static std::string SafeFileName(const std::string& foundFileName);

private:
    CTempPathNameSignle();
    bool EnsureFolder();  // under mutex_
    std::string NextNumberedName(const char* prefix);

    mutable std::mutex mutex_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::set<std::string> live_;
    std::string last_;
    unsigned long long counter_ = 0;
};
