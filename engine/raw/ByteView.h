#pragma once
#include <cstddef>
#include <cstdint>

// A read-only view of bytes read from a disk. Every field access is checked against the
// view's size: a field that does not lie wholly inside the view yields false, never a read
// outside it.
struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;

    bool Has(size_t offset, size_t length) const { return offset <= size && length <= size - offset; }

    bool U8(size_t offset, uint8_t& value) const {
        if (!Has(offset, 1)) return false;
        value = data[offset];
        return true;
    }
    bool LE16(size_t offset, uint16_t& value) const {
        if (!Has(offset, 2)) return false;
        value = uint16_t(data[offset] | data[offset + 1] << 8);
        return true;
    }
    bool LE32(size_t offset, uint32_t& value) const {
        if (!Has(offset, 4)) return false;
        value = uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
                uint32_t(data[offset + 3]) << 24;
        return true;
    }
    // True when the bytes at offset equal the `length` bytes of `text`.
    bool Equals(size_t offset, const void* text, size_t length) const;
    // The same, ignoring the case of ASCII letters.
    bool EqualsNoCase(size_t offset, const char* text, size_t length) const;
};

inline bool ByteView::Equals(size_t offset, const void* text, size_t length) const {
    if (!Has(offset, length)) return false;
    const auto* t = static_cast<const uint8_t*>(text);
    for (size_t i = 0; i < length; ++i)
        if (data[offset + i] != t[i]) return false;
    return true;
}

inline bool ByteView::EqualsNoCase(size_t offset, const char* text, size_t length) const {
    if (!Has(offset, length)) return false;
    auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c; };
    for (size_t i = 0; i < length; ++i)
        if (lower(data[offset + i]) != lower(uint8_t(text[i]))) return false;
    return true;
}
