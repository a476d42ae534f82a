#include "engine/recover/CKeyedMutex.h"

#include <utility>

CKeyedMutex::Lock::Lock(CKeyedMutex& owner, std::string key) : owner_(owner), key_(std::move(key)) {
    std::unique_lock<std::mutex> guard(owner_.mutex_);
    Entry& entry = owner_.entries_[key_];
    ++entry.users;
    entry.released.wait(guard, [&] { return !entry.held; });
    entry.held = true;
}

CKeyedMutex::Lock::~Lock() {
    std::lock_guard<std::mutex> guard(owner_.mutex_);
    auto it = owner_.entries_.find(key_);
    it->second.held = false;
    if (--it->second.users == 0)
        owner_.entries_.erase(it);
    else
        it->second.released.notify_one();
}

CKeyedMutex& CKeyedMutex::ForFoundFiles() {
    static CKeyedMutex instance;
    return instance;
}
