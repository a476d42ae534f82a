/*
 * Implements the root node's storage. The position and file-system kind are kept on the root
 * itself, together with the partition record, the statistics and the volume name, and the file
 * writes and reads a root's scan-state payload. Destroying a root frees its whole subtree through
 * DeleteChildren. Save and Load share one layout: 64 fixed bytes, then the device name, then the
 * volume name.
 */
#include "engine/model/CRootNode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "disk/CDataBase.h"
#include "engine/model/NodeTree.h"
#include "engine/state/CRSException.h"
#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

// CNode's destructor leaves the children alone, so the root frees every node below it here.
CRootNode::~CRootNode() { DeleteChildren(this); }

// Unlike CNode, a root answers its own values even when both are 0, and it always answers 1.
int CRootNode::GetPosition(uint64_t* volumeStart, int32_t* sectorsPerCluster) {
    *volumeStart = GetOwnVolumeStart();
    *sectorsPerCluster = GetOwnSectorsPerCluster();
    return 1;
}

void CRootNode::SetPosition(uint64_t volumeStart, int32_t sectorsPerCluster) {
    SetOwnPosition(volumeStart, sectorsPerCluster);
}

int CRootNode::GetPartitionRecord(uint8_t* out) const {
    // The caller's buffer must hold kPartitionRecordBytes (264) bytes; the same holds for
    // SetPartitionRecord.
    std::memcpy(out, m_PartitionRecord, kPartitionRecordBytes);
    return 1;
}

int CRootNode::SetPartitionRecord(const uint8_t* in) {
    std::memcpy(m_PartitionRecord, in, kPartitionRecordBytes);
    return 1;
}

int CRootNode::GetStatistics(RootStatistics* out) const {
    *out = m_Statistics;
    return 1;
}

void CRootNode::SetVolumeName(const char* text) {
    // The old name is dropped first, so a null text leaves the root unnamed.
    m_pName.reset();
    m_nNameLength = 0;
    if (text == nullptr) return;
    const size_t length = strnlen(text, kMaxVolumeNameLength);
    m_pName.reset(new char[length + 1]);
    std::memcpy(m_pName.get(), text, length);
    m_pName[length] = '\0';
    // The stored length excludes the terminating zero.
    m_nNameLength = uint32_t(length);
}

namespace {

// Statistics (40 bytes), volume start, sectors per cluster, kind, name length, device-name length.
constexpr size_t kFixedPayloadBytes = 40 + 8 + 4 + 4 + 4 + 4;

// Reads `length` bytes into a new zero-terminated buffer.
std::unique_ptr<char[]> ReadText(IRSData& stream, uint32_t length) {
    std::unique_ptr<char[]> text(new char[size_t(length) + 1]);
    stream.Read(text.get(), length);
    text[length] = '\0';
    return text;
}

}  // namespace

int CRootNode::Save(IRSData& stream) {
    // The device name comes from the database's current device and is cut to kMaxDeviceNameLength,
    // so Load accepts it.
    const std::string& device = CDataBase::GetInstance()->m_strCurrentDeviceName;
    const uint32_t deviceLength = uint32_t(std::min(device.size(), kMaxDeviceNameLength));
    // The buffer is zero-filled, so the checked counts at offsets 4 and 16 and the reserved words
    // at offsets 24 to 39 are saved as 0.
    uint8_t fixed[kFixedPayloadBytes] = {};
    // The checked counts are not stored: a loaded tree starts unchecked.
    le::Put32(fixed + 0, m_Statistics.nFileCount);
    le::Put64(fixed + 8, m_Statistics.nTotalBytes);
    le::Put64(fixed + 40, GetOwnVolumeStart());
    le::Put32(fixed + 48, uint32_t(GetOwnSectorsPerCluster()));
    le::Put32(fixed + 52, uint32_t(m_nFileSystemType));
    le::Put32(fixed + 56, m_nNameLength);
    le::Put32(fixed + 60, deviceLength);
    stream.Write(fixed, sizeof fixed);
    // The device name goes before the volume name, which is the order Load reads them in.
    if (deviceLength > 0) stream.Write(device.data(), deviceLength);
    if (m_nNameLength > 0) stream.Write(m_pName.get(), m_nNameLength);
    return 1;
}

int CRootNode::Load(IRSData& stream) {
    uint8_t fixed[kFixedPayloadBytes];
    stream.Read(fixed, sizeof fixed);
    const uint32_t nameLength = le::Get32(fixed + 56);
    const uint32_t deviceLength = le::Get32(fixed + 60);
    // Names longer than any that is saved mean a damaged file; nothing is allocated for them.
    if (nameLength > kMaxVolumeNameLength || deviceLength > kMaxDeviceNameLength)
        throw CRSException(kRSErrorCutShort);
    // Both texts are read before any field changes, so a stream that throws leaves the root as it
    // was.
    std::unique_ptr<char[]> device = deviceLength > 0 ? ReadText(stream, deviceLength) : nullptr;
    std::unique_ptr<char[]> name = nameLength > 0 ? ReadText(stream, nameLength) : nullptr;

    m_Statistics.nFileCount = le::Get32(fixed + 0);
    m_Statistics.nCheckedFileCount = le::Get32(fixed + 4);
    m_Statistics.nTotalBytes = le::Get64(fixed + 8);
    m_Statistics.nCheckedBytes = le::Get64(fixed + 16);
    for (int i = 0; i < 4; ++i) m_Statistics.nReserved[i] = le::Get32(fixed + 24 + 4 * i);
    SetOwnPosition(le::Get64(fixed + 40), int32_t(le::Get32(fixed + 48)));
    m_nFileSystemType = int32_t(le::Get32(fixed + 52));
    // With no stored device name, the device name loaded before is kept; the volume name, by
    // contrast, is always replaced.
    if (device) m_pSavedDeviceName = std::move(device);
    m_pName = std::move(name);
    m_nNameLength = nameLength;
    return 1;
}

CRootNode* AllocateRootNode() { return new (std::nothrow) CRootNode(); }

// Deleting null does nothing, and the destructor frees the subtree.
void DeleteRootNode(CRootNode* root) { delete root; }
