/*
 * Keeps remembered walk points in trails of ascending device positions and finds them through an
 * open-addressed table keyed by position, walk kind and state, whose values name a trail and a
 * point in it. A WalkTrail looks chosen positions up: a hit moves the walk to that trail's end or
 * to its last point within the limit, and a miss adds the position to the walk's own trail.
 * ForgetBefore and ForgetPoints renumber or empty the trails and bump a generation, by which a
 * WalkTrail knows its stored trail numbers are stale.
 */
#include "engine/raw/CWalkMemo.h"

#include <algorithm>

void CWalkMemo::Clear() {
    ForgetPoints();
    m_nNoEndFrom = m_nNoEndTo = 0;
}

void CWalkMemo::ForgetPoints() {
    m_Index.Clear();
    m_Trails.clear();
    m_nPoints = 0;
    m_nForgetAt = kForgetFrom;
    ++m_nGeneration;
}

void CWalkMemo::StartCandidate(uint64_t first) {
    if (m_nPoints >= m_nForgetAt) ForgetBefore(first);
}

void CWalkMemo::ForgetBefore(uint64_t first) {
    // Trails renumber and points move: a walk still under way takes the memo for forgotten.
    ++m_nGeneration;
    // Points are ascending, so lower_bound finds the first one kept; surviving trails move forward
    // in their order.
    size_t kept = 0, trails = 0;
    for (Trail& t : m_Trails) {
        t.points.erase(t.points.begin(), std::lower_bound(t.points.begin(), t.points.end(), first,
                                                          [](const Point& point, uint64_t at) { return point.device < at; }));
        if (t.points.empty()) continue;  // nothing left that a walk could meet
        if (t.points.capacity() > 4 * t.points.size()) t.points.shrink_to_fit();
        kept += t.points.size();
        if (&m_Trails[trails] != &t) m_Trails[trails] = std::move(t);
        ++trails;
    }
    m_Trails.resize(trails);
    if (m_Trails.capacity() > 4 * trails + 64) m_Trails.shrink_to_fit();
    // Trail and point numbers changed, so the index is rebuilt, sized for the kept points.
    m_Index.Reset(kept);
    for (size_t i = 0; i < m_Trails.size(); ++i) {
        const std::vector<Point>& points = m_Trails[i].points;
        for (size_t k = 0; k < points.size(); ++k)
            m_Index.Insert(Key(points[k].device, m_Trails[i].kind, points[k].state),
                           uint64_t(i) << 32 | uint64_t(k));
    }
    m_nPoints = kept;
    // 1000 kept points give 4096, and 3000 give 6000.
    m_nForgetAt = std::max(kForgetFrom, 2 * kept);
}

void CWalkMemo::NoEndMarkerIn(uint64_t from, uint64_t to) {
    if (to <= from) return;
    // Extend the known range when the new one touches it; otherwise the newer one replaces it.
    if (from >= m_nNoEndFrom && from <= m_nNoEndTo && m_nNoEndTo > m_nNoEndFrom) {
        m_nNoEndTo = std::max(m_nNoEndTo, to);
        return;
    }
    m_nNoEndFrom = from;
    m_nNoEndTo = to;
}

const uint64_t* CWalkMemo::PointIndex::Find(uint64_t key) const {
    if (m_Slots.empty()) return nullptr;
    // Linear probing: at most half the slots are used, so an empty slot ends every search for an
    // absent key.
    for (size_t i = SlotOf(key);; i = (i + 1) & (m_Slots.size() - 1)) {
        if (m_Slots[i].key == key) return &m_Slots[i].value;
        if (m_Slots[i].key == kEmpty) return nullptr;
    }
}

void CWalkMemo::PointIndex::Insert(uint64_t key, uint64_t value) {
    // Grows before more than half the slots would be used; the first insert into an index without
    // slots makes 4096.
    if (2 * (m_nUsed + 1) > m_Slots.size()) Grow();
    size_t i = SlotOf(key);
    while (m_Slots[i].key != kEmpty) i = (i + 1) & (m_Slots.size() - 1);
    m_Slots[i].key = key;
    m_Slots[i].value = value;
    ++m_nUsed;
}

void CWalkMemo::PointIndex::Clear() {
    if (m_nUsed == 0) return;
    std::fill(m_Slots.begin(), m_Slots.end(), Slot());
    m_nUsed = 0;
}

void CWalkMemo::PointIndex::Reset(size_t count) {
    size_t slots = 4096;
    while (slots < 2 * (count + 1)) slots *= 2;
    std::vector<Slot>(slots).swap(m_Slots);
    m_nUsed = 0;
}

