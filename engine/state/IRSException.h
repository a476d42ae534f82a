#pragma once

// Error codes of the scan-state stream.
enum RSErrorCode {
    kRSErrorBadHeader = 2,       // stored version 3 or more, or description length above 100
    kRSErrorWrongMode = 3,       // a reading operation on the writer or a writing one on the reader
    kRSErrorCutShort = 5,        // a block is cut short or damaged, or a read passes the section's end
    kRSErrorWriteFailed = 6,     // a write failed, no file is open, or a section would pass 4 GiB
    kRSErrorNoSuchSection = 7,   // the reader found no section with the asked GUID
    kRSErrorNoOpenSection = 8,   // a payload operation without an open section
};

// What the scan-state stream throws; callers catch it by reference and give up the load or save.
class IRSException {
public:
    virtual ~IRSException() = default;
    virtual int GetErrorCode() const = 0;
};
