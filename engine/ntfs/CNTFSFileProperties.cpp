/*
 * Holds the properties of one file found through NTFS metadata: its name with derived length,
 * extension and category, size, attributes, one time, status, volume geometry, MFT record
 * reference, packed data runs and extension record segments. Fill sets everything from a
 * tree-builder description. Save and Load write and read the same fixed little-endian field order,
 * so a change to one needs the same change in the other. Load also clears the mark and the check
 * state.
 */
#include "engine/ntfs/CNTFSFileProperties.h"

#include <cstring>

#include "engine/model/CPackedDataRun.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/model/IDataRunList.h"
#include "engine/model/Utf8Text.h"
#include "engine/state/CRSException.h"
#include "engine/state/IRSData.h"
#include "engine/state/SectionNumbers.h"

using section::ReadLe;
using section::WriteLe;

CNTFSFileProperties::CNTFSFileProperties() = default;
CNTFSFileProperties::~CNTFSFileProperties() = default;

// Returns null when the allocation fails, so callers must check the result.
CNTFSFileProperties* CreateNTFSFileProperties() { return new (std::nothrow) CNTFSFileProperties(); }

// Points into m_strName from its last dot, so "a.b.txt" gives ".txt" and "archive." gives "."; a
// name without a dot gives null.
const char* CNTFSFileProperties::GetExtension() {
    if (!m_bHasName) return nullptr;
    const size_t dot = m_strName.rfind('.');
    return dot == std::string::npos ? nullptr : m_strName.c_str() + dot;
}

// Returns the old mark so a caller can restore it.
uint32_t CNTFSFileProperties::SetMark(uint32_t mark) {
    const uint32_t previous = m_nMark;
    m_nMark = mark;
    return previous;
}

void CNTFSFileProperties::SetNameBytes(const char* bytes, size_t length) {
    // The cap keeps the length within the 16-bit field that Save writes.
    if (length > UINT16_MAX) length = UINT16_MAX;
    m_strName.assign(bytes, length);
    m_strName = m_strName.c_str();  // a name ends at its first zero
    m_bHasName = true;
    // Measured after the cut at the first zero, so bytes "ab\0cd" with length 5 give length 2.
    m_nNameLength = static_cast<uint16_t>(m_strName.size());
}

void CNTFSFileProperties::SetName(const char* name) {
    if (name == nullptr) {
        m_strName.clear();
        m_bHasName = false;
        m_nNameLength = 0;
        // An absent name takes the category of an empty extension.
        m_nCategoryCode = GetFileCategory("");
        return;
    }
    SetNameBytes(name, std::strlen(name));
    // The category is that of the extension in upper case; the name keeps its own case.
    const char* extension = GetExtension();
    // For example, "notes.txt" is looked up as ".TXT".
    m_nCategoryCode = GetFileCategory(AsciiUpperCopy(extension != nullptr ? extension : ""));
}

void CNTFSFileProperties::Fill(const Description& d) {
    SetName(d.name);
    m_nSize = d.size;
    m_nAttributes = d.attributes;
    m_nTime = d.time;
    m_nStatusFlags = d.statusFlags;
    m_nSectorsPerCluster = d.sectorsPerCluster;
    m_nVolumeStart = d.volumeStart;
    m_nRecordReference = d.recordReference;
    m_pPackedRuns = PackDataRuns(d.runs);
}

std::unique_ptr<IDataRunList> CNTFSFileProperties::GetDataRuns() {
    // Unpacks a fresh list on every call, so each caller gets its own copy.
    return m_pPackedRuns ? UnpackDataRuns(m_pPackedRuns.get()) : nullptr;
}

int CNTFSFileProperties::Save(IRSData& stream) {
    WriteLe<uint16_t>(stream, m_nNameLength);
    if (m_nNameLength > 0) stream.Write(m_strName.data(), m_nNameLength);
    WriteLe<uint16_t>(stream, m_nCategoryCode);
    WriteLe<uint64_t>(stream, m_nSize);
    WriteLe<uint16_t>(stream, m_nAttributes);
    WriteLe<uint64_t>(stream, m_nTime);
    WriteLe<uint8_t>(stream, m_nStatusFlags);
    WriteLe<uint64_t>(stream, m_nRecordReference);
    // The sectors per cluster and the three low bytes of the volume start, then the start.
    WriteLe<uint32_t>(stream, m_nSectorsPerCluster | static_cast<uint32_t>((m_nVolumeStart & 0xFFFFFF) << 8));
    WriteLe<uint64_t>(stream, m_nVolumeStart);
    WriteLe<uint32_t>(stream, m_pPackedRuns ? 1 : 0);
    if (m_pPackedRuns) SavePackedRuns(*m_pPackedRuns, stream);
    const uint64_t count = m_pSegments ? m_pSegments->size() : 0;
    WriteLe<uint64_t>(stream, count);
    for (uint64_t i = 0; i < count; ++i) {
        WriteLe<uint64_t>(stream, (*m_pSegments)[i].sector);
        WriteLe<uint64_t>(stream, (*m_pSegments)[i].recordNumber);
    }
    // Always reports success; stream failures are left to IRSData.
    return 1;
}

int CNTFSFileProperties::Load(IRSData& stream) {
    const uint16_t length = ReadLe<uint16_t>(stream);
    std::string name(length, '\0');
    if (length > 0) stream.Read(name.data(), length);
    // The path through SetNameBytes leaves the category alone; the stored category read next
    // replaces any category SetName set.
    if (length > 0)
        SetNameBytes(name.data(), length);
    else
        SetName(nullptr);
    m_nCategoryCode = ReadLe<uint16_t>(stream);
    m_nSize = ReadLe<uint64_t>(stream);
    m_nAttributes = ReadLe<uint16_t>(stream);
    m_nTime = ReadLe<uint64_t>(stream);
    m_nStatusFlags = ReadLe<uint8_t>(stream);
    m_nRecordReference = ReadLe<uint64_t>(stream);
    m_nSectorsPerCluster = static_cast<uint8_t>(ReadLe<uint32_t>(stream) & 0xFF);
    m_nVolumeStart = ReadLe<uint64_t>(stream);
    m_pPackedRuns.reset();
    if (ReadLe<uint32_t>(stream) != 0) {
        m_pPackedRuns = LoadPackedRuns(stream);
        // Runs flagged as present but unreadable end the load.
        if (!m_pPackedRuns) throw CRSException(kRSErrorCutShort);
    }
    m_pSegments.reset();
    const uint64_t count = ReadLe<uint64_t>(stream);
    // The count is bounded before any segment is read, so a damaged count cannot drive a huge
    // loop.
    if (count > kMaxMftSegments) throw CRSException(kRSErrorCutShort);
    if (count > 0) {
        auto segments = std::make_unique<MftSegmentList>();
        for (uint64_t i = 0; i < count; ++i) {
            MftSegment segment;
            segment.sector = ReadLe<uint64_t>(stream);
            segment.recordNumber = ReadLe<uint64_t>(stream);
            segments->push_back(segment);
        }
        m_pSegments = std::move(segments);
    }
    // A loaded record starts with a fresh check state and mark.
    SetCheckState(kUnchecked);
    m_nMark = 0;
    return 1;
}
