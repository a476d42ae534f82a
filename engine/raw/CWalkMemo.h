#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// What the size rules' walks have already covered on the device, so that a candidate that
// starts inside a stretch another candidate walked does not walk it again. Without it, a
// stretch with a header in every sector costs time quadratic in its length: each candidate
// walks the same bytes up to its own limit.
//
// A walk here is a sequence of positions that only grows, where the step from a position
// depends on the device bytes there and on a small walk state (a few flags), and not on
// where the candidate started. Walks of one kind that meet at a position with the same
// state go on identically, so a walk that reaches a point another walk passed may jump to
// where that walk stopped (or, when its own limit comes first, to the last point before
// it), and step on from there: the result is the same, and every stretch is walked about
// once. Where the joining walk stops becomes the end of the trail it joined, so that walks
// which each go a little further than the one before (each stopped by its own limit) do
// not hop along ever more trails.
//
// Points are remembered sparsely, at positions chosen by the position alone (about one in
// 64) and where a walk enters another 4 KiB of the device, so that two walks on one path
// meet at the same remembered points.
//
// The memory holds only what a candidate still to come can use, so that it does not grow
// with the device. A walk remembers every point it meets as above within kDenseReach of its
// candidate's first byte, and further on only where it enters another 64 KiB; a candidate
// that finds no point near its start thus walks at most about 64 KiB before it meets one,
// and leaves its own points behind for the candidates after it. Candidates come in device
// order and no walk goes back, so the points before the current candidate's first byte are
// of no further use: they are forgotten each time the points have doubled since that was
// last done, which costs a constant per point remembered. What stays is bounded by the
// points of kDenseReach and the 64 KiB steps of the walks' reach (the longest walk limit),
// for each kind of walk and state: a constant of the scan. Beyond kMaxPoints everything is
// forgotten and filled again.
//
// Each controller keeps one memo for its scan (inside its reader); a walk uses it through
// a WalkTrail.
class CWalkMemo {
public:
    enum Kind : uint8_t {
        kJpegJfif, kJpegExif, kJpegPlain, kGifBlocks, kGifSubBlocks, kPng,
        kMov, kFlv, kMidi, kMp3, kOgg, kRiff, kJxl, kKindCount
    };
    static constexpr size_t kMaxPoints = size_t(1) << 20;
    // How far past its candidate's first byte a walk remembers all its points.
    static constexpr uint64_t kDenseReach = uint64_t(256) << 10;
    // The points behind the candidates are forgotten once there are this many, and again
    // each time they doubled.
    static constexpr size_t kForgetFrom = 4096;

    // Forgets everything (a new device or sector size).
    void Clear();
    // A candidate whose walks start at device byte `first` is about to be sized: what lies
    // before it is forgotten when the points have doubled since that was last done.
    // Candidates come in ascending order; one that does not is sized alike, only without the
    // points that were forgotten.
    void StartCandidate(uint64_t first);
    // The points remembered, and the trails that hold them (for tests).
    size_t PointCount() const { return m_nPoints; }
    size_t TrailCount() const { return m_Trails.size(); }

    // JPEG end-of-image search: the device byte range [from, to) in which no FF D9 pair starts
    // (the pair starting at to - 1 may straddle out). Searches that start inside it go on at
    // its end.
    void NoEndMarkerIn(uint64_t from, uint64_t to);
    // Where a search starting at device byte `at` may go on from (`at` when nothing is known).
    uint64_t EndSearchResumesAt(uint64_t at) const;

private:
    friend class WalkTrail;
    void ForgetPoints();
    // The index key of a point of a walk of `kind` at `device` with `state`.
    static uint64_t Key(uint64_t device, Kind kind, uint8_t state);
    // Drops the points before device byte `first`.
    void ForgetBefore(uint64_t first);
    struct Point {
        uint64_t device;  // device byte position
        uint8_t state;
    };
    struct Trail {
        Kind kind = kJpegJfif;      // of the walk that laid it
        std::vector<Point> points;  // ascending
        uint64_t end = 0;  // the last position the walk stood on, with its state
        uint8_t endState = 0;
    };
    // The key of each remembered point -> trail << 32 | index of the point in the trail. Open
    // addressing in one array that grows with the points: a look-up touches one slot's memory
    // (most of them find nothing), and adding a point allocates nothing.
    class PointIndex {
    public:
        static constexpr uint64_t kEmpty = ~uint64_t(0);  // no point's key (see WalkTrail::Key)
        const uint64_t* Find(uint64_t key) const;
        void Insert(uint64_t key, uint64_t value);  // a key not in the index
        void Clear();
        // Empties the index and sizes it for `count` keys (releasing a larger array).
        void Reset(size_t count);

