#pragma once
#include <chrono>
#include <functional>

namespace platform {

// Long loops call PumpMessages so that windows stay alive. The user interface installs the
// hook on its own thread; pumping runs the hook only on that thread and does nothing elsewhere
// (or before a hook is installed).
void SetMessagePumpHook(std::function<void()> hook);
void PumpMessages();

// Runs `body` on a thread of its own while this thread keeps its windows alive, pumping
// after every `pause` until the body has returned. False, without running it, when no
// thread can be started. The body must not throw.
bool RunWhilePumping(const std::function<void()>& body,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(1));

}  // namespace platform
