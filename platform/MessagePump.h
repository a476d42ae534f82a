#pragma once
#include <functional>

namespace platform {

// Long loops on the user-interface thread call PumpMessages so that windows stay alive.
// The user interface installs the hook; until then pumping does nothing.
void SetMessagePumpHook(std::function<void()> hook);
void PumpMessages();

}  // namespace platform
