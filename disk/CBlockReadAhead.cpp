#include "disk/CBlockReadAhead.h"

#include <chrono>

namespace {

// How long a thread keeps looking before it sleeps: a block read from memory or examined
// takes well under this, and waking a sleeping thread costs about as much as the read.
constexpr std::chrono::microseconds kSpinTime{500};

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

bool CBlockReadAhead::SerialSource::ReadSectors(void* buffer, uint64_t firstSector, uint64_t count,
                                                int bytesPerSector) {
    if (m_bStopping.load(std::memory_order_relaxed)) return false;
    if (m_bConcurrent) return m_Source.ReadSectors(buffer, firstSector, count, bytesPerSector);
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Source.ReadSectors(buffer, firstSector, count, bytesPerSector);
}

CBlockReadAhead::CBlockReadAhead(IDevice& source, uint32_t blockSectors, int bytesPerSector)
    : m_Source(source, m_bStopping),
      m_nBlockSectors(blockSectors),
      m_nBytesPerSector(bytesPerSector),
      m_pBuffer(new unsigned char[size_t(blockSectors) * size_t(bytesPerSector > 0 ? bytesPerSector : 0)]),
      m_Thread([this] { Run(); }) {}

CBlockReadAhead::~CBlockReadAhead() {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_bStopping.store(true);
    }
    m_Changed.notify_all();
    m_Thread.join();
}

template <class Ready>
void CBlockReadAhead::Await(std::unique_lock<std::mutex>& lock, Ready ready) {
    if (ready()) return;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned turn = 1; !ready(); ++turn) {
        Relax();
        if (turn % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    lock.lock();
    m_Changed.wait(lock, ready);
}

void CBlockReadAhead::Request(uint64_t block) {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_nWanted.load() != kNone) return;
        m_bRead.store(false);
        m_nWanted.store(block);
    }
    m_Changed.notify_all();
}

bool CBlockReadAhead::Take(uint64_t block, std::unique_ptr<unsigned char[]>& window) {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_nWanted.load() != block) {
        // Another block is wanted now: what was asked for before is dropped.
        Await(lock, [this] { return !m_bReading.load(); });
        m_nWanted.store(kNone);
        m_bRead.store(false);
        return false;
    }
    Await(lock, [this] { return m_bRead.load(); });
    window.swap(m_pBuffer);
    m_nWanted.store(kNone);
    m_bRead.store(false);
    return true;
}

void CBlockReadAhead::Run() {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        Await(lock, [this] { return m_bStopping.load() || (m_nWanted.load() != kNone && !m_bRead.load()); });
        if (m_bStopping.load()) return;
        const uint64_t block = m_nWanted.load();
        m_bReading.store(true);
        lock.unlock();
        // Sectors that cannot be read are zeros, as when the scan thread reads a block itself.
        ReadSectorsOrZero(m_Source, m_pBuffer.get(), block * m_nBlockSectors, m_nBlockSectors, m_nBytesPerSector);
        lock.lock();
        m_bReading.store(false);
        m_bRead.store(true);
        m_Changed.notify_all();
    }
}
