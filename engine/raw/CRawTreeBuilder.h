#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/CNode.h"
#include "engine/model/CRootNode.h"
#include "engine/raw/IIterator.h"

class iSearch;
struct CRawFileInfo;

// Turns the scan's carving hits into a tree the user can browse like a file system:
//
//   All RAW Files
//     JPG (JPG picture)          one folder per type, named by the type's caption
//       601-742                  groups of 300 once a type has more than 300 files
//         File742.JPG ...        files numbered per type
//       301-600
//       1-300
//
// Every list shows its newest entry first. Used for one build; the tree it returns belongs
// to the caller.
class CRawTreeBuilder {
public:
    static constexpr uint32_t kGroupSize = 300;

    CRawTreeBuilder();
    ~CRawTreeBuilder();
    CRawTreeBuilder(const CRawTreeBuilder&) = delete;
    CRawTreeBuilder& operator=(const CRawTreeBuilder&) = delete;

    // Builds the tree from every hit of a known type and non-zero size, reporting progress
    // to the panel when there is one.
    CRootNode* BuildRawTree(IIterator<CRawFileInfo*>& hits, iSearch* panel);

private:
    void MakeRoot();
    static uint64_t CountHits(IIterator<CRawFileInfo*>& hits);
    void AddRawFile(const CRawFileInfo& hit);
    // Makes the type's folder when it has none yet, counts the file and names it.
    std::unique_ptr<CNode> CreateRawFileNode(const CRawFileInfo& hit);
    // The type's 300th file has arrived: its folder becomes the group 1-300 inside a new
    // folder of the type.
    void SplitFirstGroup(uint32_t typeId);
    static std::unique_ptr<CNode> CreateFolderNode(const char* name);
    // Names each type's last group after the files it really holds.
    void FinishGroups();
    static void ReportProgress(iSearch* panel);

    std::unique_ptr<CRootNode> m_pRoot;  // handed to the caller at the end of the build
    std::vector<uint32_t> m_FileCounts;  // by type id
    std::vector<CNode*> m_TypeFolders;   // by type id; null until the type's first file
};
