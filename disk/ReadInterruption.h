#pragma once
#include <atomic>
#include <functional>
#include <utility>

// A request, from whoever waits for a disk's reads, that a search of the disk for unreadable
// sectors stop between its reads. The search leaves what it did not decide untried, and the
// read it belongs to reports the disk as stopped, as when the disk stops responding, so that
// the sectors it did not deliver are read again later. Asked from any reading thread.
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
