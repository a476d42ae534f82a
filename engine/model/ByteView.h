#pragma once
#include <cstddef>
#include <cstdint>

// A read-only window {pointer, size} over bytes that came from a disk or a file. Every read
// is bounds-checked: a field that does not lie wholly inside the window reads as 0, and a
// sub-window that does not fit is empty. Callers that must tell "0" from "outside" ask Has()
// first. Checks are written as `off <= size && len <= size - off`, so no sum can wrap.
class ByteView {
public:
    ByteView() = default;
    ByteView(const void* data, size_t size) : m_pData(static_cast<const uint8_t*>(data)), m_nSize(data ? size : 0) {}

    const uint8_t* Data() const { return m_pData; }
    size_t Size() const { return m_nSize; }
    bool Empty() const { return m_nSize == 0; }

    // True when the `len` bytes at `off` lie inside the window.
    bool Has(size_t off, size_t len) const { return off <= m_nSize && len <= m_nSize - off; }

    uint8_t U8(size_t off) const { return Has(off, 1) ? m_pData[off] : 0; }
    uint16_t U16(size_t off) const { return static_cast<uint16_t>(UIntN(off, 2)); }
    uint32_t U32(size_t off) const { return static_cast<uint32_t>(UIntN(off, 4)); }
    uint64_t U64(size_t off) const { return UIntN(off, 8); }

    // The little-endian unsigned value of the `n` bytes at `off` (n from 0 to 8; 0 gives 0).
    uint64_t UIntN(size_t off, size_t n) const {
        if (n > 8 || !Has(off, n)) return 0;
        uint64_t v = 0;
        for (size_t i = n; i > 0; --i) v = (v << 8) | m_pData[off + i - 1];
        return v;
    }

    // The little-endian two's-complement value of the `n` bytes at `off`, sign-extended from
    // the top bit of its last byte (n from 1 to 8; 0 or outside gives 0).
    int64_t IntN(size_t off, size_t n) const {
        if (n == 0 || n > 8 || !Has(off, n)) return 0;
        uint64_t v = UIntN(off, n);
        if (n < 8 && (v >> (8 * n - 1)) != 0) v |= ~uint64_t{0} << (8 * n);
        return static_cast<int64_t>(v);
    }

    // True when the `len` bytes at `off` equal `text`.
    bool Equals(size_t off, const void* text, size_t len) const {
        if (!Has(off, len)) return false;
        const auto* t = static_cast<const uint8_t*>(text);
        for (size_t i = 0; i < len; ++i)
            if (m_pData[off + i] != t[i]) return false;
        return true;
    }
    // The same, ignoring the case of ASCII letters.
    bool EqualsNoCase(size_t off, const char* text, size_t len) const {
        if (!Has(off, len)) return false;
        auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c; };
        for (size_t i = 0; i < len; ++i)
            if (lower(m_pData[off + i]) != lower(uint8_t(text[i]))) return false;
        return true;
    }

    // The `len` bytes at `off`, or an empty view when they do not fit.
    ByteView Sub(size_t off, size_t len) const { return Has(off, len) ? ByteView(m_pData + off, len) : ByteView(); }
    // Everything from `off` to the end, or an empty view when `off` is past the end.
    ByteView From(size_t off) const { return off <= m_nSize ? ByteView(m_pData + off, m_nSize - off) : ByteView(); }

private:
    const uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
};

// Little-endian stores into a caller's buffer that is known to hold the bytes.
inline void StoreU16le(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
