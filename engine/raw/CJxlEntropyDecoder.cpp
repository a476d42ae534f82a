#include "engine/raw/CJxlEntropyDecoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/raw/CJxlBitReader.h"

// The entropy coding of the format, as far as these two streams need it: a stream begins
// with its distributions (optionally with LZ77 copies, a context map that clusters contexts,
// and either prefix codes or ANS tables of 12-bit precision), then holds hybrid integers,
// each a token from its context's distribution and some raw bits. An ANS stream ends in a
// known state, which a decoder checks: on random bytes that check fails.

namespace {

using Choices = CJxlBitReader::U32Choices;

constexpr int kLogTableSize = 12;
constexpr uint32_t kTableSize = 1u << kLogTableSize;
constexpr uint32_t kFinalState = 0x13u << 16;
constexpr int kPrefixMaxBits = 15;
constexpr size_t kWindowSize = size_t(1) << 20;
// Nested distributions: a context map has its own, which may have its own context map.
constexpr int kMaxDepth = 4;

int CeilLog2(uint64_t x) {
    int n = 0;
    while ((uint64_t(1) << n) < x) ++n;
    return n;
}

int VarLenUint8(CJxlBitReader& br) {
    if (!br.Bool()) return 0;
    const int n = int(br.Read(3));
    return n == 0 ? 1 : int(br.Read(n)) + (1 << n);
}

int VarLenUint16(CJxlBitReader& br) {
    if (!br.Bool()) return 0;
    const int n = int(br.Read(4));
    return n == 0 ? 1 : int(br.Read(n)) + (1 << n);
}

// How a token becomes an integer: tokens below 2^split are the value; above, the token
// holds the number of raw bits that follow and some of the value's high and low bits.
struct HybridUint {
    uint32_t split = 4, msb = 2, lsb = 0;

    bool Read(CJxlBitReader& br, int logAlphabet) {
        split = br.Read(CeilLog2(uint32_t(logAlphabet) + 1));
        msb = lsb = 0;
        if (split != uint32_t(logAlphabet)) {
            msb = br.Read(CeilLog2(split + 1));
            if (msb > split) return false;
            lsb = br.Read(CeilLog2(split - msb + 1));
        }
        return lsb + msb <= split && !br.Failed();
    }

    uint32_t Value(CJxlBitReader& br, uint32_t token) const {
        const uint32_t splitToken = 1u << split;
        if (token < splitToken) return token;
        const uint32_t nbits = (split - (msb + lsb) + ((token - splitToken) >> (msb + lsb))) & 31u;
        const uint64_t low = token & ((1u << lsb) - 1);
        const uint64_t high = (uint64_t(1) << msb) | ((token >> lsb) & ((1u << msb) - 1));
        const uint64_t bits = br.Read(int(nbits));
        return uint32_t((((high << nbits) | bits) << lsb) | low);
    }
};

// One slot of an ANS alias table: values below `cutoff` in the slot are its own symbol,
// the others `right`'s.
struct AliasEntry {
    uint32_t cutoff = 0, right = 0, offset1 = 0, freq0 = 0, freq1 = 0;
};

// A canonical prefix code: the symbols in code order, with the count of codes per length.
struct PrefixCode {
    uint16_t counts[kPrefixMaxBits + 1] = {};
    std::vector<uint16_t> symbols;

    // Lengths in symbol order; false when the code is neither complete nor a single symbol.
    bool Build(const std::vector<uint8_t>& lengths) {
        std::fill(std::begin(counts), std::end(counts), uint16_t(0));
        symbols.clear();
        for (int len = 1; len <= kPrefixMaxBits; ++len)
            for (size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) {
                    ++counts[len];
                    symbols.push_back(uint16_t(s));
                }
        if (symbols.size() == 1) {  // one symbol: no bits at all
            counts[lengths[symbols[0]]] = 0;
            return true;
        }
        uint32_t space = 1u << kPrefixMaxBits;
        for (int len = 1; len <= kPrefixMaxBits; ++len) {
            const uint32_t used = uint32_t(counts[len]) << (kPrefixMaxBits - len);
            if (used > space) return false;
            space -= used;
        }
        return space == 0;
    }

