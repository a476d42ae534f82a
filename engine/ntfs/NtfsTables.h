#pragma once
#include <cstddef>
#include <cstdint>

// The $AttrDef and $UpCase tables that NTFS formatting writes (taken from a freshly
// formatted volume by tables/make_tables.sh): their content found on a disk marks where a
// lost volume's metadata files lie.
constexpr size_t kAttrDefTableBytes = 2560;  // five 512-byte sectors
constexpr size_t kUpCaseTableBytes = 131072; // 256 sectors of 512 bytes

const uint8_t* AttrDefTable();
const uint8_t* UpCaseTable();
