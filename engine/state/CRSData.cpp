/*
 * Reads and writes a scan-state file made of a header record followed by sections, each a section
 * record (magic, GUID, stored length) and then its payload. In read mode Open reads the file
 * directly, and BeginSection finds the first section with the GUID. In write mode the data goes
 * into a replacement file that Close commits only while no write has failed. BeginSection appends
 * a new section header, and EndSection writes it again with the length AppendStored built up.
 * ResetStream drops the open section whenever a section ends, the file closes or a search fails.
 */
#include "engine/state/CRSData.h"

#include <algorithm>
#include <cstring>

#include "engine/state/CRSException.h"
#include "platform/CReplacingFile.h"
#include "platform/CWin32File.h"

// The mode is fixed here; Open uses it to choose between direct reading and a replacing save, and
// the header calls check it through RequireMode.
CRSData::CRSData(int mode) : m_nMode(mode), m_pBuffer(new uint8_t[kBufferSize]) {}

CRSData::~CRSData() = default;

// Reads from the current file position, unlike ReadHeader, so it checks the header only while that
// position is at the file's start.
bool CRSData::IsValidFile() {
    if (!m_pFile) return false;
    uint8_t raw[RSHeaderRecord::kSize];
    if (m_pFile->Read(raw, sizeof raw) != int64_t(sizeof raw)) return false;
    return RSHeaderRecord::Decode(raw).IsReadable();
}

bool CRSData::Open(const char* path, bool create) {
    // Closing first makes a pending save commit or be abandoned before another file opens.
    Close();
    if (!path || !*path) return false;
    using platform::CWin32File;
    if (m_nMode == kModeRead) {
        m_pReadFile = std::make_unique<CWin32File>();
        // A failed open leaves m_pFile null, so the call returns false.
        if (!m_pReadFile->Open(path, CWin32File::kRead, true)) m_pReadFile.reset();
        m_pFile = m_pReadFile.get();
        return m_pFile != nullptr;
    }
    // A save goes into a temporary file put in place by Close: the old file stays whole
    // until the new one is.
    m_pSave = std::make_unique<platform::CReplacingFile>();
    if (m_pSave->Begin(path, !create) != 0) m_pSave.reset();
    m_pFile = m_pSave ? &m_pSave->File() : nullptr;
    // A new save starts with no error, so a failure in an earlier save does not stop this one from
    // being committed.
    m_nError = 0;
    return m_pFile != nullptr;
}

bool CRSData::Close() {
    bool closed = true;
    if (m_pSave) {
        // Only a save in which no write failed is committed; otherwise the temporary file is
        // abandoned and Close returns false.
        if (m_nError == 0) {
            closed = m_pSave->Commit();
        } else {
            m_pSave->Abandon();
            closed = false;
        }
    } else if (m_pReadFile) {
        closed = m_pReadFile->Close();
    }
    m_pFile = nullptr;
    m_pSave.reset();
    m_pReadFile.reset();
    // Clears the section state, so the next Open starts with no section open.
    ResetStream();
    return closed;
}

// Abandoning first matters, because Close on its own would commit a save that has no recorded
// error.
void CRSData::Abandon() {
    if (m_pSave) m_pSave->Abandon();
    Close();
}

void CRSData::WriteFailed() {
    m_nError = kRSErrorWriteFailed;
    // The error is recorded before the throw, so a later Close abandons the save instead of
    // committing a partly written file.
    throw CRSException(kRSErrorWriteFailed);
}

bool CRSData::ReadHeader(RSHeaderRecord& header) {
    uint8_t raw[RSHeaderRecord::kSize];
    // Seeks to offset 0 first, so the read works from any current position; a short read returns
    // false.
    if (!m_pFile || !m_pFile->SeekTo(0) || m_pFile->Read(raw, sizeof raw) != int64_t(sizeof raw)) return false;
    header = RSHeaderRecord::Decode(raw);
    return true;
}

bool CRSData::WriteHeader(const RSHeaderRecord& header) {
    if (m_nMode != kModeWrite || !m_pFile || !m_pFile->SeekTo(0)) return false;
    uint8_t raw[RSHeaderRecord::kSize];
    header.Encode(raw);
    if (m_pFile->WriteAll(raw, sizeof raw)) return true;
    // A failed header write also stops Close from committing the save.
    m_nError = kRSErrorWriteFailed;
    return false;
}

uint32_t CRSData::GetVersion() {
    RequireMode(kModeRead);
    RSHeaderRecord header;
    if (!ReadHeader(header)) return 0;
    // Version 3 and above count as a bad header; 0 is returned when no header can be read at all.
    if (header.version >= 3) throw CRSException(kRSErrorBadHeader);
    return header.version;
}

bool CRSData::SetVersion(uint32_t version) {
    RequireMode(kModeWrite);
    RSHeaderRecord header;
    // An existing header keeps its other fields and gets only the new version; without a readable
    // header a fresh one is written.
    if (ReadHeader(header))
        header.version = version;
    else
        header = RSHeaderRecord::Fresh(version);
    return WriteHeader(header);
}

bool CRSData::SetDescription(const char* text) {
    RequireMode(kModeWrite);
    RSHeaderRecord header;
    if (!ReadHeader(header)) return false;
    // A null text clears the description, and a longer text is cut to kMaxDescription bytes. Only
    // the length is stored, with no terminator.
    const size_t length = text ? std::min<size_t>(std::strlen(text), RSHeaderRecord::kMaxDescription) : 0;
    if (length > 0) std::memcpy(header.description, text, length);
    header.descriptionLength = uint32_t(length);
    return WriteHeader(header);
}

