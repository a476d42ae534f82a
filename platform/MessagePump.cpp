#include "platform/MessagePump.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {
std::mutex g_lock;
std::function<void()> g_hook;
std::thread::id g_hookThread;
}  // namespace

void SetMessagePumpHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hook = std::move(hook);
    g_hookThread = std::this_thread::get_id();
}

void PumpMessages() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Windows belong to the thread that installed the hook; on a worker (the scan thread
        // runs the carving size rules) there is nothing of its own to pump.
        if (std::this_thread::get_id() != g_hookThread) return;
        hook = g_hook;
    }
    if (hook) hook();
}

bool RunWhilePumping(const std::function<void()>& body, std::chrono::milliseconds pause) {
    std::atomic<int> done{0};
    std::thread worker;
    try {
        worker = std::thread([&] {
            body();
            done.store(1);
        });
    } catch (const std::system_error&) {
        return false;
    }
    while (done.load() == 0) {
        std::this_thread::sleep_for(pause);
        PumpMessages();
    }
    worker.join();
    return true;
}

}  // namespace platform
