/*
 * Implements the carved-file record. It names the record and looks up the category of the name's
 * extension, and it builds the one-extent run from a carve hit and keeps it packed. It also writes
 * and reads the record's scan-state payload. The extension pointer points into the current name
 * buffer, so FindExtension runs again each time the name buffer is replaced.
 */
#include "engine/model/CRawFileInformation.h"

#include <cstring>
#include <new>

#include "engine/model/CPackedDataRun.h"
#include "engine/model/FileTypeHelpers.h"
#include "engine/raw/CRawFileInfo.h"
#include "engine/state/CRSException.h"
#include "engine/state/IRSData.h"
#include "engine/state/LittleEndian.h"

CRawFileInformation::CRawFileInformation() = default;

CRawFileInformation::~CRawFileInformation() = default;

uint16_t CRawFileInformation::AssignName(const char* name) {
    // strnlen caps the name at kMaxNameLength, so the length plus its zero (at most 255) fits the
    // one-byte field. Example: photo.jpg gives a length of 9, a stored length of 10, and the
    // extension .jpg with length 4.
    const size_t length = strnlen(name, kMaxNameLength);
    m_pName.reset(new char[length + 1]);
    std::memcpy(m_pName.get(), name, length);
    m_pName[length] = '\0';
    m_nNameLength = uint8_t(length + 1);
    m_nExtensionLength = 0;
    FindExtension();
    if (m_pExtension != nullptr) {
        m_strExtension = m_pExtension;
        m_nExtensionLength = uint8_t(m_strExtension.size());
    } else {
        m_strExtension.clear();
    }
    m_nCategoryCode = GetFileCategory(m_strExtension);
    return m_nCategoryCode;
}

void CRawFileInformation::FindExtension() {
    m_pExtension = m_pName != nullptr ? std::strrchr(m_pName.get(), '.') : nullptr;
}

int CRawFileInformation::SetFoundFile(const CRawFileInfo& hit) {
    m_nSize = hit.m_nSize;
    // Example: 1000 bytes give 1 whole sector with 488 left over, so 2 sectors; 1024 bytes give
    // exactly 2, and 0 bytes give an extent of length 0.
    CRAWDataRunList runs;
    // Whole 512-byte sectors, rounded up; computed so that no size can wrap.
    runs.AddExtent(int64_t(hit.m_nFirstSector), (hit.m_nSize >> 9) + ((hit.m_nSize & 511) != 0));
    m_pPackedRuns = PackDataRuns(&runs);
    return 1;
}

std::unique_ptr<IDataRunList> CRawFileInformation::GetDataRuns() {
    // A record that was never given an extent has no runs to unpack.
    if (!m_pPackedRuns) return nullptr;
    return UnpackDataRuns(m_pPackedRuns.get());
}

uint32_t CRawFileInformation::SetMark(uint32_t mark) {
    m_nMark = uint8_t(mark);
    return 1;
}

int CRawFileInformation::Save(IRSData& stream) {
    // Layout: the name length with its zero, the name, 13 fixed bytes (size, attributes, category,
    // status flags), and then the packed runs. The mark and the extension text are not saved.
    const uint8_t nameLength = m_pName ? m_nNameLength : 0;
    stream.Write(&nameLength, 1);
    if (nameLength > 0) stream.Write(m_pName.get(), nameLength);
    uint8_t fixed[8 + 2 + 2 + 1];
    le::Put64(fixed + 0, m_nSize);
    le::Put16(fixed + 8, m_nAttributes);
    le::Put16(fixed + 10, m_nCategoryCode);
    fixed[12] = m_nStatusFlags;
    stream.Write(fixed, sizeof fixed);
    // A record that was never given its extent saves an empty run.
    SavePackedRuns(m_pPackedRuns ? *m_pPackedRuns : CPackedDataRun(), stream);
    return 1;
}

int CRawFileInformation::Load(IRSData& stream) {
    uint8_t nameLength = 0;
    stream.Read(&nameLength, 1);
    // The stored length counts the terminating zero; whatever the bytes hold, the loaded name
    // is zero-terminated inside its buffer.
    std::unique_ptr<char[]> name(new char[size_t(nameLength) + 1]());
    stream.Read(name.get(), nameLength);
    if (nameLength > 0) name[nameLength - 1] = '\0';
    uint8_t fixed[8 + 2 + 2 + 1];
    stream.Read(fixed, sizeof fixed);
    // Every read comes before any field changes, so a stream that throws, or runs that fail to
    // load, leave the record as it was.
    std::unique_ptr<CPackedDataRun> runs = LoadPackedRuns(stream);
    if (!runs) throw CRSException(kRSErrorCutShort);  // the runs were cut short or damaged

    m_pName = std::move(name);
    // A stored length of 0 still leaves a one-byte empty name, so GetName answers a non-null
    // pointer after a load.
    m_nNameLength = nameLength > 0 ? nameLength : 1;
    m_nSize = le::Get64(fixed + 0);
    m_nAttributes = le::Get16(fixed + 8);
    m_nCategoryCode = le::Get16(fixed + 10);  // kept as stored
    m_nStatusFlags = fixed[12];
    // The extension pointer is found again in the new buffer, while its text and length are
    // cleared.
    FindExtension();
    m_nExtensionLength = 0;
    m_strExtension.clear();
    m_pPackedRuns = std::move(runs);
    return 1;
}

CRawFileInformation* CreateRawFileInformation() { return new (std::nothrow) CRawFileInformation(); }
