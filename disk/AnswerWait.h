#pragma once
#include <array>
#include <chrono>
#include <functional>

// How a device waits for a drive that stopped answering before it takes the drive as stopped:
// a flaky reader or cable drops out for a moment and then answers again by itself. The drive
// is asked for sectors it delivered before after each of these pauses, about five seconds in
// all. The pauses go through one sleep for the whole program, which tests replace with a
// clock of their own so that nothing really sleeps.
namespace answer_wait {

constexpr std::array<std::chrono::milliseconds, 5> kPauses{
    std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
    std::chrono::milliseconds(1500), std::chrono::milliseconds(1750)};

// Sleeps the span given, or less when `stop` says so first.
using Sleep = std::function<void(std::chrono::milliseconds span, const std::function<bool()>& stop)>;

// Puts `sleep` in place of the one in use (null: the real one) and returns the one replaced.
// Set while no drive waits.
Sleep SetSleep(Sleep sleep);

// Sleeps `span` unless `stop` says stop first: false when it did. The real sleep looks at
// `stop` every 20 ms.
bool SleepUnless(std::chrono::milliseconds span, const std::function<bool()>& stop);

}  // namespace answer_wait
