/*
 * Reads dynamic volumes (simple, spanned, striped, RAID-5 and mirror) from extents on member
 * disks. Every ReadSectors first calls BeginRead, which zeroes the buffer and clips the count to
 * the volume size. It then maps volume sectors to member positions, striped layouts working in
 * units of kStripeUnit sectors. Controls such as retry, interruption, pause, reconnect and
 * confirmation are forwarded to each member disk found through GetMemberExtents. A mirror collects
 * its halves' extents, so these controls reach every disk under it.
 */
#include "disk/DynamicVolumeDevices.h"

#include <algorithm>
#include <cstring>

#include "disk/DriveLetters.h"

namespace {

constexpr int kSector = 512;
constexpr uint64_t kUnit = CDynamicVolumeDevice::kStripeUnit;

// Where a piece of `count` sectors, `position` sectors into the volume's column or row space,
// lies inside the member: false when any of it falls outside the member's extent.
bool PieceInMember(const DynamicMemberRecord& m, uint64_t position, uint64_t count, uint64_t& inMember) {
    if (position < m.offset) return false;
    inMember = position - m.offset;
    // The size test comes first so that size - inMember cannot wrap. Example: offset 100, size 50,
    // position 140 gives inMember 40, so a count of 10 fits and a count of 11 does not.
    return inMember <= m.size && count <= m.size - inMember;
}

// Reads a member's sectors into `out`; an unreadable sector, or a member without a disk,
// leaves zeros. The answer is not needed by the readers that use it.
void ReadMemberOrZero(const DynamicMemberRecord& m, uint64_t inMember, uint64_t count, uint8_t* out) {
    if (m.disk != nullptr) ReadSectorsOrZero(*m.disk, out, m.start + inMember, count, kSector);
}

}  // namespace

bool IDynamicDevice::HasStoppedResponding() {
    std::vector<DynamicMemberRecord*> members;
    GetMemberExtents(members);
    // A member without a disk is never counted as stopped.
    return std::any_of(members.begin(), members.end(),
                       [](DynamicMemberRecord* m) { return m->disk != nullptr && m->disk->HasStoppedResponding(); });
}

void IDynamicDevice::ForEachMemberDisk(const std::function<void(IDevice&)>& visit) {
    std::vector<DynamicMemberRecord*> members;
    GetMemberExtents(members);
    for (DynamicMemberRecord* m : members)
        if (m->disk != nullptr) visit(*m->disk);
}

void IDynamicDevice::RetryReads() {
    ForEachMemberDisk([](IDevice& disk) { disk.RetryReads(); });
}

void IDynamicDevice::SetReadInterruption(std::shared_ptr<ReadInterruption> interruption) {
    ForEachMemberDisk([&interruption](IDevice& disk) { disk.SetReadInterruption(interruption); });
}

// Every member disk is asked, whichever answered no.
bool IDynamicDevice::Reconnect() {
    bool found = true;
    ForEachMemberDisk([&found](IDevice& disk) { found = disk.Reconnect() && found; });
    return found;
}

bool IDynamicDevice::ConfirmDisk() {
    bool confirmed = true;
    // The call comes before && for the same reason as in Reconnect: an earlier failure must not
    // skip the remaining disks.
    ForEachMemberDisk([&confirmed](IDevice& disk) { confirmed = disk.ConfirmDisk() && confirmed; });
    return confirmed;
}

void IDynamicDevice::SetPaused(bool paused) {
    ForEachMemberDisk([paused](IDevice& disk) { disk.SetPaused(paused); });
}

bool IDynamicDevice::IsSameVolume(IDynamicDevice* other) {
    if (other == nullptr || other->GetVolumeKind() != GetVolumeKind()) return false;
    std::vector<DynamicMemberRecord*> mine, theirs;
    GetMemberExtents(mine);
    other->GetMemberExtents(theirs);
    // Two volumes of different kinds never match, whatever their extents.
    return EqualMemberLists(mine, theirs);
}

bool EqualMemberLists(const std::vector<DynamicMemberRecord*>& mine, const std::vector<DynamicMemberRecord*>& theirs) {
    // The check is one-way: each member of `mine` needs an equal member somewhere in `theirs`,
    // which may hold more. An empty `mine` always matches.
    for (const DynamicMemberRecord* a : mine) {
        const bool found = std::any_of(theirs.begin(), theirs.end(), [a](const DynamicMemberRecord* b) {
            return a->start == b->start && a->offset == b->offset && a->size == b->size && a->disk == b->disk &&
                   std::strcmp(a->diskGuid, b->diskGuid) == 0;
        });
        if (!found) return false;
    }
    return true;
}

