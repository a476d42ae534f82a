#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Makes FILE records of any size in their on-disk form, for cases no tool makes (values
// larger than a real record, $EFS streams, attribute lists naming chosen records).
class FileRecordMaker {
public:
    explicit FileRecordMaker(size_t size = 1024, uint32_t recordNumber = 0) : bytes_(size, 0) {
        Put(0, 4, 0x454C4946);      // "FILE"
        Put(4, 2, 48);              // update-sequence array
        Put(6, 2, 3);               // three words: the sequence number and two strides
        Put(16, 2, 1);              // sequence number of the record
        Put(20, 2, 56);             // first attribute
        Put(22, 2, 1);              // in use
        Put(44, 4, recordNumber);
        Put(48, 2, 0x0042);         // update sequence number
    }

    FileRecordMaker& Resident(uint32_t type, const std::vector<uint8_t>& value, const std::u16string& name = u"") {
        const size_t nameBytes = name.size() * 2;
        const size_t valueOffset = (24 + nameBytes + 7) & ~size_t{7};
        const size_t length = (valueOffset + value.size() + 7) & ~size_t{7};
        const size_t at = Open(type, length, 0, name);
        Put(at + 16, 4, value.size());
        Put(at + 20, 2, valueOffset);
        std::copy(value.begin(), value.end(), bytes_.begin() + static_cast<long>(at + valueOffset));
        return *this;
    }

    FileRecordMaker& NonResident(uint32_t type, const std::vector<uint8_t>& pairs, uint64_t lastVcn,
                                 uint64_t allocated, uint64_t dataSize, uint64_t initialized,
                                 const std::u16string& name = u"", uint64_t firstVcn = 0) {
        const size_t pairsOffset = (64 + name.size() * 2 + 7) & ~size_t{7};
        const size_t length = (pairsOffset + pairs.size() + 7) & ~size_t{7};
        const size_t at = Open(type, length, 1, name);
        Put(at + 16, 8, firstVcn);
        Put(at + 24, 8, lastVcn);
        Put(at + 32, 2, pairsOffset);
        Put(at + 40, 8, allocated);
        Put(at + 48, 8, dataSize);
        Put(at + 56, 8, initialized);
        std::copy(pairs.begin(), pairs.end(), bytes_.begin() + static_cast<long>(at + pairsOffset));
        return *this;
    }

    // The value of an $ATTRIBUTE_LIST naming (type, record number) pairs.
    static std::vector<uint8_t> AttributeList(const std::vector<std::pair<uint32_t, uint64_t>>& entries) {
        std::vector<uint8_t> value;
        for (const auto& [type, record] : entries) {
            std::vector<uint8_t> e(32, 0);
            for (int i = 0; i < 4; ++i) e[i] = static_cast<uint8_t>(type >> (8 * i));
            e[4] = 32;
            e[7] = 26;
            for (int i = 0; i < 6; ++i) e[16 + i] = static_cast<uint8_t>(record >> (8 * i));
            e[22] = 1;  // sequence number
            value.insert(value.end(), e.begin(), e.end());
        }
        return value;
    }

    // Ends the attributes and applies the on-disk fix-ups to the first two 512-byte strides.
    std::vector<uint8_t> Build() {
        if (pos_ + 8 <= bytes_.size()) Put(pos_, 4, 0xFFFFFFFF);
        std::vector<uint8_t> out = bytes_;
        for (int stride = 0; stride < 2; ++stride) {
            const size_t end = 512 * stride + 510;
            out[50 + 2 * stride] = out[end];
            out[51 + 2 * stride] = out[end + 1];
            out[end] = 0x42;
            out[end + 1] = 0x00;
        }
        return out;
    }

private:
    size_t Open(uint32_t type, size_t length, uint8_t nonResident, const std::u16string& name) {
        const size_t at = pos_;
        Put(at, 4, type);
        Put(at + 4, 4, length);
        bytes_[at + 8] = nonResident;
        bytes_[at + 9] = static_cast<uint8_t>(name.size());
        const size_t nameOffset = nonResident ? 64 : 24;
        Put(at + 10, 2, name.empty() ? 0 : nameOffset);
        for (size_t i = 0; i < name.size(); ++i) Put(at + nameOffset + 2 * i, 2, name[i]);
        pos_ += length;
        return at;
    }
    void Put(size_t off, int n, uint64_t v) {
        for (int i = 0; i < n; ++i) bytes_[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<uint8_t> bytes_;
    size_t pos_ = 56;
};
