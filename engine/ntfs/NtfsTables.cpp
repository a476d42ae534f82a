/*
 * Hands out the built-in $AttrDef and $UpCase table bytes.
 */
#include "engine/ntfs/NtfsTables.h"

extern const uint8_t kNtfs_attrdef[];
extern const uint8_t kNtfs_upcase[];

const uint8_t* AttrDefTable() { return kNtfs_attrdef; }
const uint8_t* UpCaseTable() { return kNtfs_upcase; }
