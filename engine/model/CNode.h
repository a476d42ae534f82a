#pragma once
#include <cstdint>
#include <memory>

#include "engine/model/iFileInformation.h"

class IRSData;

// One file or folder of a found-file tree. A node owns its record; it does not own its
// children: the tree's CRootNode owns the whole subtree below it (see CRootNode), and a
// subtree unlinked with RemoveChild belongs to whoever unlinked it (DeleteSubtree frees it).
//
// Children form a singly linked list; AddChild puts a child at the head, so a child list
// shows the newest child first. The scan-state loader relies on that order.
class CNode {
public:
    CNode() = default;
    // Deletes the record; leaves the children alone.
    virtual ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    virtual int IsRoot() { return 0; }
    // The volume start and sectors per cluster that the node's cluster numbers count from:
    // its own when either is set, else those of the nearest root above it. 0 when there is
    // none (nothing is written then).
    virtual int GetPosition(uint64_t* volumeStart, int32_t* sectorsPerCluster);
    // The file-system kind of the nearest root, the node itself included; 0 when none.
    virtual int GetFileSystemType();
    // A plain node stores nothing in a scan-state file.
    virtual int Save(IRSData& stream);
    virtual int Load(IRSData& stream);

    CNode* GetParent() const { return m_pParent; }
    CNode* GetFirstChild() const { return m_pFirstChild; }
    CNode* GetNextSibling() const { return m_pNextSibling; }
    // Links the child as the new head of the child list.
    void AddChild(CNode* child);
    // Unlinks a direct child (not its subtree); 0 when it is not a child of this node.
    int RemoveChild(CNode* child);

    // Sets the node's check state from its direct children's: 2 when every child is 2; 1 when
    // some child is 1, or some but not all are 2; 0 otherwise, also when it has no children.
    void UpdateCheckState();

    // The by-type view's group node that lists this file; not owned.
    CNode* GetGroupNode() const { return m_pGroupNode; }
    void SetGroupNode(CNode* group) { m_pGroupNode = group; }

    // The node's own position; 0 and 0 mean "inherit from the root above".
    void SetOwnPosition(uint64_t volumeStart, int32_t sectorsPerCluster);
    uint64_t GetOwnVolumeStart() const { return m_nVolumeStart; }
    int32_t GetOwnSectorsPerCluster() const { return m_nSectorsPerCluster; }

    iFileInformation* GetRecord() const { return m_pRecord.get(); }
    void SetRecord(std::unique_ptr<iFileInformation> record) { m_pRecord = std::move(record); }
    std::unique_ptr<iFileInformation> ReleaseRecord() { return std::move(m_pRecord); }

private:
    friend void DeleteChildren(CNode* parent);

    CNode* m_pParent = nullptr;
    CNode* m_pFirstChild = nullptr;
    CNode* m_pNextSibling = nullptr;
    CNode* m_pGroupNode = nullptr;
    uint64_t m_nVolumeStart = 0;
    int32_t m_nSectorsPerCluster = 0;
    std::unique_ptr<iFileInformation> m_pRecord;
};

// A new node with every link and field 0 and no record; null when memory runs out.
CNode* CreateNode();
