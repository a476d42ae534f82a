#include "platform/MessagePump.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_lock;
std::function<void()> g_hook;
}  // namespace

void SetMessagePumpHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hook = std::move(hook);
}

void PumpMessages() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_hook;
    }
    if (hook) hook();
}

}  // namespace platform
