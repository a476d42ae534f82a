#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ntfs/NtfsFixtures.h"

// Builds small FILE records for the cases that no tool makes: header with the array at 48
// (three words, stride ends holding the sequence number), attributes from offset 56 on.
class NtfsRecordBuilder {
public:
    NtfsRecordBuilder() : m_Bytes(1024, 0) {
        PutU32(m_Bytes, 0, 0x454C4946);
        PutU16(m_Bytes, 4, 48);
        PutU16(m_Bytes, 6, 3);
        PutU16(m_Bytes, 20, 56);
        PutU16(m_Bytes, 48, 0x0007);
        PutU16(m_Bytes, 50, 0x1111);
        PutU16(m_Bytes, 52, 0x2222);
    }

    // A resident attribute with the value right after its 24-byte header, 8-byte aligned.
    NtfsRecordBuilder& Resident(uint32_t type, const std::vector<uint8_t>& value) {
        size_t length = (24 + value.size() + 7) & ~size_t{7};
        size_t at = Open(type, length, 0);
        PutU32(m_Bytes, at + 16, static_cast<uint32_t>(value.size()));
        PutU16(m_Bytes, at + 20, 24);
        std::copy(value.begin(), value.end(), m_Bytes.begin() + at + 24);
        return *this;
    }

    // A $FILE_NAME value naming `name` with the given parent.
    NtfsRecordBuilder& FileName(const std::u16string& name, uint64_t parent) {
        std::vector<uint8_t> value(66 + 2 * name.size(), 0);
        for (int i = 0; i < 6; ++i) value[i] = static_cast<uint8_t>(parent >> (8 * i));
        value[64] = static_cast<uint8_t>(name.size());
        for (size_t i = 0; i < name.size(); ++i) {
            value[66 + 2 * i] = static_cast<uint8_t>(name[i]);
            value[67 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
        }
        return Resident(0x30, value);
    }

    // A non-resident attribute with the mapping pairs at 64.
    NtfsRecordBuilder& NonResident(uint32_t type, const std::vector<uint8_t>& pairs, uint64_t firstVcn,
                                   uint64_t lastVcn, uint64_t dataSize, uint8_t nameLength = 0) {
        size_t length = (64 + pairs.size() + 7) & ~size_t{7};
        size_t at = Open(type, length, 1);
        m_Bytes[at + 9] = nameLength;
        PutU64(m_Bytes, at + 16, firstVcn);
        PutU64(m_Bytes, at + 24, lastVcn);
        PutU16(m_Bytes, at + 32, 64);
        PutU64(m_Bytes, at + 40, dataSize);
        PutU64(m_Bytes, at + 48, dataSize);
        PutU64(m_Bytes, at + 56, dataSize);
        std::copy(pairs.begin(), pairs.end(), m_Bytes.begin() + at + 64);
        return *this;
    }

    // Raw bytes at the current position (for headers no attribute kind makes).
    NtfsRecordBuilder& Raw(const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), m_Bytes.begin() + m_nPos);
        m_nPos += bytes.size();
        return *this;
    }

    size_t Position() const { return m_nPos; }
    size_t LastOffset() const { return m_nLast; }

    // Ends the list and puts the record in its on-disk form.
    std::vector<uint8_t> Build() {
        if (m_nPos + 8 <= 1024) PutU32(m_Bytes, m_nPos, 0xFFFFFFFF);
        std::vector<uint8_t> out = m_Bytes;
        out[510] = 0x07; out[511] = 0x00;
        out[1022] = 0x07; out[1023] = 0x00;
        return out;
    }

private:
    size_t Open(uint32_t type, size_t length, uint8_t nonResident) {
        size_t at = m_nPos;
        PutU32(m_Bytes, at, type);
        PutU32(m_Bytes, at + 4, static_cast<uint32_t>(length));
        m_Bytes[at + 8] = nonResident;
        m_nLast = at;
        m_nPos += length;
        return at;
    }

    std::vector<uint8_t> m_Bytes;
    size_t m_nPos = 56;
    size_t m_nLast = 56;
};
