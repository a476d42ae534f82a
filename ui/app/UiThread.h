#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// How workers and the user-interface thread meet. A worker never touches a widget: it hands
// the call to the user-interface thread and waits for it (a synchronous message). The
// user-interface thread never waits for a worker without keeping its windows alive.
namespace ui {

// True on the thread that runs the application's event loop.
bool IsUiThread();

// Runs `call` on the user-interface thread and returns when it has run: directly there,
// as a blocking queued call from any other thread.
void SendToUi(const std::function<void()>& call);

// Lets the engine's long loops pump this thread's events (platform::PumpMessages).
void InstallMessagePump();

// Handles pending events, once.
void PumpOnce();

// Keeps the window alive for `span` instead of sleeping on it: handles events, sleeping a
// millisecond between rounds.
void PumpFor(std::chrono::milliseconds span);

// Handles events until `flag` is set, sleeping in the event wait between them (no busy
// loop): a worker that sets the flag and calls WakeUiThread ends the wait at once, any
// other setter within one tick. Meanwhile Enter and Escape reach the focused widget as
// Space, so they cannot close or accept a dialog behind a progress panel.
constexpr int kPumpTickMs = 10;
void PumpUntil(const std::atomic<int>& flag);

// Wakes the user-interface thread from its event wait; safe from any thread.
void WakeUiThread();

// Joins `thread` while pumping events, so that the worker's synchronous messages are
// served. Safe on a thread that is not joinable.
void JoinPumping(std::thread& thread);

}  // namespace ui