    private:
        struct Slot {
            uint64_t key = kEmpty;
            uint64_t value = 0;
        };
        size_t SlotOf(uint64_t key) const;
        void Grow();
        std::vector<Slot> m_Slots;  // a power of two of them, at most half used
        size_t m_nUsed = 0;
    };
    PointIndex m_Index;
    std::vector<Trail> m_Trails;
    size_t m_nPoints = 0;
    size_t m_nForgetAt = kForgetFrom;  // the point count at which ForgetBefore runs next
    uint64_t m_nGeneration = 0;  // counts the times points were forgotten
    uint64_t m_nNoEndFrom = 0, m_nNoEndTo = 0;
};

// One walk's use of the memo, from its first position to its end (the destructor records
// where it stopped). Positions are candidate offsets; `base` is the candidate's first byte
// on the device.
class WalkTrail {
public:
    WalkTrail(CWalkMemo& memo, CWalkMemo::Kind kind, uint64_t base);
    ~WalkTrail();
    WalkTrail(const WalkTrail&) = delete;
    WalkTrail& operator=(const WalkTrail&) = delete;

    // Called with the walk's position and state before each step. When another walk went on
    // from here, moves `pos` and `state` as far along as that walk went without passing
    // `limit` (a candidate offset), and answers true; the walk then takes its step from the
    // new position.
    bool Visit(uint64_t& pos, uint8_t& state, uint64_t limit = ~uint64_t(0)) {
        // Points are remembered where a hash of the position picks them, and where the walk
        // enters another 4 KiB of the device, so that a walk of long steps meets a remembered
        // point soon after it joins another walk's path. Most steps are neither, and cost a
        // multiplication here.
        const uint64_t device = m_nBase + pos;
        if (m_bVisited && ((device ^ m_nLast) >> 12) == 0 && !IsRemembered(device)) {
            m_nLast = device;
            m_nLastState = state;
            return false;
        }
        return Look(pos, state, limit);
    }

private:
    static bool IsRemembered(uint64_t device) { return ((device * 0x9E3779B97F4A7C15ull) >> 58) == 0; }
    // Visit at a position where points are remembered: looks the point up, and jumps along or
    // remembers it.
    bool Look(uint64_t& pos, uint8_t& state, uint64_t limit);
    void Remember(uint64_t device, uint8_t state, uint64_t key);

    CWalkMemo& m_Memo;
    CWalkMemo::Kind m_Kind;
    uint64_t m_nBase;
    uint64_t m_nGeneration;            // of the memo that m_nTrail and m_Jumped belong to
    uint32_t m_nTrail = ~uint32_t(0);  // this walk's trail, once it remembers a point
    uint64_t m_nLast = 0;
    uint8_t m_nLastState = 0;
    bool m_bVisited = false;
    // The trails this walk jumped along: it went on from their ends, so their ends move on
    // to where it stops, and the next walk that joins them jumps that far at once.
    std::vector<uint32_t> m_Jumped;
};

// Walks a chain of pieces laid end to end from `pos` (atoms, pages, chunks): `step` gives the
// length of the piece at a position, 0 where the chain ends. The walk's points are
// remembered, so a candidate starting inside a chain already walked goes on from where that
// walk went. Stops once past `limit`; returns where the walk ended.
template <class Step>
uint64_t WalkChain(CWalkMemo& memo, CWalkMemo::Kind kind, uint64_t base, uint64_t pos, uint64_t limit, Step step) {
    WalkTrail trail(memo, kind, base);
    uint8_t state = 0;
    while (pos <= limit) {
        trail.Visit(pos, state, limit);
        const uint64_t length = step(pos);
        if (length == 0) break;
        pos += length;
    }
    return pos;
}
