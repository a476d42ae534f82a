#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The readers of one drive that wait for it to answer, and the reads kept off meanwhile: what a
// read delivers while a wait goes on may be another card's, put in during the wait.
class AnswerGates {
public:
    // Held while a reader waits for the drive to answer.
    class Held {
    public:
        explicit Held(AnswerGates& gates);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        AnswerGates& gates_;
    };

    // Returns once no reader waits for the drive to answer, with the count of waits begun by
    // then, for AwaitedSince.
    uint64_t WaitWhileAwaited();
    // Whether a wait began since WaitWhileAwaited returned `awaitsBegun`, or goes on.
    bool AwaitedSince(uint64_t awaitsBegun) const;

private:
    std::mutex lock_;                   // changes of awaiting_
    std::condition_variable decided_;   // awaiting_ fell
    std::atomic<int> awaiting_{0};      // readers waiting
    std::atomic<uint64_t> begun_{0};    // waits so far
};
