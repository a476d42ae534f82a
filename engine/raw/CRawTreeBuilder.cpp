/*
 * Builds the tree of carved files that a scan's hit list yields. BuildRawTree walks the hits and
 * gives each one a numbered file node under a folder for its type, which it makes on that type's
 * first hit. Once a type has more than kGroupSize files, its files are split into numbered group
 * folders below the type folder. FinishGroups then renames each type's last group to the count it
 * really holds. The root is returned to the caller, which takes ownership.
 */
#include "engine/raw/CRawTreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "disk/CDataBase.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/raw/RawFileTypeRegistry.h"
#include "engine/search/iSearch.h"

namespace {

constexpr const char* kRootName = "All RAW Files";
// The carved-files partition's file-system kind.
constexpr int32_t kRawFileSystem = 8;
// A folder's record carries one extent that starts nowhere and holds nothing.
constexpr uint64_t kNoSector = ~uint64_t(0);

// Every node this builder makes carries a CRawFileInformation record, so this cast only holds for
// nodes of this tree.
CRawFileInformation* RawRecordOf(CNode* node) { return static_cast<CRawFileInformation*>(node->GetRecord()); }

std::unique_ptr<CRawFileInformation> MakeFolderRecord(const char* name) {
    auto record = std::make_unique<CRawFileInformation>();
    record->AssignName(name);
    CRawFileInfo nowhere;
    nowhere.m_nFirstSector = kNoSector;
    nowhere.m_nSize = 0;
    record->SetFoundFile(nowhere);
    record->SetAttributes(iFileInformation::kAttrFolder);
    record->SetStatusFlags(iFileInformation::kStatusGroupingFolder);
    return record;
}

// Two 32-bit values need at most 21 characters, so the 32-byte buffer never truncates the name.
std::string GroupName(uint32_t first, uint32_t last) {
    char text[32];
    std::snprintf(text, sizeof text, "%u-%u", first, last);
    return text;
}

// An empty caption falls back to the type's name from the name table.
const char* TypeCaption(uint32_t typeId) {
    const char* caption = RawTypeCaptionTable[typeId];
    return caption[0] != '\0' ? caption : RawTypeNameTable[typeId];
}

}  // namespace

CRawTreeBuilder::CRawTreeBuilder() : m_FileCounts(kRawTypeCount, 0), m_TypeFolders(kRawTypeCount, nullptr) {}

CRawTreeBuilder::~CRawTreeBuilder() = default;

CRootNode* CRawTreeBuilder::BuildRawTree(IIterator<CRawFileInfo*>& hits, iSearch* panel) {
    const std::vector<uint32_t>& typeIds = GetRawTypeIdList();
    MakeRoot();

    CDataBase* db = CDataBase::GetInstance();
    // Counting walks the hits once more before listing them, so that each listed item moves the
    // progress by the same share of m_fProgressBase.
    const uint64_t total = panel != nullptr ? CountHits(hits) : 0;
    db->m_nItemsListed = 0;
    // Without hits to list (or a panel to show them) nothing reads the step per item.
    db->m_fProgressPerItem = total != 0 ? db->m_fProgressBase.load() / float(total) : 0.0f;

    for (hits.First(); !hits.IsEnd(); hits.Next()) {
        if (panel != nullptr) ReportProgress(panel);
        const CRawFileInfo* hit = hits.Current();
        if (hit == nullptr || hit->m_nSize == 0) continue;
        // binary_search requires the id list from GetRawTypeIdList to be sorted. Hits of unlisted
        // types and hits of unknown size get no node and are not counted.
        if (!std::binary_search(typeIds.begin(), typeIds.end(), hit->m_nTypeId)) continue;
        AddRawFile(*hit);
    }

    FinishGroups();
    if (panel != nullptr) panel->NotifyTreeBuild();
    // m_TypeFolders keeps non-owning pointers into the released tree.
    return m_pRoot.release();
}

void CRawTreeBuilder::MakeRoot() {
    m_pRoot = std::make_unique<CRootNode>();
    m_pRoot->SetRecord(MakeFolderRecord(kRootName));
    m_pRoot->SetPosition(0, 1);
    m_pRoot->SetFileSystemType(kRawFileSystem);
}