bool CRSData::GetDescription(char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    RequireMode(kModeRead);
    RSHeaderRecord header;
    if (!ReadHeader(header)) return false;
    // A stored length beyond the field's capacity marks a damaged header.
    if (header.descriptionLength > RSHeaderRecord::kMaxDescription) throw CRSException(kRSErrorBadHeader);
    // One byte is kept for the terminator: with size 10 and a stored length of 25, 9 bytes are
    // copied and buffer[9] gets '\0'.
    const size_t length = std::min<size_t>(header.descriptionLength, size_t(size) - 1);
    std::memcpy(buffer, header.description, length);
    buffer[length] = '\0';
    return true;
}

bool CRSData::BeginSection(const RSGuid& guid) {
    // Any open section is closed first, so its final length is written before the next section
    // starts.
    EndSection();
    if (m_nMode == kModeWrite)
        AppendSectionHeader(guid);
    else
        FindSection(guid);
    return true;
}

bool CRSData::EndSection() {
    if (m_nMode == kModeWrite && IsSectionOpen()) {
        // After Flush, the header at m_nSectionPos is written again, now carrying the stored
        // length that AppendStored built up.
        Flush();
        uint8_t raw[RSSectionRecord::kSize];
        m_section.Encode(raw);
        // The file position stays right behind the rewritten header.
        if (!m_pFile || !m_pFile->SeekTo(uint64_t(m_nSectionPos)) || !m_pFile->WriteAll(raw, sizeof raw))
            WriteFailed();
    }
    // In read mode this only drops the open section.
    ResetStream();
    return true;
}

uint32_t CRSData::GetSectionLength() {
    RequireSection();
    return m_section.storedLength;
}

void CRSData::ResetStream() {
    m_section = RSSectionRecord{};
    m_nSectionPos = -1;
    m_nStoredConsumed = 0;
    m_nBufferFill = 0;
}

void CRSData::RequireMode(int mode) const {
    if (m_nMode != mode) throw CRSException(kRSErrorWrongMode);
}

void CRSData::RequireSection() const {
    if (!IsSectionOpen()) throw CRSException(kRSErrorNoOpenSection);
}

void CRSData::AppendSectionHeader(const RSGuid& guid) {
    uint64_t end = 0;
    // New sections always go at the end of the file, behind every section written before.
    if (!m_pFile || !m_pFile->SeekToEnd(end)) WriteFailed();
    RSSectionRecord header;
    header.magic = GUID_RS_MAGIC;
    header.guid = guid;
    uint8_t raw[RSSectionRecord::kSize];
    header.Encode(raw);
    if (!m_pFile->WriteAll(raw, sizeof raw)) WriteFailed();
    m_section = header;
    // m_nSectionPos is where the header starts; the payload follows at m_nSectionPos +
    // RSSectionRecord::kSize.
    m_nSectionPos = int64_t(end);
}

// Walks the section headers from the end of the file header; the first match wins.
// A length that runs past the end of the file ends the walk there.
void CRSData::FindSection(const RSGuid& guid) {
    uint64_t fileSize = 0;
    if (m_pFile && m_pFile->GetSize(fileSize)) {
        uint64_t pos = RSHeaderRecord::kSize;
        uint8_t raw[RSSectionRecord::kSize];
        // A short read ends the walk at the last whole header, and pos <= fileSize stops it once a
        // length jumps past the end of the file.
        while (pos <= fileSize && m_pFile->SeekTo(pos) && m_pFile->Read(raw, sizeof raw) == int64_t(sizeof raw)) {
            const RSSectionRecord header = RSSectionRecord::Decode(raw);
            const uint64_t payload = pos + RSSectionRecord::kSize;
            if (header.magic == GUID_RS_MAGIC && header.guid == guid) {
                // A payload longer than the rest of the file is a cut-short section.
                if (payload > fileSize || header.storedLength > fileSize - payload)
                    throw CRSException(kRSErrorCutShort);
                m_section = header;
                m_nSectionPos = int64_t(pos);
                m_nStoredConsumed = 0;
                return;
            }
            // Skips this section's payload to reach the next header.
            pos = payload + header.storedLength;
        }
    }
    ResetStream();
    // When nothing matches, the stream is cleared before the throw, so no section is left open.
    throw CRSException(kRSErrorNoSuchSection);
}

size_t CRSData::ReadStored(uint8_t* buffer, size_t count) {
    if (!IsSectionOpen() || !m_pFile) return 0;
    // Reads never go past the section's stored length; a count larger than what is left is cut
    // down to it.
    const uint64_t left = m_section.storedLength - m_nStoredConsumed;
    const size_t want = size_t(std::min<uint64_t>(count, left));
    if (want == 0) return 0;
    // Each call seeks to the payload start plus what was already consumed, so other file access
    // between calls does not shift the reading position.
    if (!m_pFile->SeekTo(uint64_t(m_nSectionPos) + RSSectionRecord::kSize + m_nStoredConsumed)) return 0;
    const int64_t got = m_pFile->Read(buffer, want);
    // A failed or empty read returns 0 and leaves the consumed count as it was.
    if (got <= 0) return 0;
    m_nStoredConsumed += uint64_t(got);
    return size_t(got);
}

void CRSData::AppendStored(const uint8_t* data, size_t count) {
    RequireSection();
    // The stored length is 32 bits: a section may not grow past 4 GiB.
    if (count > 0xFFFFFFFFu - m_section.storedLength) WriteFailed();
    // Appends right behind the payload stored so far, whatever the current file position is.
    const uint64_t at = uint64_t(m_nSectionPos) + RSSectionRecord::kSize + m_section.storedLength;
    if (!m_pFile || !m_pFile->SeekTo(at) || !m_pFile->WriteAll(data, count))
        WriteFailed();
    // The length grows only after the write succeeded, because a failed write throws before
    // reaching this line.
    m_section.storedLength += uint32_t(count);
}
