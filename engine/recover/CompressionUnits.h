#pragma once
#include <cstdint>
#include <vector>

// An NTFS compressed file is stored in units of 16 clusters. A unit is either stored
// plainly (16 clusters of data), or compressed (fewer clusters of LZNT1 data followed by
// a sparse tail that fills it up to 16), or a sparse hole. The splitter cuts a file's
// extents into the pieces of such units.
struct CompressionUnitPiece {
    enum Kind : uint32_t { kPlain = 0, kCompressed = 1, kSparseUnit = 2 };
    int64_t start;    // first cluster; -1 for a sparse piece
    uint32_t length;  // clusters, 1..16
    uint32_t kind;
    bool operator==(const CompressionUnitPiece& o) const {
        return start == o.start && length == o.length && kind == o.kind;
    }
};

constexpr uint32_t kCompressionUnitClusters = 16;

// Fed one extent after another, hands out each unit as soon as its 16 clusters are
// complete, so that the list of a damaged, enormous extent is never built whole: the
// caller stops feeding once it has written the file's size.
class CompressionUnitSplitter {
public:
    // Cuts the extent (start -1 = sparse) and calls `emit(const std::vector<CompressionUnitPiece>&)`
    // for every unit completed; `emit` returns false to stop, and then so does this call.
    template <class Emit>
    bool AddExtent(int64_t start, uint64_t length, Emit&& emit) {
        uint64_t pos = 0;
        while (length - pos >= left_) {
            const uint32_t take = left_;
            const uint32_t kind = start < 0 ? (take == kCompressionUnitClusters ? CompressionUnitPiece::kSparseUnit
                                                                                : CompressionUnitPiece::kCompressed)
                                            : CompressionUnitPiece::kPlain;
            for (CompressionUnitPiece& piece : pending_) piece.kind = kind;
            pending_.push_back({PieceStart(start, pos), take, kind});
            pos += take;
            left_ = kCompressionUnitClusters;
            const bool more = emit(pending_);
            pending_.clear();
            if (!more) return false;
        }
        if (length > pos) {
            const auto rest = static_cast<uint32_t>(length - pos);  // < left_ <= 16
            pending_.push_back({PieceStart(start, pos), rest, CompressionUnitPiece::kPlain});
            left_ -= rest;
        }
        return true;
    }

    // Hands out an incomplete last unit, its pieces as plain ones.
    template <class Emit>
    void Finish(Emit&& emit) {
        if (pending_.empty()) return;
        for (CompressionUnitPiece& piece : pending_) piece.kind = CompressionUnitPiece::kPlain;
        emit(pending_);
        pending_.clear();
        left_ = kCompressionUnitClusters;
    }

private:
    static int64_t PieceStart(int64_t start, uint64_t pos) {
        return start < 0 ? -1 : static_cast<int64_t>(static_cast<uint64_t>(start) + pos);
    }

    uint32_t left_ = kCompressionUnitClusters;
    std::vector<CompressionUnitPiece> pending_;
};
