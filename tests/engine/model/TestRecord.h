/*
 * Defines a CFileInformationBase stub that holds only a name, an attribute word, a size, an
 * extension text and a category, and answers zero or success for everything else. Its constructor
 * and destructor keep a shared count of live records, which tree tests check to prove every record
 * was freed exactly once. The free helpers create a node, attach a new record to it, link it under
 * an optional parent, and read names back in child-list order.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/model/CFileInformationBase.h"
#include "engine/model/CNode.h"

// A minimal record for tree tests: a name, an attribute word and a size. Counts live
// instances so that tests can see every record freed.
class TestRecord : public CFileInformationBase {
public:
    TestRecord(std::string name, uint16_t attributes, uint64_t size = 0)
        : name_(std::move(name)), attributes_(attributes), size_(size) {
        ++live;
    }
    // Paired with the increment in the constructor, a double delete makes live negative and a leak
    // leaves it positive.
    ~TestRecord() override { --live; }

    uint16_t GetNameLength() override { return uint16_t(name_.size()); }
    const char* GetName() override { return name_.c_str(); }
    // An empty extension text gives nullptr, not an empty string.
    const char* GetExtension() override { return extension_.empty() ? nullptr : extension_.c_str(); }
    uint16_t GetCategoryCode() override { return category_; }
    uint64_t GetSize() override { return size_; }
    uint16_t GetAttributes() override { return attributes_; }
    void GetCreationTime(uint64_t* t) override { *t = 0; }
    void GetLastWriteTime(uint64_t* t) override { *t = 0; }
    void GetLastAccessTime(uint64_t* t) override { *t = 0; }
    uint16_t GetStatusFlags() override { return 0; }
    uint64_t GetRecordReference() override { return 0; }
    std::unique_ptr<IDataRunList> GetDataRuns() override { return nullptr; }
    uint32_t GetAvailableFields() override { return 0; }
    uint32_t GetMark() override { return 0; }
    // Reports success without storing anything, so GetMark keeps answering 0.
    uint32_t SetMark(uint32_t) override { return 1; }
    uint64_t GetVolumeStart() override { return 0; }
    uint8_t GetSectorsPerCluster() override { return 0; }
    void SetName(const char* name) override { name_ = name; }
    // Save and Load report success without touching the stream.
    int Save(IRSData&) override { return 1; }
    int GetKind() override { return kFat; }
    int Load(IRSData&) override { return 1; }

    // The extension text (a file's extension with its dot, or a view node's key); empty
    // gives no extension.
    void SetExtensionText(std::string extension) { extension_ = std::move(extension); }
    void SetCategory(uint16_t category) { category_ = category; }

    // An inline static member, so every test file shares this one counter.
    static inline int live = 0;

private:
    std::string extension_;
    uint16_t category_ = 1027;
    std::string name_;
    uint16_t attributes_;
    uint64_t size_;
};

// The node takes ownership of the new record. The node is linked only when a parent is given,
// otherwise the caller must free it with DeleteSubtree.
inline CNode* MakeNode(const std::string& name, uint16_t attributes, CNode* parent = nullptr) {
    CNode* node = CreateNode();
    node->SetRecord(std::make_unique<TestRecord>(name, attributes));
    if (parent != nullptr) parent->AddChild(node);
    return node;
}

inline CNode* MakeFolder(const std::string& name, CNode* parent = nullptr) {
    return MakeNode(name, iFileInformation::kAttrFolder, parent);
}

inline CNode* MakeFile(const std::string& name, CNode* parent = nullptr) {
    return MakeNode(name, iFileInformation::kAttrArchive, parent);
}

inline std::string NameOf(CNode* node) {
    return node->GetRecord() != nullptr ? node->GetRecord()->GetName() : std::string("<none>");
}

// The names of a node's children in child-list order.
inline std::string ChildNames(CNode* node) {
    std::string out;
    // Follows first-child then next-sibling links, so names come out in list order, newest child
    // first.
    for (CNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (!out.empty()) out += ",";
        out += NameOf(c);
    }
    return out;
}
