/*
 * Checks and decodes exFAT entry sets from raw directory bytes. CheckEntrySet runs the structure
 * and checksum tests that ReadEntrySet, StartsWithEntrySet and BeginsDirectoryCluster all build
 * on. ReadEntrySet then takes the File and Stream Extension fields and the name from a set that
 * passed. Timestamps go through ExFatTimeToFileTime, which applies the 10 ms steps and the UTC
 * offset on top of the DOS date conversion.
 */
#include "engine/exfat/ExFatEntrySet.h"

#include "engine/fat/FatDirectoryEntry.h"
#include "engine/model/Utf8Text.h"

using namespace exfatdir;

namespace {

// Masks off the InUse bit, so a deleted entry's type still matches its live type.
constexpr uint8_t kTypeMask = 0x7F;
// FILETIME counts 100 ns ticks: 60 s × 10,000,000 ticks per minute, and 10 ms is 100,000 ticks.
constexpr uint64_t kTicksPerMinute = 600000000ull;
constexpr uint64_t kTicksPer10Ms = 100000ull;

// The Name entries a name of `units` UTF-16 units needs, rounded up: 15 units take one entry, 16
// take two, 255 take seventeen.
size_t NameEntriesFor(size_t units) { return (units + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry; }

}  // namespace

uint16_t exfatdir::EntrySetChecksum(ByteView set) {
    uint16_t sum = 0;
    for (size_t i = 0; i < set.Size(); ++i) {
        // Bytes 2 and 3 of the File entry are the stored checksum itself.
        if (i == 2 || i == 3) continue;
        uint8_t byte = set.U8(i);
        // Forcing InUse on at each entry's type byte lets a deleted set match the checksum written
        // while it was live.
        if (i % kEntryBytes == 0) byte |= kInUse;
        sum = uint16_t(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + byte);
    }
    return sum;
}

// kNone only when there is no File entry at `off`; every later failure is kDamaged. entryCount is
// set before the set is known to fit, so a caller can still step over a truncated or bad set.
ExFatSetCheck CheckEntrySet(ByteView entries, size_t off, size_t& entryCount) {
    if (!entries.Has(off, kEntryBytes) || (entries.U8(off) & kTypeMask) != (kFileEntry & kTypeMask))
        return ExFatSetCheck::kNone;
    const size_t secondaries = entries.U8(off + 1);
    // A set needs at least a Stream Extension and one Name entry; a count of 18 gives 19 entries,
    // the most kMaxSetEntries allows.
    if (secondaries < 2 || secondaries + 1 > kMaxSetEntries) return ExFatSetCheck::kDamaged;
    entryCount = secondaries + 1;
    const ByteView set = entries.Sub(off, entryCount * kEntryBytes);
    // An empty view here is taken as a set that runs past the end of `entries`.
    if (set.Empty()) return ExFatSetCheck::kDamaged;
    if ((set.U8(kEntryBytes) & kTypeMask) != (kStreamEntry & kTypeMask)) return ExFatSetCheck::kDamaged;
    const size_t units = set.U8(kEntryBytes + 3);
    // The name must fit in the secondaries after the stream entry: a 31-unit name needs three Name
    // entries, so at least four secondaries.
    if (units == 0 || NameEntriesFor(units) > secondaries - 1) return ExFatSetCheck::kDamaged;
    // Only the first NameEntriesFor(units) entries after the stream must be Name entries; any
    // further secondaries go unchecked.
    for (size_t k = 0; k < NameEntriesFor(units); ++k)
        if ((set.U8((2 + k) * kEntryBytes) & kTypeMask) != (kNameEntry & kTypeMask)) return ExFatSetCheck::kDamaged;
    return EntrySetChecksum(set) == set.U16(2) ? ExFatSetCheck::kSet : ExFatSetCheck::kDamaged;
}

// Decodes only after CheckEntrySet returns kSet, so the count and name length are already known to
// fit; on any other result `out` is left as it was.
ExFatSetCheck ReadEntrySet(ByteView entries, size_t off, ExFatEntrySet& out) {
    size_t count = 0;
    const ExFatSetCheck check = CheckEntrySet(entries, off, count);
    if (check != ExFatSetCheck::kSet) return check;
    const ByteView file = entries.Sub(off, kEntryBytes);
    const ByteView stream = entries.Sub(off + kEntryBytes, kEntryBytes);
    ExFatEntrySet set;
    // A deleted set keeps its type bits but has InUse cleared on the File entry.
    set.deleted = (file.U8(0) & kInUse) == 0;
    // Only the bits both file systems know: the FAT side's encrypted and compressed bits mean
    // something else to the views.
    set.attributes = file.U16(4) & 0x37;
    ExFatTimeToFileTime(file.U32(8), file.U8(20), file.U8(22), set.creationTime);
    ExFatTimeToFileTime(file.U32(12), file.U8(21), file.U8(23), set.lastWriteTime);
    // Access time has no 10 ms field, so 0 is passed; a failed conversion leaves the field at its
    // default 0.
    ExFatTimeToFileTime(file.U32(16), 0, file.U8(24), set.lastAccessTime);
    set.noFatChain = (stream.U8(1) & 0x02) != 0;
    set.validDataLength = stream.U64(8);
    set.firstCluster = stream.U32(20);
    set.dataLength = stream.U64(24);
    set.entryCount = count;
    // The name's units, gathered from the File Name entries (30 bytes after each type byte).
    const size_t units = stream.U8(3);
    // 255 units, the most the one-byte length can give, at two bytes each.
    unsigned char name[255 * 2];
    for (size_t u = 0; u < units; ++u) {
        // Unit u sits in Name entry u / 15 (set entries from 2 on), 2 bytes past that entry's
        // start; unit 16 is at off + 3×32 + 2 + 2 = off + 100.
        const size_t at = off + (2 + u / kNameUnitsPerEntry) * kEntryBytes + 2 + 2 * (u % kNameUnitsPerEntry);
        name[2 * u] = entries.U8(at);
        name[2 * u + 1] = entries.U8(at + 1);
    }
    set.name = Utf16LeToUtf8(name, units);
    out = std::move(set);
    return ExFatSetCheck::kSet;
}

bool StartsWithEntrySet(ByteView bytes) {
    const uint8_t first = bytes.U8(0);
    if ((first & kTypeMask) != (kFileEntry & kTypeMask)) return false;
    // The Stream Extension that follows shares the File entry's InUse bit.
    if (bytes.U8(kEntryBytes) != ((kStreamEntry & kTypeMask) | (first & kInUse))) return false;
    size_t count = 0;
    return CheckEntrySet(bytes, 0, count) == ExFatSetCheck::kSet;
}

bool BeginsDirectoryCluster(ByteView bytes) {
    size_t off = 0;
    // Skips at most 18 stream and name entries left over from a set begun in the cluster before;
    // if all 18 are such entries, the set test runs at offset 576.
    for (; off < (kMaxSetEntries - 1) * kEntryBytes; off += kEntryBytes) {
        const uint8_t type = bytes.U8(off) & kTypeMask;
        if (type != (kStreamEntry & kTypeMask) && type != (kNameEntry & kTypeMask)) break;
    }
    return StartsWithEntrySet(bytes.From(off));
}

bool ExFatTimeToFileTime(uint32_t timestamp, uint8_t tenMs, uint8_t utcOffset, uint64_t& fileTime) {
    uint64_t t = 0;
    // A bad DOS date or time fails the whole call and leaves fileTime untouched.
    if (!DosDateTimeToFileTime(uint16_t(timestamp >> 16), uint16_t(timestamp), t)) return false;
    // Values of 200 and above are ignored, not rejected.
    if (tenMs < 200) t += tenMs * kTicksPer10Ms;
    if ((utcOffset & 0x80) != 0) {
        // Local time = UTC + offset; a 7-bit signed count of quarter hours.
        const int quarters = (utcOffset & 0x40) != 0 ? int(utcOffset & 0x7F) - 128 : int(utcOffset & 0x7F);
        const int64_t shift = int64_t(quarters) * 15 * int64_t(kTicksPerMinute);
        // A positive shift larger than t would wrap below zero, so the time is rejected.
        if (shift > 0 && uint64_t(shift) > t) return false;
        // Subtracting a negative shift, for a time zone west of UTC, adds to t.
        t = uint64_t(int64_t(t) - shift);
    }
    fileTime = t;
    return true;
}

std::string ExFatLabelText(ByteView entry) {
    if (entry.U8(0) != kLabelEntry) return std::string();
    size_t units = entry.U8(1);
    // A character count above eleven is clamped to the eleven units the entry can hold.
    if (units > 11) units = 11;
    const ByteView text = entry.Sub(2, units * 2);
    return text.Empty() ? std::string() : Utf16LeToUtf8(text.Data(), units);
}
