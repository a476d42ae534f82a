#include "engine/state/NodeTreeSection.h"

#include <deque>
#include <vector>

#include "engine/exfat/CExFATFileAttribute.h"
#include "engine/fat/CFATFileAttribute.h"
#include "engine/model/CRawFileInformation.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/model/CRootNode.h"
#include "engine/model/iCallback.h"
#include "engine/ntfs/CNTFSFileProperties.h"
#include "engine/state/MemoryStream.h"
#include "engine/state/SectionNumbers.h"

namespace {

constexpr uint32_t kPlainNodeMarker = 0;
constexpr uint32_t kRootNodeMarker = 1;
constexpr uint32_t kEndOfChildren = 0xFFFFFFFF;

bool IsFolder(iFileInformation* record) { return (record->GetAttributes() & iFileInformation::kAttrFolder) != 0; }

// The record kinds a load rebuilds, each with the factory of its empty record. The writer
// skips every other kind, so what it writes and what the reader makes never differ.
struct RestorableKind {
    int kind;
    iFileInformation* (*create)();
};
constexpr RestorableKind kRestorableKinds[] = {
    {iFileInformation::kNtfs, [] { return static_cast<iFileInformation*>(CreateNTFSFileProperties()); }},
    {iFileInformation::kFat, [] { return static_cast<iFileInformation*>(CreateFATFileAttribute()); }},
    {iFileInformation::kRaw, [] { return static_cast<iFileInformation*>(CreateRawFileInformation()); }},
    {iFileInformation::kExFat, [] { return static_cast<iFileInformation*>(CreateExFATFileAttribute()); }},
};

const RestorableKind* FindRestorableKind(uint32_t kind) {
    for (const RestorableKind& k : kRestorableKinds)
        if (uint32_t(k.kind) == kind) return &k;
    return nullptr;
}

bool IsRestorable(iFileInformation* record) {
    return record != nullptr && FindRestorableKind(uint32_t(record->GetKind())) != nullptr;
}

std::vector<CNode*> ChildrenOf(CNode* folder) {
    std::vector<CNode*> children;
    for (CNode* child = folder->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        children.push_back(child);
    return children;
}

// The save's progress climbs from 40 as folders are taken from the queue. Near the end of a
// wide tree the rule's value overshoots (few folders wait, many were taken): it stops at 90,
// where the save's share of the bar ends.
class SaveProgress {
public:
    explicit SaveProgress(iCallback* callback) : m_pCallback(callback) {}

    void BeforeFolder(uint64_t taken, uint64_t waiting) {
        uint64_t candidate = m_nPosition <= 44 ? m_nPosition + 1 : 40 + taken * 50 / (2 * waiting);
        if (candidate > kLastPosition) candidate = kLastPosition;
        if (candidate <= m_nPosition) return;
        m_nPosition = candidate;
        if (m_pCallback != nullptr) m_pCallback->SetPos(int(m_nPosition));
    }
    void Tick() {
        if (m_pCallback != nullptr) m_pCallback->Tick();
    }

private:
    static constexpr uint64_t kLastPosition = 90;
    iCallback* m_pCallback;
    uint64_t m_nPosition = 40;
};

// A result root's record carries nothing but its name and the folder attribute, and a load
// does not rebuild it. A tree that holds one below its top (a result joined into another)
// stores it as the carved-files kind of folder record, which loads back with the same name,
// so neither the folder nor anything below it is lost.
std::unique_ptr<iFileInformation> StandInForResultRoot(iFileInformation* record) {
    auto folder = std::unique_ptr<CRawFileInformation>(CreateRawFileInformation());
    folder->AssignName(record->GetName());
    CRawFileInfo nowhere;
    nowhere.m_nFirstSector = ~uint64_t(0);
    nowhere.m_nSize = 0;
    folder->SetFoundFile(nowhere);
    folder->SetAttributes(iFileInformation::kAttrFolder);
    folder->SetStatusFlags(iFileInformation::kStatusGroupingFolder);
    return folder;
}

bool IsSavable(iFileInformation* record) {
    return IsRestorable(record) || (record != nullptr && record->GetKind() == iFileInformation::kRoot);
}

void SaveChild(CNode* child, IRSData& out) {
    section::WriteLe<uint32_t>(out, child->IsRoot() ? kRootNodeMarker : kPlainNodeMarker);
    child->Save(out);
    iFileInformation* record = child->GetRecord();
    if (IsRestorable(record)) {
        SaveFileInformation(record, out);
    } else {
        SaveFileInformation(StandInForResultRoot(record).get(), out);
    }
}

void SaveRootRecord(CRootNode* root, IRSData& out) {
    if (root->GetRecord() != nullptr) {
        SaveFileInformation(root->GetRecord(), out);
    } else {
        // A root without a record is stored as one whose record is the result root's, which
        // reads back as none; writing nothing would shift every byte the reader takes after it.
        section::WriteLe<uint32_t>(out, iFileInformation::kRoot);
    }
}

std::unique_ptr<iFileInformation> NewRecordOfKind(uint32_t kind) {
    const RestorableKind* restorable = FindRestorableKind(kind);
    return std::unique_ptr<iFileInformation>(restorable != nullptr ? restorable->create() : nullptr);
}

std::unique_ptr<CNode> NewNodeForMarker(uint32_t marker) {
    if (marker == kPlainNodeMarker) return std::unique_ptr<CNode>(CreateNode());
    if (marker == kRootNodeMarker) return std::unique_ptr<CNode>(AllocateRootNode());
    return nullptr;
}

// Reads the children of one folder up to their end marker; folders among them join the queue.
void LoadChildren(CNode* folder, IRSData& in, std::deque<CNode*>& queue, iCallback* progress) {
    for (uint32_t marker = section::ReadLe<uint32_t>(in); marker != kEndOfChildren; marker = section::ReadLe<uint32_t>(in)) {
        std::unique_ptr<CNode> node = NewNodeForMarker(marker);
        if (node == nullptr) continue;
        node->Load(in);
        std::unique_ptr<iFileInformation> record = LoadFileInformation(in);
        if (record != nullptr) {
            // A plain node counts its clusters from where its record says. A nested root has
            // its position in its own payload: a carved-files root's record answers 0 and 0,
            // and taking that would leave every carved file below it without a cluster size.
            if (!node->IsRoot()) node->SetOwnPosition(record->GetVolumeStart(), record->GetSectorsPerCluster());
            const bool folderRecord = IsFolder(record.get());
            node->SetRecord(std::move(record));
            CNode* linked = node.release();
            folder->AddChild(linked);
            if (folderRecord) queue.push_back(linked);
        }
        if (progress != nullptr) progress->Tick();
    }
}

}  // namespace

void SaveFileInformation(iFileInformation* record, IRSData& out) {
    if (record == nullptr) return;
    section::WriteLe<uint32_t>(out, uint32_t(record->GetKind()));
    record->Save(out);
}

std::unique_ptr<iFileInformation> LoadFileInformation(IRSData& in) {
    std::unique_ptr<iFileInformation> record = NewRecordOfKind(section::ReadLe<uint32_t>(in));
    if (record != nullptr) record->Load(in);
    return record;
}

std::unique_ptr<iFileInformation> CopyFileInformation(iFileInformation* record) {
    if (!IsRestorable(record)) return nullptr;
    MemoryStream bytes;
    SaveFileInformation(record, bytes);
    return LoadFileInformation(bytes);
}

int SaveNodeTree(CRootNode* root, IRSData& out, iCallback* progress) {
    if (root == nullptr || !out.BeginSection(GUID_RS_NODE_TREE)) return 0;
    section::WriteLe<uint32_t>(out, kRootNodeMarker);
    root->Save(out);
    SaveRootRecord(root, out);

    SaveProgress steps(progress);
    std::deque<CNode*> queue{root};
    uint64_t taken = 0;
    while (!queue.empty()) {
        CNode* folder = queue.front();
        steps.BeforeFolder(++taken, queue.size());
        queue.pop_front();
        const std::vector<CNode*> children = ChildrenOf(folder);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            CNode* child = *it;
            if (!IsSavable(child->GetRecord())) continue;
            SaveChild(child, out);
            if (IsFolder(child->GetRecord())) queue.push_back(child);
            steps.Tick();
        }
        section::WriteLe<uint32_t>(out, kEndOfChildren);
    }
    out.EndSection();
    return 1;
}

CRootNode* LoadNodeTree(IRSData& in, iCallback* progress) {
    in.BeginSection(GUID_RS_NODE_TREE);
    if (section::ReadLe<uint32_t>(in) != kRootNodeMarker) return nullptr;
    CRootNode* root = AllocateRootNode();
    if (root == nullptr) return nullptr;
    try {
        root->Load(in);
        root->SetRecord(LoadFileInformation(in));
        std::deque<CNode*> queue{root};
        while (!queue.empty()) {
            CNode* folder = queue.front();
            queue.pop_front();
            LoadChildren(folder, in, queue, progress);
        }
        in.EndSection();
    } catch (...) {
        DiscardLoadedTree(root);
        throw;
    }
    return root;
}

void DiscardLoadedTree(CRootNode* root) { DeleteRootNode(root); }