CDynamicVolumeDevice::CDynamicVolumeDevice(const DynamicVolumeInfo& info, int kind, DynamicMemberList members)
    : m_info(info), m_nKind(kind), m_members(std::move(members)) {}

void CDynamicVolumeDevice::GetMemberExtents(std::vector<DynamicMemberRecord*>& list) {
    std::vector<DynamicMemberRecord*> own;
    for (DynamicMemberRecord& m : m_members) own.push_back(&m);
    // Inserted at the front, so whatever `list` already held follows this device's members.
    list.insert(list.begin(), own.begin(), own.end());
}

std::string CDynamicVolumeDevice::GetDriveLetter() {
    return GetDmVolumeDriveLetter(m_info.volumeName, m_info.diskGroupName);
}

bool CDynamicVolumeDevice::BeginRead(void* buffer, uint64_t first, uint64_t& count) {
    // The whole requested count is zeroed before clipping, so the buffer must hold `count` sectors
    // even when the read is cut short.
    std::memset(buffer, 0, size_t(count) * kSector);
    // Example: with size 1000, first 990 and count 20, the count becomes 10 and the read goes on.
    // A count larger than the whole volume fails even from sector 0.
    if (first >= m_info.size || count > m_info.size) return false;
    count = std::min(count, m_info.size - first);
    return true;
}

bool CSimpleVolumeDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int) {
    if (!BeginRead(buffer, s, n)) return false;
    if (m_members.empty() || m_members[0].disk == nullptr) return false;
    const DynamicMemberRecord& m = m_members[0];
    uint64_t sector = 0;
    // A disk position past 64 bits fails the read instead of wrapping.
    if (__builtin_add_overflow(m.start, s, &sector)) return false;
    return m.disk->ReadSectors(buffer, sector, n, kSector);
}

CSpannedVolumeDevice::CSpannedVolumeDevice(const DynamicVolumeInfo& info, int kind, DynamicMemberList members)
    : CDynamicVolumeDevice(info, kind, std::move(members)) {
    // The database lists a spanned volume's extents last first; a read that crosses from one
    // extent into the next must find them in the order they lie in the volume.
    for (const DynamicMemberRecord& m : m_members) m_byOffset.push_back(&m);
    std::stable_sort(m_byOffset.begin(), m_byOffset.end(),
                     [](const DynamicMemberRecord* a, const DynamicMemberRecord* b) { return a->offset < b->offset; });
}

bool CSpannedVolumeDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int) {
    if (!BeginRead(buffer, s, n)) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    for (const DynamicMemberRecord* m : m_byOffset) {
        if (n == 0) break;
        uint64_t inMember = 0;
        // Extents are in offset order, so once s falls into a gap, no later extent contains it
        // either, and the rest stays zero.
        if (!PieceInMember(*m, s, 1, inMember)) continue;
        const uint64_t k = std::min(m->size - inMember, n);
        ReadMemberOrZero(*m, inMember, k, out);
        s += k;
        n -= k;
        out += k * kSector;
    }
    // False when a gap between extents left sectors that no extent covers.
    return n == 0;
}

bool CStripedVolumeDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int) {
    if (!BeginRead(buffer, s, n)) return false;
    if (m_members.empty()) return n == 0;
    const uint64_t columns = m_members.size();
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        // Stripe s / kUnit goes to column (stripe % columns), and the row counts full passes over
        // all columns. Example with 3 columns: stripe 7 is column 1 of row 2, at member position 2
        // * kUnit + within.
        const uint64_t row = s / (columns * kUnit);
        const uint64_t within = s % kUnit;
        const uint64_t k = std::min(kUnit - within, n);
        const DynamicMemberRecord& m = m_members[size_t((s / kUnit) % columns)];
        uint64_t inMember = 0;
        // A piece outside its member's extent is missing and stays zero.
        if (PieceInMember(m, row * kUnit + within, k, inMember)) ReadMemberOrZero(m, inMember, k, out);
        s += k;
        n -= k;
        out += k * kSector;
    }
    // True once clipped, even when pieces were missing and stayed zero.
    return true;
}

