#pragma once
#include <cstddef>
#include <memory>

#include "platform/DiskHandle.h"

// Where a disk device keeps its open handle, so that a handle can be put in the place of one
// that reads no more while other threads read through it: each use holds the handle it took
// until the call ends, and the old handle closes once the last such call is over.
class DiskHandleSlot {
public:
    DiskHandleSlot() = default;
    DiskHandleSlot(const DiskHandleSlot&) = delete;
    DiskHandleSlot& operator=(const DiskHandleSlot&) = delete;

    DiskHandleSlot& operator=(std::unique_ptr<platform::DiskHandle> handle) {
        std::atomic_store(&m_Handle, std::shared_ptr<platform::DiskHandle>(std::move(handle)));
        return *this;
    }
    void Put(std::shared_ptr<platform::DiskHandle> handle) { std::atomic_store(&m_Handle, std::move(handle)); }
    void reset() { std::atomic_store(&m_Handle, std::shared_ptr<platform::DiskHandle>()); }
    // The handle, held for the whole expression it is used in.
    std::shared_ptr<platform::DiskHandle> Get() const { return std::atomic_load(&m_Handle); }
    std::shared_ptr<platform::DiskHandle> operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator!=(std::nullptr_t) const { return Get() != nullptr; }

private:
    std::shared_ptr<platform::DiskHandle> m_Handle;
};
