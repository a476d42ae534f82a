#pragma once
#include <functional>

namespace platform {

// Long loops call PumpMessages so that windows stay alive. The user interface installs the
// hook on its own thread; pumping runs the hook only on that thread and does nothing elsewhere
// (or before a hook is installed).
void SetMessagePumpHook(std::function<void()> hook);
void PumpMessages();

}  // namespace platform
