/*
 * Tests build a Tree of NTFS records over run lists from Runs, tick them with TickAll and recover
 * into a ScratchFolder. They then compare results with FilesBelow, ReadFile and the calls a
 * RecordingCallback logged. The callback's answers double as the cancel signal, and ScratchFolder
 * cleans up even after a test has taken away permissions.
 */
#pragma once
// Shared pieces of the recovery tests: a recording progress callback, a scratch folder and
// found-file trees built over an in-memory disk.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/model/IDataRunList.h"
#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/recover/IFileRecoverCallback.h"

namespace recover_test {

using Bytes = std::vector<uint8_t>;

// Every file below `root`, as paths relative to it; folders end with '/'.
inline std::set<std::string> FilesBelow(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::set<std::string> files;
    // Directory links are listed but not entered, since the iterator does not follow them; an
    // error while walking throws.
    for (const auto& e : fs::recursive_directory_iterator(root))
        files.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    return files;
}

// Logs every call as text; answers -1 from the call numbered `cancelAt` (from 0) on.
class RecordingCallback : public IFileRecoverCallback {
public:
    // Every override logs and returns Log's answer, so a cancel can arrive through any callback
    // method.
    int Begin(int files, uint64_t bytes) override { return Log("Begin " + std::to_string(files) + " " + std::to_string(bytes)); }
    int FilesDone(int files) override { return Log("FilesDone " + std::to_string(files)); }
    int BytesDone(uint64_t bytes) override { return Log("BytesDone " + std::to_string(bytes)); }
    int SubtractBytes(int bytes) override { return Log("SubtractBytes " + std::to_string(bytes)); }
    // A null name is logged as an empty one.
    int SetCurrentFile(const char* name) override { return Log(std::string("SetCurrentFile ") + (name ? name : "")); }
    int Poll() override { return Log("Poll"); }
    int UnreadableSectors(uint64_t sectors) override { return Log("UnreadableSectors " + std::to_string(sectors)); }

    std::vector<std::string> calls;
    int cancelAt = -1;

private:
    int Log(const std::string& call) {
        calls.push_back(call);
        // The call is logged before the answer is decided; with the default of -1 the answer is
        // always 0.
        return cancelAt >= 0 && static_cast<int>(calls.size()) > cancelAt ? -1 : 0;
    }
};

class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp rewrites the trailing X's in place, so the template must be a writable array.
        char name[] = "/tmp/opr-recover-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code forms keep the destructor from throwing; adding owner permissions first
        // lets remove_all enter folders a test made unreadable.
        for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // Returns a string so results compare directly with `output` and pass to string-taking calls.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector, because the failed stream gives no
    // bytes.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A run list of clusters; start -1 is a sparse run.
inline std::unique_ptr<IDataRunList> Runs(const std::vector<std::pair<int64_t, uint64_t>>& extents) {
    auto list = std::make_unique<CNoneResidentNTFSDataRunList>();
    // Each pair becomes one extent of start cluster and length, in the given order.
    for (const auto& [start, length] : extents) list->AddExtent(start, length);
    return list;
}

// A tree of one root at (volume start, sectors per cluster) holding NTFS files.
class Tree {
public:
    Tree(uint64_t volumeStart = 0, int sectorsPerCluster = 1) : root_(AllocateRootNode()) {
        // The root is marked with the same attribute tests give folders, 0x10.
        root_->SetPosition(volumeStart, sectorsPerCluster);
        auto* record = CreateNTFSFileProperties();
        CNTFSFileProperties::Description d;
        d.name = "root";
        d.attributes = 0x10;
        record->Fill(d);
        root_->SetRecord(std::unique_ptr<iFileInformation>(record));
    }
    CRootNode* Root() { return root_.get(); }

    // A file or folder below `parent` (the root when null).
    CNode* Add(CNode* parent, const std::string& name, uint64_t size, uint16_t attributes,
               const IDataRunList* runs = nullptr, uint64_t time = 0, uint64_t recordReference = 0) {
        CNode* node = CreateNode();
        (parent ? parent : root_.get())->AddChild(node);
        auto* record = CreateNTFSFileProperties();
        CNTFSFileProperties::Description d;
        d.name = name.c_str();
        d.size = size;
        d.attributes = attributes;
        d.time = time;
        d.recordReference = recordReference;
        // Only a raw pointer is stored, so tests keep the owning unique_ptr alive for as long as
        // the tree is used.
        d.runs = runs;
        record->Fill(d);
        node->SetRecord(std::unique_ptr<iFileInformation>(record));
        return node;
    }

    // Ticks every record of the tree.
    void TickAll() {
        // Depth-first walk with an explicit stack, reaching the root and every descendant once;
        // nodes with no record are skipped.
        std::vector<CNode*> stack{root_.get()};
        while (!stack.empty()) {
            CNode* n = stack.back();
            stack.pop_back();
            if (n->GetRecord()) n->GetRecord()->SetCheckState(iFileInformation::kChecked);
            for (CNode* c = n->GetFirstChild(); c; c = c->GetNextSibling()) stack.push_back(c);
        }
    }

private:
    std::unique_ptr<CRootNode> root_;
};

}  // namespace recover_test
