#include "disk/AnswerGates.h"

AnswerGates::Held::Held(AnswerGates& gates) : gates_(gates) {
    std::lock_guard<std::mutex> guard(gates_.lock_);
    ++gates_.awaiting_;
    ++gates_.begun_;
}

AnswerGates::Held::~Held() {
    {
        std::lock_guard<std::mutex> guard(gates_.lock_);
        --gates_.awaiting_;
    }
    gates_.decided_.notify_all();
}

uint64_t AnswerGates::WaitWhileAwaited() {
    // Counted before it looks: a wait that begins right after the look has been counted since.
    const uint64_t begun = begun_.load();
    if (awaiting_.load() == 0) return begun;
    std::unique_lock<std::mutex> lock(lock_);
    decided_.wait(lock, [this] { return awaiting_ == 0; });
    return begun_.load();  // Held changes both under the lock
}

bool AnswerGates::AwaitedSince(uint64_t awaitsBegun) const {
    return awaiting_.load() != 0 || begun_.load() != awaitsBegun;
}