    // The first bit read is the code's highest.
    uint32_t Read(CJxlBitReader& br) const {
        if (symbols.size() == 1) return symbols[0];
        uint32_t code = 0, first = 0, index = 0;
        for (int len = 1; len <= kPrefixMaxBits; ++len) {
            code |= br.Read(1);
            const uint32_t count = counts[len];
            if (code - first < count) return symbols[index + code - first];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        br.Fail();  // not reached for a complete code
        return 0;
    }
};

// A short fixed code, given as (bits in reading order, length, value) triples.
struct FixedCode {
    uint8_t pattern, length, value;
};

uint32_t ReadFixed(CJxlBitReader& br, const FixedCode* codes, size_t count) {
    const uint32_t peek = br.Peek(7);
    for (size_t i = 0; i < count; ++i) {
        if ((peek & ((1u << codes[i].length) - 1)) == codes[i].pattern) {
            br.Skip(codes[i].length);
            return codes[i].value;
        }
    }
    br.Fail();
    return 0;
}

// The code of the lengths (base-2 logarithms) of ANS counts; 13 repeats the last count.
constexpr FixedCode kLogCountCode[] = {
    {0, 3, 10}, {2, 3, 7}, {4, 3, 6}, {5, 3, 8}, {6, 3, 9}, {3, 4, 3}, {7, 4, 5},
    {9, 4, 4}, {11, 4, 1}, {15, 4, 2}, {17, 5, 0}, {33, 6, 11}, {1, 7, 12}, {65, 7, 13},
};
// The code of the code length code lengths of a complex prefix code.
constexpr FixedCode kCodeLengthLengthCode[] = {
    {0, 2, 0}, {1, 2, 4}, {2, 2, 3}, {3, 3, 2}, {7, 4, 1}, {15, 4, 5},
};

bool ReadAnsCounts(CJxlBitReader& br, std::vector<int32_t>& counts) {
    const int range = int(kTableSize);
    counts.clear();
    if (br.Bool()) {  // one or two symbols
        const int n = int(br.Read(1)) + 1;
        int symbols[2] = {0, 0};
        for (int i = 0; i < n; ++i) symbols[i] = VarLenUint8(br);
        counts.assign(size_t(std::max(symbols[0], symbols[1])) + 1, 0);
        if (n == 1) {
            counts[size_t(symbols[0])] = range;
        } else {
            if (symbols[0] == symbols[1]) return false;
            counts[size_t(symbols[0])] = int(br.Read(kLogTableSize));
            counts[size_t(symbols[1])] = range - counts[size_t(symbols[0])];
        }
        return !br.Failed();
    }
    if (br.Bool()) {  // flat
        const int n = VarLenUint8(br) + 1;
        counts.assign(size_t(n), range / n);
        for (int i = 0; i < range % n; ++i) ++counts[size_t(i)];
        return !br.Failed();
    }
    int log = 0;
    while (log < 3 && br.Bool()) ++log;
    const int shift = int((br.Read(log) | (1u << log)) - 1);
    if (shift > kLogTableSize + 1) return false;
    const size_t length = size_t(VarLenUint8(br)) + 3;
    counts.assign(length, 0);
    std::vector<int> logCounts(length, 0), same(length, 0);
    int omitLog = -1;
    size_t omitPos = 0;
    for (size_t i = 0; i < length; ++i) {
        logCounts[i] = int(ReadFixed(br, kLogCountCode, sizeof kLogCountCode / sizeof *kLogCountCode));
        if (logCounts[i] == kLogTableSize + 1) {  // a run of the previous count
            const int run = VarLenUint8(br);
            same[i] = run + 5;
            i += size_t(run) + 3;
            continue;
        }
        if (logCounts[i] > omitLog) {
            omitLog = logCounts[i];
            omitPos = i;
        }
    }
    if (omitLog < 0 || br.Failed()) return false;
    int total = 0, previous = 0, repeats = 0;
    for (size_t i = 0; i < length; ++i) {
        if (same[i] != 0) {
            repeats = same[i] - 1;
            previous = i > 0 ? counts[i - 1] : 0;
        }
        if (repeats > 0) {
            counts[i] = previous;
            --repeats;
        } else {
            const int code = logCounts[i];
            if (i == omitPos || code == 0) continue;
            if (code == 1) {
                counts[i] = 1;
            } else {
                const int precision = std::max(0, std::min(code - 1, shift - ((kLogTableSize - (code - 1)) >> 1)));
                counts[i] = (1 << (code - 1)) + (int(br.Read(precision)) << (code - 1 - precision));
            }
        }
        total += counts[i];
    }
    counts[omitPos] = range - total;
    return counts[omitPos] > 0 && !br.Failed();
}

// The alias table of a distribution, laid out as the encoder laid it out (the decoded
// symbols depend on the layout).
bool BuildAliasTable(std::vector<int32_t> counts, int logAlphabet, std::vector<AliasEntry>& table) {
    const uint32_t tableSize = 1u << logAlphabet;
    const uint32_t entrySize = kTableSize >> logAlphabet;
    while (!counts.empty() && counts.back() == 0) counts.pop_back();
    if (counts.empty()) counts.push_back(int32_t(kTableSize));
    if (counts.size() > tableSize) return false;
    table.assign(tableSize, AliasEntry());
    int64_t sum = 0;
    int single = -1;
    for (size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] < 0) return false;
        sum += counts[s];
        if (uint32_t(counts[s]) == kTableSize) single = int(s);
    }
    if (sum != int64_t(kTableSize)) return false;
    if (single >= 0) {  // the state never changes
        for (uint32_t i = 0; i < tableSize; ++i) table[i] = {0, uint32_t(single), entrySize * i, 0, kTableSize};
        return true;
    }
    std::vector<uint32_t> underfull, overfull, cutoffs(tableSize, 0);
    for (uint32_t i = 0; i < tableSize; ++i) {
        cutoffs[i] = i < counts.size() ? uint32_t(counts[i]) : 0;
        if (cutoffs[i] > entrySize) overfull.push_back(i);
        else if (cutoffs[i] < entrySize) underfull.push_back(i);
    }
    while (!overfull.empty()) {
        const uint32_t over = overfull.back();
        overfull.pop_back();
        if (underfull.empty()) return false;
        const uint32_t under = underfull.back();
        underfull.pop_back();
        cutoffs[over] -= entrySize - cutoffs[under];
        table[under].right = over;
        table[under].offset1 = cutoffs[over];
        if (cutoffs[over] < entrySize) underfull.push_back(over);
        else if (cutoffs[over] > entrySize) overfull.push_back(over);
    }
    for (uint32_t i = 0; i < tableSize; ++i) {
        AliasEntry& e = table[i];
        if (cutoffs[i] == entrySize) {
            e.right = i;
            e.offset1 = 0;
            e.cutoff = 0;
        } else {
            e.offset1 -= cutoffs[i];
            e.cutoff = cutoffs[i];
        }
        e.freq0 = i < counts.size() ? uint32_t(counts[i]) : 0;
        e.freq1 = e.right < counts.size() ? uint32_t(counts[e.right]) : 0;
    }
    return true;
}

