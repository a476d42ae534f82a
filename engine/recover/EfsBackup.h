#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class CWin32File;
}

// An encrypted NTFS file cannot be decrypted here. Its ciphertext and its $EFS stream are
// kept in the layout of the raw encrypted-file backup format, so that a system able to
// import such a stream can turn the target back into an encrypted file its owner opens.
// All numbers little-endian; texts UTF-16LE without a terminator.

constexpr size_t kEfsHeaderBytes = 66;
constexpr size_t kEfsStreamHeaderBytes = 42;
constexpr size_t kEfsBlockHeaderBytes = 512;
constexpr size_t kEfsBlockDataBytes = 65536;

// The header written at the start of the target, ahead of the $EFS bytes and the
// ciphertext; offset 50 holds the $EFS length + 16.
std::array<uint8_t, kEfsHeaderBytes> BuildEfsHeader(uint32_t efsLength);
// The $EFS length a header announces (its field at offset 50 minus 16; 0 when below 16).
uint32_t EfsLengthFromHeader(const uint8_t* header);
// The header of the unnamed data stream in the backup ("::$DATA").
std::array<uint8_t, kEfsStreamHeaderBytes> BuildEfsStreamHeader();
// The header ahead of each block of at most 65,536 bytes of ciphertext; `fileBytes` is how
// much of the block lies within the file size.
std::array<uint8_t, kEfsBlockHeaderBytes> BuildEfsBlockHeader(uint16_t index, uint32_t dataLength,
                                                              uint32_t fileBytes);

// Builds the backup stream from a target holding header, $EFS bytes and ciphertext:
// header, $EFS bytes, stream header, then each block of ciphertext behind its block header.
// `poll` is asked after every block; -1 stops with false. Reads are those of the source
// file from its current position (its start).
bool WriteEfsBackupStream(platform::CWin32File& target, platform::CWin32File& backup, uint64_t fileSize,
                          const std::function<int()>& poll);

// Imports a written target as an encrypted file. Only a system with a raw encrypted-file
// import can; elsewhere this answers false at once and the target keeps the header, the
// $EFS bytes and the ciphertext.
bool ImportEfsFile(const std::string& targetPath, uint64_t fileSize, const std::function<int()>& poll);