bool CRaid5Volume::ReadMemberPiece(size_t index, uint64_t row, uint64_t within, uint64_t count, uint8_t* out) {
    const DynamicMemberRecord& m = m_members[index];
    uint64_t inMember = 0;
    if (m.disk == nullptr || !PieceInMember(m, row * kUnit + within, count, inMember)) return false;
    return m.disk->ReadSectors(out, m.start + inMember, count, kSector);
}

bool CRaid5Volume::ReadSectors(void* buffer, uint64_t s, uint64_t n, int) {
    if (!BeginRead(buffer, s, n)) return false;
    // Parity needs two members at least; with fewer there is no layout to follow.
    if (m_members.size() < 2) return false;
    const uint64_t members = m_members.size();
    const uint64_t dataColumns = members - 1;
    auto* out = static_cast<uint8_t*>(buffer);
    std::vector<uint8_t> other;
    while (n > 0) {
        const uint64_t row = s / (dataColumns * kUnit);
        const uint64_t column = (s / kUnit) % dataColumns;
        // The data columns rotate by row. Example with 3 members: row 0 puts columns 0 and 1 on
        // members 0 and 1, leaving member 2 for parity. Row 1 puts them on (3 - 1 + 0) % 3 = 2 and
        // 0, leaving member 1.
        const size_t index = size_t((members - row % members + column) % members);
        const uint64_t within = s % kUnit;
        const uint64_t k = std::min(kUnit - within, n);
        const size_t bytes = size_t(k) * kSector;
        if (!ReadMemberPiece(index, row, within, k, out)) {
            // Rebuild: the piece is the XOR of the same sectors of every other member.
            std::memset(out, 0, bytes);
            // One whole unit is enough, since k never exceeds kUnit.
            other.resize(kUnit * kSector);
            for (size_t i = 0; i < m_members.size(); ++i) {
                if (i == index) continue;
                if (!ReadMemberPiece(i, row, within, k, other.data())) {
                    // A second failing member makes the piece unrebuildable: it is zeroed and the
                    // read fails, while pieces already filled stay in the buffer.
                    std::memset(out, 0, bytes);
                    return false;
                }
                for (size_t b = 0; b < bytes; ++b) out[b] ^= other[b];
            }
        }
        s += k;
        n -= k;
        out += bytes;
    }
    return true;
}

CMirrorVolumeDevice::CMirrorVolumeDevice(const DynamicVolumeInfo& info,
                                         std::vector<std::unique_ptr<IDynamicDevice>> halves)
    : CDynamicVolumeDevice(info, kDynamicMirror, {}), m_halves(std::move(halves)) {}

void CMirrorVolumeDevice::GetMemberExtents(std::vector<DynamicMemberRecord*>& list) {
    std::vector<DynamicMemberRecord*> own;
    // Halves are walked last first and each inserts at the front, so the first half's extents end
    // up first.
    for (auto it = m_halves.rbegin(); it != m_halves.rend(); ++it) (*it)->GetMemberExtents(own);
    list.insert(list.begin(), own.begin(), own.end());
}

bool CMirrorVolumeDevice::ReadFromAnyHalf(uint8_t* out, uint64_t first, uint64_t count) {
    // Halves are tried in order, and the first that reads the whole range wins. A half that fails
    // may already have written part of `out`, which the next half then overwrites.
    for (auto& half : m_halves)
        if (half->ReadSectors(out, first, count, kSector)) return true;
    std::memset(out, 0, size_t(count) * kSector);
    return false;
}

bool CMirrorVolumeDevice::ReadSectors(void* buffer, uint64_t s, uint64_t n, int) {
    if (!BeginRead(buffer, s, n)) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        // Reads go in chunks of kChunk sectors, so a bad sector forces single-sector reads only
        // within its own chunk.
        const uint64_t k = std::min(kChunk, n);
        if (!ReadFromAnyHalf(out, s, k)) {
            // No half reads the whole chunk: each sector comes from the first half that reads it.
            for (uint64_t i = 0; i < k; ++i) ReadFromAnyHalf(out + i * kSector, s + i, 1);
        }
        s += k;
        n -= k;
        out += k * kSector;
    }
    // True even when some sectors were read by no half; those stay zero.
    return true;
}