// The code lengths of a complex prefix code, themselves prefix-coded.
bool ReadCodeLengths(CJxlBitReader& br, const std::vector<uint8_t>& lengthLengths, std::vector<uint8_t>& lengths) {
    PrefixCode lengthCode;
    if (!lengthCode.Build(lengthLengths)) return false;
    size_t symbol = 0;
    uint8_t previous = 8, repeatLength = 0;
    int repeat = 0, space = 32768;
    while (symbol < lengths.size() && space > 0 && !br.Failed()) {
        const uint32_t len = lengthCode.Read(br);
        if (len < 16) {
            repeat = 0;
            lengths[symbol++] = uint8_t(len);
            if (len != 0) {
                previous = uint8_t(len);
                space -= 32768 >> len;
            }
            continue;
        }
        const int extra = int(len) - 14;  // 16: 2 bits, the previous length; 17: 3 bits, zeros
        const uint8_t newLength = len == 16 ? previous : 0;
        if (repeatLength != newLength) {
            repeat = 0;
            repeatLength = newLength;
        }
        const int old = repeat;
        if (repeat > 0) repeat = (repeat - 2) << extra;
        repeat += int(br.Read(extra)) + 3;
        const int delta = repeat - old;
        if (delta <= 0 || size_t(delta) > lengths.size() - symbol) return false;
        std::fill(lengths.begin() + long(symbol), lengths.begin() + long(symbol) + delta, repeatLength);
        symbol += size_t(delta);
        if (repeatLength != 0) space -= delta << (15 - repeatLength);
    }
    return space == 0 && !br.Failed();
}

