#include "disk/CBlockReadAhead.h"

#include "disk/SpinThenWait.h"

bool CBlockReadAhead::StoppingSource::ReadSectors(void* buffer, uint64_t firstSector, uint64_t count,
                                                  int bytesPerSector) {
    if (m_bStopping.load(std::memory_order_relaxed)) return false;
    return m_Source.ReadSectors(buffer, firstSector, count, bytesPerSector);
}

CBlockReadAhead::CBlockReadAhead(IDevice& source, uint32_t blockSectors, int bytesPerSector)
    : m_Source(source, m_bStopping),
      m_nBlockSectors(blockSectors),
      m_nBlockBytes(size_t(blockSectors) * size_t(bytesPerSector > 0 ? bytesPerSector : 0)) {
    for (size_t i = 0; i < kBlocksAhead; ++i) m_Free.emplace_back(new unsigned char[m_nBlockBytes]);
    m_nFreeCount.store(m_Free.size());
    m_Thread = std::thread([this] { Run(); });
}

CBlockReadAhead::~CBlockReadAhead() {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_bStopping.store(true);
    }
    m_Changed.notify_all();
    m_Thread.join();
}

bool CBlockReadAhead::HasWork() const {
    return m_nNext.load() < m_nEnd.load() && m_nFreeCount.load() > 0;
}

void CBlockReadAhead::Stop(std::unique_lock<std::mutex>& lock) {
    m_nEnd.store(m_nNext.load());
    SpinThenWait(lock, m_Changed, [this] { return !m_bReading.load(); });
    for (ReadBlock& r : m_Read) m_Free.push_back(std::move(r.bytes));
    m_Read.clear();
    m_nReadCount.store(0);
    m_nFreeCount.store(m_Free.size());
    m_nExpected = ~uint64_t(0);
}

void CBlockReadAhead::Start(uint64_t first, uint64_t end) {
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        Stop(lock);
        m_nNext.store(first);
        m_nEnd.store(end);
        m_nExpected = first;
    }
    m_Changed.notify_all();
}

bool CBlockReadAhead::Take(uint64_t block, std::unique_ptr<unsigned char[]>& window) {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (block != m_nExpected || block >= m_nEnd.load()) {
        Stop(lock);
        return false;
    }
    SpinThenWait(lock, m_Changed, [this] { return m_nReadCount.load() > 0; });
    ReadBlock read = std::move(m_Read.front());
    m_Read.pop_front();
    m_nReadCount.store(m_Read.size());
    m_Free.push_back(std::move(window));
    m_nFreeCount.store(m_Free.size());
    window = std::move(read.bytes);
    ++m_nExpected;
    lock.unlock();
    m_Changed.notify_all();
    return true;
}

void CBlockReadAhead::Run() {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        SpinThenWait(lock, m_Changed, [this] { return m_bStopping.load() || HasWork(); });
        if (m_bStopping.load()) return;
        Buffer bytes = std::move(m_Free.back());
        m_Free.pop_back();
        m_nFreeCount.store(m_Free.size());
        const uint64_t block = m_nNext.load();
        m_nNext.store(block + 1);
        m_bReading.store(true);
        lock.unlock();
        // Sectors that cannot be read are zeros, as when the scan thread reads a block itself.
        ReadSectorsOrZero(m_Source, bytes.get(), block * m_nBlockSectors, m_nBlockSectors,
                          int(m_nBlockBytes / m_nBlockSectors));
        lock.lock();
        m_Read.push_back({block, std::move(bytes)});
        m_nReadCount.store(m_Read.size());
        m_bReading.store(false);
        m_Changed.notify_all();
    }
}
