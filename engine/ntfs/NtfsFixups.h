#pragma once
#include <cstddef>
#include <cstdint>

// Update-sequence fix-ups of NTFS multi-sector records (FILE and INDX). The array at the
// record's update-sequence offset (16-bit at 4, word count at 6) holds the sequence number and
// then one saved word per 512-byte stride; on disk, the last word of every stride holds the
// sequence number instead. The stride is 512 bytes whatever the sector size.
//
// Only strides that lie wholly inside the buffer (and whose saved word does too) are checked or
// touched, so a record cut short by the end of a buffer is handled as far as it goes.

// True when every stride end inside the buffer holds the sequence number (always true for a
// count of 0 or 1); false when the array's sequence number is not inside the buffer.
bool CheckFixups(const uint8_t* record, size_t size);
// Checks, then puts the saved words back at the stride ends. False, record unchanged, when
// the check fails.
bool ApplyFixups(uint8_t* record, size_t size);
// Saves every stride end into the array and writes the sequence number there, returning the
// record to its on-disk form. Always true.
bool UnapplyFixups(uint8_t* record, size_t size);

// Applies the fix-ups of a buffer it does not own for the length of a scope and puts them
// back when the scope ends; does nothing when the stride ends do not match.
class ScopedFixups {
public:
    ScopedFixups(uint8_t* record, size_t size) : m_pRecord(record), m_nSize(size), m_bApplied(ApplyFixups(record, size)) {}
    ~ScopedFixups() {
        if (m_bApplied) UnapplyFixups(m_pRecord, m_nSize);
    }
    ScopedFixups(const ScopedFixups&) = delete;
    ScopedFixups& operator=(const ScopedFixups&) = delete;

    bool Applied() const { return m_bApplied; }

private:
    uint8_t* m_pRecord;
    size_t m_nSize;
    bool m_bApplied;
};