bool ReadPrefixCode(CJxlBitReader& br, size_t alphabet, PrefixCode& code) {
    std::vector<uint8_t> lengths(alphabet, 0);
    const uint32_t kind = br.Read(2);  // 1: simple; else the count of code length lengths skipped
    if (kind == 1) {
        const int bits = alphabet > 1 ? CeilLog2(uint32_t(alphabet)) : 0;
        const size_t n = size_t(br.Read(2)) + 1;
        uint16_t symbols[4] = {};
        for (size_t i = 0; i < n; ++i) {
            symbols[i] = uint16_t(br.Read(bits));
            if (symbols[i] >= alphabet) return false;
            for (size_t j = 0; j < i; ++j)
                if (symbols[j] == symbols[i]) return false;
        }
        static constexpr uint8_t kLengths[5][4] = {{0}, {1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {1, 2, 3, 3}};
        const size_t shape = n == 4 && br.Bool() ? 4 : n - 1;
        if (n == 1) {
            code.symbols.assign(1, symbols[0]);
            std::fill(std::begin(code.counts), std::end(code.counts), uint16_t(0));
            return !br.Failed();
        }
        for (size_t i = 0; i < n; ++i) lengths[symbols[i]] = kLengths[shape][i];
        return code.Build(lengths) && !br.Failed();
    }
    static constexpr uint8_t kOrder[18] = {1, 2, 3, 4, 0, 5, 17, 6, 16, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<uint8_t> lengthLengths(18, 0);
    int space = 32, nonzero = 0;
    for (size_t i = kind; i < 18 && space > 0; ++i) {
        const uint32_t v = ReadFixed(br, kCodeLengthLengthCode, sizeof kCodeLengthLengthCode / sizeof *kCodeLengthLengthCode);
        lengthLengths[kOrder[i]] = uint8_t(v);
        if (v != 0) {
            space -= 32 >> v;
            ++nonzero;
        }
    }
    if (!(nonzero == 1 || space == 0)) return false;
    return ReadCodeLengths(br, lengthLengths, lengths) && code.Build(lengths);
}

struct Code;
bool ReadDistributions(CJxlBitReader& br, size_t contexts, Code& code, bool noLz77, int depth);

// A stream's distributions and what decodes with them.
struct Code {
    bool lz77 = false;
    uint32_t lz77MinSymbol = 224, lz77MinLength = 3;
    HybridUint lz77Length;
    std::vector<uint8_t> contextMap;  // context -> cluster
    bool prefix = false;
    int logAlphabet = 8;
    std::vector<HybridUint> configs;  // per cluster
    std::vector<std::vector<AliasEntry>> tables;
    std::vector<PrefixCode> prefixCodes;
};

// Reads the symbols of a stream coded with `code`.
class SymbolReader {
public:
    // `count`: the symbols the stream holds. Copies reach back at most that far, so the
    // window of past symbols needs no more room.
    SymbolReader(CJxlBitReader& br, const Code& code, uint64_t count) : m_Br(br), m_Code(code) {
        m_nState = code.prefix ? kFinalState : br.Read(32);
        if (!code.lz77) return;
        while (m_nWindow < kWindowSize && m_nWindow < count) m_nWindow *= 2;
        m_Window.reset(new uint32_t[m_nWindow]());
    }

    uint32_t Token(uint32_t cluster) {
        if (m_Code.prefix) return m_Code.prefixCodes[cluster].Read(m_Br);
        const std::vector<AliasEntry>& table = m_Code.tables[cluster];
        const int logEntry = kLogTableSize - m_Code.logAlphabet;
        const uint32_t res = m_nState & (kTableSize - 1);
        const AliasEntry& e = table[res >> logEntry];
        const uint32_t pos = res & ((1u << logEntry) - 1);
        const bool right = pos >= e.cutoff;
        const uint32_t symbol = right ? e.right : res >> logEntry;
        const uint32_t offset = right ? e.offset1 + pos : pos;
        const uint32_t freq = right ? e.freq1 : e.freq0;
        m_nState = freq * (m_nState >> kLogTableSize) + offset;
        if (m_nState < (1u << 16)) m_nState = (m_nState << 16) | m_Br.Read(16);
        return symbol;
    }

    // The next integer of context `context`.
    uint32_t Read(size_t context) {
        if (m_nCopies > 0) return Copy();
        const uint32_t cluster = m_Code.contextMap[context];
        const uint32_t token = Token(cluster);
        if (m_Code.lz77 && token >= m_Code.lz77MinSymbol) {
            m_nCopies = uint64_t(m_Code.lz77Length.Value(m_Br, token - m_Code.lz77MinSymbol)) + m_Code.lz77MinLength;
            const uint32_t distanceCluster = m_Code.contextMap.back();
            // These streams have no special distances: a distance code d means d + 1.
            uint64_t distance = uint64_t(m_Code.configs[distanceCluster].Value(m_Br, Token(distanceCluster))) + 1;
            distance = std::min<uint64_t>({distance, m_nDecoded, kWindowSize});
            m_nCopyFrom = m_nDecoded - distance;
            return Copy();
        }
        return Keep(m_Code.configs[cluster].Value(m_Br, token));
    }

    bool FinalStateOk() const { return m_nState == kFinalState && !m_Br.Failed(); }

private:
    uint32_t Keep(uint32_t v) {
        if (m_Window) m_Window[m_nDecoded % m_nWindow] = v;
        ++m_nDecoded;
        return v;
    }
    uint32_t Copy() {
        --m_nCopies;
        // A copy before anything was decoded copies zeros.
        const uint32_t v = m_nCopyFrom < m_nDecoded ? m_Window[m_nCopyFrom % m_nWindow] : 0;
        ++m_nCopyFrom;
        return Keep(v);
    }

    CJxlBitReader& m_Br;
    const Code& m_Code;
    uint32_t m_nState = 0;
    std::unique_ptr<uint32_t[]> m_Window;
    uint64_t m_nWindow = 1;  // a power of two
    uint64_t m_nDecoded = 0, m_nCopies = 0, m_nCopyFrom = 0;
};

bool ReadContextMap(CJxlBitReader& br, std::vector<uint8_t>& map, size_t& clusters, int depth) {
    if (br.Bool()) {  // simple: a few bits per context
        const int bits = int(br.Read(2));
        for (uint8_t& c : map) c = uint8_t(br.Read(bits));
    } else {
        const bool moveToFront = br.Bool();
        Code code;
        if (!ReadDistributions(br, 1, code, map.size() <= 2, depth + 1)) return false;
        SymbolReader symbols(br, code, map.size());
        for (uint8_t& c : map) {
            const uint32_t v = symbols.Read(0);
            if (v >= 256) return false;
            c = uint8_t(v);
            if (br.Failed()) return false;
        }
        if (!symbols.FinalStateOk()) return false;
        if (moveToFront) {
            uint8_t order[256];
            for (int i = 0; i < 256; ++i) order[i] = uint8_t(i);
            for (uint8_t& c : map) {
                const uint8_t index = c, value = order[index];
                std::copy_backward(order, order + index, order + index + 1);
                order[0] = value;
                c = value;
            }
        }
    }
    clusters = size_t(*std::max_element(map.begin(), map.end())) + 1;
    std::vector<bool> used(clusters, false);
    for (uint8_t c : map) used[c] = true;
    return std::all_of(used.begin(), used.end(), [](bool u) { return u; }) && !br.Failed();
}

bool ReadDistributions(CJxlBitReader& br, size_t contexts, Code& code, bool noLz77, int depth) {
    if (depth > kMaxDepth) return false;
    code.lz77 = br.Bool();
    if (code.lz77) {
        static constexpr Choices kMinSymbol = {{224, 0}, {512, 0}, {4096, 0}, {8, 15}};
        static constexpr Choices kMinLength = {{3, 0}, {4, 0}, {5, 2}, {9, 8}};
        if (noLz77) return false;
        code.lz77MinSymbol = br.U32(kMinSymbol);
        code.lz77MinLength = br.U32(kMinLength);
        ++contexts;
        if (!code.lz77Length.Read(br, 8)) return false;
    }
    code.contextMap.assign(contexts, 0);
    size_t clusters = 1;
    if (contexts > 1 && !ReadContextMap(br, code.contextMap, clusters, depth)) return false;
    code.prefix = br.Bool();
    code.logAlphabet = code.prefix ? kPrefixMaxBits : 5 + int(br.Read(2));
    code.configs.assign(clusters, HybridUint());
    for (HybridUint& c : code.configs)
        if (!c.Read(br, code.logAlphabet)) return false;
    if (code.prefix) {
        std::vector<size_t> alphabets(clusters);
        for (size_t& a : alphabets) {
            a = size_t(VarLenUint16(br)) + 1;
            if (a > (size_t(1) << kPrefixMaxBits)) return false;
        }
        code.prefixCodes.assign(clusters, PrefixCode());
        for (size_t c = 0; c < clusters; ++c) {
            if (br.Failed()) return false;
            if (alphabets[c] == 1) {
                code.prefixCodes[c].symbols.assign(1, 0);
            } else if (!ReadPrefixCode(br, alphabets[c], code.prefixCodes[c])) {
                return false;
            }
        }
    } else {
        code.tables.assign(clusters, std::vector<AliasEntry>());
        for (size_t c = 0; c < clusters; ++c) {
            std::vector<int32_t> counts;
            if (!ReadAnsCounts(br, counts) || counts.size() > (size_t(1) << code.logAlphabet)) return false;
            if (!BuildAliasTable(counts, code.logAlphabet, code.tables[c])) return false;
        }
    }
    return !br.Failed();
}

uint8_t ByteKind1(uint8_t b) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return 0;
    if ((b >= '0' && b <= '9') || b == '.' || b == ',') return 1;
    if (b == 0) return 2;
    if (b == 1) return 3;
    if (b < 16) return 4;
    if (b == 255) return 6;
    if (b > 240) return 5;
    return 7;
}

uint8_t ByteKind2(uint8_t b) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) return 0;
    if ((b >= '0' && b <= '9') || b == '.' || b == ',') return 1;
    if (b < 16) return 2;
    if (b > 240) return 3;
    return 4;
}

}  // namespace

