/*
 * Turns a recovered encrypted-file target into the raw encrypted-file backup stream. Put16, Put32
 * and PutText write little-endian fields into zeroed arrays, and the Build functions fill fixed
 * header layouts with them. WriteEfsBackupStream reads the target once, front to back: its header,
 * then exactly the announced $EFS bytes, then ciphertext in blocks of up to 65,536 bytes. It
 * copies each piece to the backup with the stream header and the block headers in between.
 * ImportEfsFile only answers what the platform reports.
 */
#include "engine/recover/EfsBackup.h"

#include <cstring>
#include <vector>

#include "platform/CWin32File.h"
#include "platform/FileSystem.h"

namespace {

template <size_t N>
void Put32(std::array<uint8_t, N>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

template <size_t N>
void Put16(std::array<uint8_t, N>& b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

template <size_t N>
void PutText(std::array<uint8_t, N>& b, size_t off, const char* ascii) {
    // Each ASCII character becomes one two-byte UTF-16LE unit with no terminator, so "NTFS" at
    // offset 4 fills bytes 4 to 11; the text must fit within N.
    for (size_t i = 0; ascii[i] != '\0'; ++i) Put16(b, off + 2 * i, static_cast<uint8_t>(ascii[i]));
}

}  // namespace

std::array<uint8_t, kEfsHeaderBytes> BuildEfsHeader(uint32_t efsLength) {
    std::array<uint8_t, kEfsHeaderBytes> h{};
    Put32(h, 0, 256);
    PutText(h, 4, "ROBS");
    Put32(h, 20, 30);
    PutText(h, 24, "NTFS");
    Put32(h, 44, 2);
    Put16(h, 48, 0x1910);
    Put32(h, 50, efsLength + 16);
    PutText(h, 54, "GURE");
    return h;
}

uint32_t EfsLengthFromHeader(const uint8_t* header) {
    const uint32_t field = static_cast<uint32_t>(header[50]) | (static_cast<uint32_t>(header[51]) << 8) |
                           (static_cast<uint32_t>(header[52]) << 16) | (static_cast<uint32_t>(header[53]) << 24);
    // This undoes the 16 that BuildEfsHeader adds at offset 50, so a field of 1040 gives 1024. A
    // field below 16 gives 0 rather than wrapping the unsigned value.
    return field < 16 ? 0 : field - 16;
}

std::array<uint8_t, kEfsStreamHeaderBytes> BuildEfsStreamHeader() {
    std::array<uint8_t, kEfsStreamHeaderBytes> h{};
    Put32(h, 0, 42);
    PutText(h, 4, "NTFS");
    Put32(h, 24, 14);
    PutText(h, 28, "::$DATA");
    return h;
}

std::array<uint8_t, kEfsBlockHeaderBytes> BuildEfsBlockHeader(uint16_t index, uint32_t dataLength,
                                                              uint32_t fileBytes) {
    std::array<uint8_t, kEfsBlockHeaderBytes> h{};
    Put32(h, 0, dataLength + 512);
    PutText(h, 4, "GURE");
    Put16(h, 18, index);
    Put32(h, 24, 496);
    Put32(h, 28, fileBytes);
    Put32(h, 32, fileBytes);
    Put32(h, 36, 0x10100000);
    Put32(h, 40, 0x0001010B);
    Put32(h, 44, dataLength);
    return h;
}

bool WriteEfsBackupStream(platform::CWin32File& target, platform::CWin32File& backup, uint64_t fileSize,
                          const std::function<int()>& poll) {
    // The built header only sizes the buffer; the read below overwrites all 66 bytes.
    std::array<uint8_t, kEfsHeaderBytes> header = BuildEfsHeader(0);
    if (target.Read(header.data(), header.size()) != static_cast<int64_t>(header.size())) return false;
    if (!backup.WriteAll(header.data(), header.size())) return false;
    // The $EFS stream is at most 65,536 bytes when this program wrote it; a larger field
    // means the target is not what it wrote.
    const uint32_t efsLength = EfsLengthFromHeader(header.data());
    if (efsLength > kEfsBlockDataBytes) return false;
    std::vector<uint8_t> buffer(kEfsBlockDataBytes);
    // Reading exactly efsLength bytes leaves the target positioned at the first ciphertext byte.
    if (target.Read(buffer.data(), efsLength) != static_cast<int64_t>(efsLength)) return false;
    if (!backup.WriteAll(buffer.data(), efsLength)) return false;
    const auto stream = BuildEfsStreamHeader();
    if (!backup.WriteAll(stream.data(), stream.size())) return false;

    uint64_t remaining = fileSize;
    for (uint32_t index = 0;; ++index) {
        const int64_t got = target.Read(buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
        const auto length = static_cast<uint32_t>(got);
        // fileBytes is never more than remaining, so the subtraction cannot wrap. With fileSize
        // 70,000, the first full block counts 65,536 and a second read of 4,608 counts 4,464.
        const auto fileBytes = static_cast<uint32_t>(remaining < length ? remaining : length);
        // The block index is cut to 16 bits.
        const auto blockHeader = BuildEfsBlockHeader(static_cast<uint16_t>(index), length, fileBytes);
        if (!backup.WriteAll(blockHeader.data(), blockHeader.size()) || !backup.WriteAll(buffer.data(), length))
            return false;
        remaining -= fileBytes;
        if (poll && poll() == -1) return false;
        // A short block ends the stream. After a full block the loop reads again, and a read of 0
        // returns true when the data ended exactly on a block boundary.
        if (length < kEfsBlockDataBytes) return true;
    }
}

bool ImportEfsFile(const std::string& /*targetPath*/, uint64_t /*fileSize*/, const std::function<int()>& /*poll*/) {
    // Linux has no raw encrypted-file import, so the backup stream is not built and the
    // target keeps the header, the $EFS bytes and the ciphertext as written.
    return platform::CanImportEncryptedFiles();
}
