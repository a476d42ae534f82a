// Reads arbitrary bytes as a file's MFT records the way recovery does: the attribute list
// of the base record, the extension records it names, every attribute across them and the
// values of the attributes found, and the file's unnamed $DATA. The input is the disk:
// record 0 is the base record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/CDataBase.h"
#include "disk/IDevice.h"
#include "engine/ntfs/MftRecordSet.h"
#include "engine/ntfs/NtfsFileData.h"

namespace {

class BytesDevice : public IDevice {
public:
    explicit BytesDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool ReadSectors(void* buffer, uint64_t first, uint64_t count, int bps) override {
        const uint64_t sectors = bytes_.size() / 512;
        if (bps != 512 || first >= sectors || count > sectors - first) return false;
        std::memcpy(buffer, bytes_.data() + first * 512, count * 512);
        return true;
    }
    uint64_t GetSectorCount() override { return bytes_.size() / 512; }
    bool Open() override { return true; }
    bool Close() override { return true; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1024 || size > 64 * 1024) return 0;
    CDataBase::GetInstance()->m_nBytesPerSector = 512;
    std::vector<uint8_t> disk(data, data + size);
    disk.resize((size + 511) / 512 * 512, 0);
    BytesDevice device(disk);
    std::vector<uint8_t> base(disk.begin(), disk.begin() + 1024);

    auto segments = ReadAttributeListSegments(base.data(), base.size(), 0, 1, &device);
    if (segments) {
        NtfsRunList mft;
        mft.runs.push_back({0, 0, disk.size() / 512});
        LocateSegments(*segments, 1, 0, mft);
        DropUnusableSegments(*segments, 0);
    }
    MftRecordSet set(base.data(), base.size(), 0, &device, segments.get());
    std::vector<uint8_t> value(kAttributeValueCapacity);
    for (uint32_t type : {0x20u, 0x30u, 0x80u, 0x100u}) {
        for (size_t n = 0; n < 8; ++n) {
            NtfsAttribute attr = set.FindAttributeAnywhere(type, n);
            if (!attr) break;
            size_t length = 0;
            if (ReadAttributeValue(attr, &length, value.data(), 0, 1, &device) && length > value.size()) __builtin_trap();
        }
    }
    // The one-walk search for the unnamed $DATA finds what counting through the $DATA
    // attributes one by one finds.
    const NtfsAttribute unnamed = FindUnnamedData(set);
    NtfsAttribute byIndex;
    for (size_t n = 0;; ++n) {
        byIndex = set.FindAttributeAnywhere(0x80, n);
        if (!byIndex || byIndex.NameLength() == 0) break;
    }
    if (unnamed.Bytes().Data() != byIndex.Bytes().Data() || unnamed.Length() != byIndex.Length()) __builtin_trap();
    return 0;
}