uint64_t CRawTreeBuilder::CountHits(IIterator<CRawFileInfo*>& hits) {
    uint64_t count = 0;
    for (hits.First(); !hits.IsEnd(); hits.Next()) ++count;
    return count;
}

void CRawTreeBuilder::ReportProgress(iSearch* panel) {
    CDataBase* db = CDataBase::GetInstance();
    panel->PumpMessages();
    const uint64_t listed = ++db->m_nItemsListed;
    // Progress is the scan's block position plus the listed items times the step per item.
    const float position = float(listed) * db->m_fProgressPerItem.load() + float(db->m_nScanBlocks.load());
    panel->UpdateProgress(uint64_t(position), 0);
}

void CRawTreeBuilder::AddRawFile(const CRawFileInfo& hit) {
    const uint32_t typeId = hit.m_nTypeId;
    std::unique_ptr<CNode> file = CreateRawFileNode(hit);
    // CreateRawFileNode has already counted this file, so count is its number within its type.
    const uint32_t count = m_FileCounts[typeId];
    CNode* typeFolder = m_TypeFolders[typeId];
    // A group is made when its first file arrives, so that no type ends with an empty group.
    if (count > kGroupSize && (count - 1) % kGroupSize == 0)
        typeFolder->AddChild(CreateFolderNode(GroupName(count, count + kGroupSize - 1).c_str()).release());
    // The file goes into the type folder's first child, which this code takes to be the group made
    // last.
    CNode* parent = count > kGroupSize ? typeFolder->GetFirstChild() : typeFolder;
    parent->AddChild(file.release());
    if (count == kGroupSize) SplitFirstGroup(typeId);
}

std::unique_ptr<CNode> CRawTreeBuilder::CreateRawFileNode(const CRawFileInfo& hit) {
    const uint32_t typeId = hit.m_nTypeId;
    if (m_TypeFolders[typeId] == nullptr) {
        m_TypeFolders[typeId] = CreateFolderNode(TypeCaption(typeId)).release();
        m_pRoot->AddChild(m_TypeFolders[typeId]);
    }
    const uint32_t number = ++m_FileCounts[typeId];
    char name[48];
    // Numbers are padded to at least three digits, so the seventh file is named File007 followed
    // by the type's name.
    std::snprintf(name, sizeof name, "File%03u.%s", number, RawTypeNameTable[typeId]);
    auto record = std::make_unique<CRawFileInformation>();
    record->AssignName(name);
    record->SetFoundFile(hit);
    record->SetAttributes(iFileInformation::kAttrArchive);
    auto node = std::make_unique<CNode>();
    node->SetRecord(std::move(record));
    return node;
}

// On the G-th file, the folder that holds files 1..G directly is renamed "1-G". It moves under a
// new folder that takes the type's caption and its place under the root.
void CRawTreeBuilder::SplitFirstGroup(uint32_t typeId) {
    std::unique_ptr<CNode> fresh = CreateFolderNode(TypeCaption(typeId));
    CNode* first = m_TypeFolders[typeId];
    RawRecordOf(first)->AssignName(GroupName(1, kGroupSize).c_str());
    m_pRoot->RemoveChild(first);
    m_TypeFolders[typeId] = fresh.get();
    m_pRoot->AddChild(fresh.release());
    m_TypeFolders[typeId]->AddChild(first);
}

std::unique_ptr<CNode> CRawTreeBuilder::CreateFolderNode(const char* name) {
    auto node = std::make_unique<CNode>();
    node->SetRecord(MakeFolderRecord(name));
    return node;
}

void CRawTreeBuilder::FinishGroups() {
    for (uint32_t typeId = 0; typeId < m_FileCounts.size(); ++typeId) {
        const uint32_t count = m_FileCounts[typeId];
        if (count <= kGroupSize) continue;
        // For example, with 2G+5 files, first is 2G+1, and the last group is renamed from
        // "2G+1-3G" to "2G+1-2G+5".
        const uint32_t first = (count - 1) / kGroupSize * kGroupSize + 1;
        RawRecordOf(m_TypeFolders[typeId]->GetFirstChild())->AssignName(GroupName(first, count).c_str());
    }
}