size_t CWalkMemo::PointIndex::SlotOf(uint64_t key) const {
    // The high bits of a multiplicative hash; the slot count is 2^bits.
    const int bits = __builtin_ctzll(uint64_t(m_Slots.size()));
    // A single slot would need a shift by 64, which C++ leaves undefined.
    return bits == 0 ? 0 : size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

void CWalkMemo::PointIndex::Grow() {
    std::vector<Slot> old;
    old.swap(m_Slots);
    // Twice as many slots are at most a quarter full, so these inserts never grow the array again.
    m_Slots.resize(old.empty() ? size_t(4096) : 2 * old.size());
    m_nUsed = 0;
    for (const Slot& slot : old)
        if (slot.key != kEmpty) Insert(slot.key, slot.value);
}

// With no end marker in [100, 200), a search at 150 goes on at 199; one at 90 or at 199 stays
// where it is.
uint64_t CWalkMemo::EndSearchResumesAt(uint64_t at) const {
    // The pair that starts at the range's last byte was not tested whole: go on from there.
    if (at >= m_nNoEndFrom && at + 1 < m_nNoEndTo) return m_nNoEndTo - 1;
    return at;
}

WalkTrail::WalkTrail(CWalkMemo& memo, CWalkMemo::Kind kind, uint64_t base)
    : m_Memo(memo), m_Kind(kind), m_nBase(base), m_nGeneration(memo.m_nGeneration) {}

WalkTrail::~WalkTrail() {
    if (m_nGeneration != m_Memo.m_nGeneration) return;  // forgotten meanwhile
    if (m_nTrail < m_Memo.m_Trails.size()) {
        CWalkMemo::Trail& t = m_Memo.m_Trails[m_nTrail];
        t.end = m_nLast;
        t.endState = m_nLastState;
    }
    // Jumped trails take this walk's end only when it lies further on, so their ends never move
    // back.
    for (uint32_t id : m_Jumped) {
        CWalkMemo::Trail& t = m_Memo.m_Trails[id];
        if (m_nLast > t.end) {
            t.end = m_nLast;
            t.endState = m_nLastState;
        }
    }
}

uint64_t CWalkMemo::Key(uint64_t device, Kind kind, uint8_t state) {
    static_assert(kKindCount < 15, "the low byte of a key is never FF, as the empty slot's is");
    // Only the state's low four bits enter the key; Look passes only positions below 2^56, so the
    // shift loses no bits.
    return (device << 8) ^ (uint64_t(kind) << 4) ^ uint64_t(state & 0x0F);
}

bool WalkTrail::Look(uint64_t& pos, uint8_t& state, uint64_t limit) {
    bool jumped = false;
    uint64_t device = m_nBase + pos;
    if (m_nGeneration != m_Memo.m_nGeneration) {  // forgotten or thinned meanwhile
        m_nTrail = ~uint32_t(0);
        m_Jumped.clear();
        m_nGeneration = m_Memo.m_nGeneration;
    }
    if (device < (uint64_t(1) << 56) && pos <= limit) {
        const uint64_t key = CWalkMemo::Key(device, m_Kind, state);
        const uint64_t* found = m_Memo.m_Index.Find(key);
        if (found != nullptr) {
            const CWalkMemo::Trail& t = m_Memo.m_Trails[size_t(*found >> 32)];
            const size_t from = size_t(uint32_t(*found));
            uint64_t to = device;
            uint8_t toState = state;
            if (t.end - m_nBase <= limit) {
                to = t.end;
                toState = t.endState;
            } else {
                // The last remembered point of that walk that this walk's limit allows.
                const auto last = std::upper_bound(
                    t.points.begin() + long(from), t.points.end(), m_nBase + limit,
                    [](uint64_t device, const CWalkMemo::Point& point) { return device < point.device; });
                // The found point lies within the limit, so this never steps before it: base 5000,
                // limit 1000 and points 5100, 5600, 6200 give 5600, so pos becomes 600.
                const CWalkMemo::Point& point = *(last - 1);
                to = point.device;
                toState = point.state;
            }
            // An end at or behind this position, such as the 0 of a trail whose walk has not
            // finished, leaves the walk in place.
            if (to > device) {
                pos = to - m_nBase;
                state = toState;
                device = to;
                jumped = true;
                m_Jumped.push_back(uint32_t(*found >> 32));
            }
        } else if (pos < CWalkMemo::kDenseReach || !m_bVisited || (device >> 16) != (m_nLast >> 16)) {
            // Far from the candidate, only where the walk enters another 64 KiB.
            Remember(device, state, key);
        }
    }
    m_nLast = device;
    m_nLastState = state;
    m_bVisited = true;
    return jumped;
}

void WalkTrail::Remember(uint64_t device, uint8_t state, uint64_t key) {
    // At kMaxPoints this walk's trail numbers vanish with everything else; it takes the new
    // generation so that a later Look keeps the trail it opens next.
    if (m_Memo.m_nPoints >= CWalkMemo::kMaxPoints) {
        m_Memo.ForgetPoints();
        m_nTrail = ~uint32_t(0);
        m_Jumped.clear();
        m_nGeneration = m_Memo.m_nGeneration;
    }
    if (m_nTrail == ~uint32_t(0)) {
        m_nTrail = uint32_t(m_Memo.m_Trails.size());
        m_Memo.m_Trails.emplace_back();
        m_Memo.m_Trails.back().kind = m_Kind;
    }
    CWalkMemo::Trail& t = m_Memo.m_Trails[m_nTrail];
    // Inserted before the push, so the current size is the new point's index.
    m_Memo.m_Index.Insert(key, uint64_t(m_nTrail) << 32 | uint64_t(t.points.size()));
    t.points.push_back({device, state});
    ++m_Memo.m_nPoints;
}
