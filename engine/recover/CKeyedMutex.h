#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

// Mutual exclusion by name within the process: every thread that locks the same key waits
// for the one holding it. Keys live only while someone holds or waits for them.
class CKeyedMutex {
public:
    class Lock {
    public:
        Lock(CKeyedMutex& owner, std::string key);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CKeyedMutex& owner_;
        std::string key_;
    };

    // The process-wide instance that guards writes of one found file's copy.
    static CKeyedMutex& ForFoundFiles();

private:
    struct Entry {
        bool held = false;
        int users = 0;
        std::condition_variable released;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};
