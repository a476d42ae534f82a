#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/CRootNode.h"
#include "engine/model/CheckStates.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/NodeTree.h"
#include "engine/model/root_node_info.h"
#include "TestRecord.h"

// A result tree with the by-type and search views built over it the way the found-files
// page's file tree builds them: a category node per kind of file holding one group node per
// extension whatever its case, "Other Files" pages of 400, and a "Found Files" root with a
// page per 200 hits. The view nodes live beside the tree and are freed with it.
class ResultViews {
public:
    ResultViews() {
        root = AllocateRootNode();
        root->SetRecord(std::make_unique<root_node_info>("Result"));
    }
    ~ResultViews() {
        for (CNode* node : viewNodes_) delete node;  // a node leaves its children alone
        DeleteRootNode(root);
    }
    ResultViews(const ResultViews&) = delete;
    ResultViews& operator=(const ResultViews&) = delete;

    CNode* AddFolder(CNode* parent, const std::string& name) {
        CNode* node = MakeFolder(name, parent);
        folders.push_back(node);
        return node;
    }

    // A file named with an extension takes that extension text and its category.
    CNode* AddFile(CNode* parent, const std::string& name, uint64_t size) {
        CNode* node = CreateNode();
        auto record = std::make_unique<TestRecord>(name, iFileInformation::kAttrArchive, size);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            record->SetExtensionText(name.substr(dot));
            record->SetCategory(GetFileCategory(name.substr(dot)));
        }
        node->SetRecord(std::move(record));
        parent->AddChild(node);
        files.push_back(node);
        return node;
    }

    // Counts the files into the statistics, as the page does once the result is built.
    void CountFiles() {
        root->Statistics() = RootStatistics();
        root->CountSubtreeFiles(root);
    }

    void BuildTypeView() {
        allFiles = MakeViewNode("All files", std::string(kAllFilesKey), nullptr);
        uint32_t otherCount = 0;
        std::map<uint32_t, CNode*> otherPages;
        std::map<std::string, CNode*> groups;
        std::map<uint16_t, CNode*> categories;
        WalkPreOrder(root, [&](CNode* node) {
            if (!IsFileNode(node)) return true;
            iFileInformation* record = node->GetRecord();
            const uint16_t category = record->GetCategoryCode();
            if (category == kCategoryUnnamed) return true;
            if (category == kCategoryOther) {
                if (otherFiles == nullptr) otherFiles = MakeViewNode("Other Files", std::string(kOtherFilesKey), allFiles);
                ++otherCount;
                record->SetInTypeView(1);
                record->SetTypeViewIndex(otherCount);
                const uint32_t number = otherCount / 400 + 1;
                CNode*& page = otherPages[number];
                if (page == nullptr) {
                    const std::string name = "Folder" + std::to_string(number);
                    page = MakeViewNode(name, "FOLDER" + std::to_string(number), otherFiles);
                    typePages.push_back(page);
                }
                Link(node, page);
                return true;
            }
            record->SetInTypeView(0);
            const std::string key = ExtensionGroupKey(node);
            CNode*& group = groups[key];
            if (group == nullptr) {
                CNode*& parent = categories[category];
                if (parent == nullptr) parent = MakeViewNode("Category", CategoryKey(category), allFiles);
                group = MakeViewNode(key, key, parent);
                typeGroups.push_back(group);
            }
            Link(node, group);
            return true;
        });
        for (auto& entry : categories) typeCategories.push_back(entry.second);
        if (otherFiles != nullptr) typeCategories.push_back(otherFiles);
    }

    // Marks every file whose name holds the text as a hit, numbered in walk order, and makes
    // the "Found Files" root with its pages; answers the number of hits.
    uint32_t BuildSearchView(const std::string& text) {
        uint32_t hits = 0;
        WalkPreOrder(root, [&](CNode* node) {
            if (!IsFileNode(node)) return true;
            iFileInformation* record = node->GetRecord();
            record->SetInSearchResult(0);
            if (std::string(record->GetName()).find(text) != std::string::npos) {
                record->SetInSearchResult(1);
                record->SetSearchResultIndex(hits++);
                searchHits.push_back(node);
            }
            return true;
        });
        searchRoot = MakeViewNode(std::string(kSearchRootName), std::string(kSearchRootName), nullptr);
        for (uint32_t k = 1; k <= (hits + 199) / 200; ++k) {
            searchPages.push_back(MakeViewNode("Folder" + std::to_string(k), "FOLDER" + std::to_string(k), searchRoot));
        }
        root->ResetFolderChecks(root, searchRoot);
        return hits;
    }

    // The files that a type-view group or page lists.
    std::vector<CNode*> FilesOf(CNode* group) const {
        std::vector<CNode*> out;
        for (CNode* file : files) {
            if (file->GetGroupNode() == group) out.push_back(file);
        }
        return out;
    }

    // The hits of a search page (from 1).
    std::vector<CNode*> HitsOfPage(uint32_t page) const {
        std::vector<CNode*> out;
        for (CNode* hit : searchHits) {
            if (SearchPageOf(hit->GetRecord()->GetSearchResultIndex()) == page) out.push_back(hit);
        }
        return out;
    }

    CRootNode* root = nullptr;
    CNode* allFiles = nullptr;
    CNode* otherFiles = nullptr;
    CNode* searchRoot = nullptr;
    std::vector<CNode*> folders;
    std::vector<CNode*> files;
    std::vector<CNode*> typeCategories;
    std::vector<CNode*> typeGroups;
    std::vector<CNode*> typePages;
    std::vector<CNode*> searchPages;
    std::vector<CNode*> searchHits;

private:
    static std::string CategoryKey(uint16_t category) {
        switch (category) {
            case kCategoryPicture: return std::string(kPictureKey);
            case kCategoryArchive: return std::string(kArchiveKey);
            case kCategoryMultimedia: return std::string(kMultimediaKey);
            default: return std::string(kOfficeKey);
        }
    }

    static void Link(CNode* file, CNode* group) {
        file->SetGroupNode(group);
        group->GetRecord()->SetFileCount(group->GetRecord()->GetFileCount() + 1);
    }

    CNode* MakeViewNode(const std::string& name, const std::string& key, CNode* parent) {
        CNode* node = MakeFolder(name, parent);
        static_cast<TestRecord*>(node->GetRecord())->SetExtensionText(key);
        viewNodes_.push_back(node);
        return node;
    }

    std::vector<CNode*> viewNodes_;
};
