/*
 * Handles NTFS update-sequence fix-ups over 512-byte strides. Layout reads the array offset and
 * count and keeps only strides whose end and saved word lie in the buffer. CheckFixups compares
 * each stride's last word with the sequence number. ApplyFixups puts the saved words into the
 * stride ends, and UnapplyFixups reverses it.
 */
#include "engine/ntfs/NtfsFixups.h"

#include "engine/model/ByteView.h"

namespace {

constexpr size_t kStride = 512;

// Where the array lies and how many strides of it can be handled inside the buffer.
struct FixupLayout {
    size_t arrayOffset = 0;
    size_t strides = 0;  // strides whose end and saved word both lie inside the buffer
    bool usable = false;  // the sequence number lies inside the buffer
};

FixupLayout Layout(const uint8_t* record, size_t size) {
    ByteView view(record, size);
    FixupLayout layout;
    if (!view.Has(4, 4)) return layout;
    layout.arrayOffset = view.U16(4);
    size_t count = view.U16(6);
    // A count of 0 or 1 names no stride, so nothing is checked or written.
    if (count <= 1) {
        layout.usable = true;
        return layout;
    }
    if (!view.Has(layout.arrayOffset, 2)) return layout;
    layout.usable = true;
    // The first array word is the sequence number. A count of 3 gives 2 strides, whose saved words
    // lie at arrayOffset+2 and +4.
    size_t strides = count - 1;
    size_t i = 0;
    while (i < strides && view.Has(kStride * i, kStride) && view.Has(layout.arrayOffset + 2 * (i + 1), 2)) ++i;
    layout.strides = i;
    return layout;
}

// Stride 0 ends at 510, stride 1 at 1022.
size_t StrideEnd(size_t i) { return kStride * i + kStride - 2; }

}  // namespace

bool CheckFixups(const uint8_t* record, size_t size) {
    FixupLayout layout = Layout(record, size);
    if (!layout.usable) return false;
    ByteView view(record, size);
    uint16_t sequence = view.U16(layout.arrayOffset);
    for (size_t i = 0; i < layout.strides; ++i) {
        if (view.U16(StrideEnd(i)) != sequence) return false;
    }
    return true;
}

bool ApplyFixups(uint8_t* record, size_t size) {
    // Checked first, so a record whose ends do not match is left untouched.
    if (!CheckFixups(record, size)) return false;
    FixupLayout layout = Layout(record, size);
    ByteView view(record, size);
    for (size_t i = 0; i < layout.strides; ++i) {
        StoreU16le(record + StrideEnd(i), view.U16(layout.arrayOffset + 2 * (i + 1)));
    }
    return true;
}

bool UnapplyFixups(uint8_t* record, size_t size) {
    FixupLayout layout = Layout(record, size);
    ByteView view(record, size);
    uint16_t sequence = view.U16(layout.arrayOffset);
    for (size_t i = 0; i < layout.strides; ++i) {
        // Each stride end is saved into the array before the sequence number overwrites it, so a
        // second apply restores the same bytes.
        StoreU16le(record + layout.arrayOffset + 2 * (i + 1), view.U16(StrideEnd(i)));
        StoreU16le(record + StrideEnd(i), sequence);
    }
    return true;
}