bool CJxlEntropyDecoder::SkipIcc(CJxlBitReader& br) {
    // A decoder refuses encoded profiles of more than 2^28 bytes.
    const uint64_t start = br.BitPosition();
    const uint64_t size = br.U64();
    if (size > (uint64_t(1) << 28) || br.Failed()) return false;
    constexpr size_t kIccContexts = 41;
    Code code;
    if (!ReadDistributions(br, kIccContexts, code, false, 0)) return false;
    SymbolReader symbols(br, code, size);
    uint8_t b1 = 0, b2 = 0;
    for (uint64_t i = 0; i < size; ++i) {
        // As a decoder does: a profile that decodes to more than 256 times the bytes it
        // takes is damaged. This also bounds the work by the bytes read.
        if (br.Failed() || (i > 0 && (i & 0xFFFF) == 0 && i > (br.BitPosition() - start) * 32)) return false;
        const size_t context = i <= 128 ? 0 : 1 + ByteKind1(b1) + ByteKind2(b2) * 8;
        b2 = b1;
        b1 = uint8_t(symbols.Read(context));
    }
    return symbols.FinalStateOk();
}

bool CJxlEntropyDecoder::SkipPermutation(CJxlBitReader& br, uint32_t sections) {
    constexpr size_t kPermutationContexts = 8;
    const auto context = [](uint32_t v) { return size_t(std::min(CeilLog2(uint64_t(v) + 1), 7)); };
    Code code;
    if (!ReadDistributions(br, kPermutationContexts, code, false, 0)) return false;
    SymbolReader symbols(br, code, uint64_t(sections) + 1);
    const uint32_t end = symbols.Read(context(sections));
    if (end > sections) return false;
    uint32_t last = 0;
    for (uint32_t i = 0; i < end && !br.Failed(); ++i) {
        last = symbols.Read(context(last));
        if (last >= sections - i) return false;  // a Lehmer code digit
    }
    return symbols.FinalStateOk();
}
