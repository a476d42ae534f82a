#pragma once
#include <atomic>
#include <functional>
#include <utility>

// A request, from whoever waits for a disk's reads, that the disk be asked nothing more: every
// thread that reads it looks before each read of the drive, a search for unreadable sectors
// between its reads. What was not read is left untried, and the read reports the disk as
// stopped, as when the disk stops responding, so that the sectors it did not deliver are read
// again later. It holds until every thread that reads for the job has stopped.
class ReadInterruption {
public:
    explicit ReadInterruption(std::function<bool()> requested) : requested_(std::move(requested)) {}

    // True when a stop is asked now; a search that stops for it says so with Met.
    bool Requested() const { return requested_(); }
    void Met() { met_.store(true); }
    // True once a read was cut short by this request.
    bool WasMet() const { return met_.load(); }

private:
    std::function<bool()> requested_;
    std::atomic<bool> met_{false};
};
