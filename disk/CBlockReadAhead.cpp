#include "disk/CBlockReadAhead.h"

#include <cstring>

bool CBlockReadAhead::StoppingSource::ReadSectors(void* buffer, uint64_t firstSector, uint64_t count,
                                                  int bytesPerSector) {
    if (m_bStopping.load(std::memory_order_relaxed)) return false;
    return m_Source.ReadSectors(buffer, firstSector, count, bytesPerSector);
}

SectorReadReport CBlockReadAhead::StoppingSource::ReadSectorsReporting(void* buffer, uint64_t firstSector,
                                                                       uint64_t count, int bytesPerSector) {
    if (!m_bStopping.load(std::memory_order_relaxed))
        return m_Source.ReadSectorsReporting(buffer, firstSector, count, bytesPerSector);
    std::memset(buffer, 0, size_t(count) * size_t(bytesPerSector > 0 ? bytesPerSector : 0));
    SectorReadReport report;
    report.unreadable = count;
    return report;
}

CBlockReadAhead::CBlockReadAhead(IDevice& source, uint32_t blockSectors, int bytesPerSector)
    : m_Source(source, m_bStopping),
      m_nBlockSectors(blockSectors),
      m_nBlockBytes(size_t(blockSectors) * size_t(bytesPerSector > 0 ? bytesPerSector : 0)),
      m_pBuffer(new unsigned char[m_nBlockBytes]),
      m_Stage([this](uint64_t block) { ReadInto(block); }) {}

CBlockReadAhead::~CBlockReadAhead() {
    // A read that begins from now on fails at once; the stage, destroyed next, waits for the
    // read under way (which a stop asked of the source's reads cuts short).
    m_bStopping.store(true);
}

void CBlockReadAhead::ReadFrom(uint64_t block) {
    m_nNext = block;
    if (m_nNext < m_nEnd) m_Stage.Begin(m_nNext);
}

void CBlockReadAhead::Start(uint64_t first, uint64_t end) {
    m_Stage.Wait();
    m_nEnd = end;
    ReadFrom(first);
}

bool CBlockReadAhead::Take(uint64_t block, std::unique_ptr<unsigned char[]>& window, SectorReadReport& report) {
    m_Stage.Wait();
    if (block != m_nNext || block >= m_nEnd) {
        m_nNext = m_nEnd = 0;  // stopped: nothing is read until the next Start
        return false;
    }
    window.swap(m_pBuffer);
    report = m_Report;
    // A read that stopped (the disk stopped responding, or a stop was asked) ends the run:
    // the next block is not asked for until it is loaded.
    if (report.stopped)
        m_nNext = m_nEnd = 0;
    else
        ReadFrom(block + 1);
    return true;
}

void CBlockReadAhead::ReadInto(uint64_t block) {
    // Sectors that cannot be read are zeros, as when the scan thread reads a block itself; so
    // is a block whose device failed in a way it reports by throwing (out of memory).
    try {
        m_Report = m_Source.ReadSectorsReporting(m_pBuffer.get(), block * m_nBlockSectors, m_nBlockSectors,
                                                 int(m_nBlockBytes / m_nBlockSectors));
    } catch (...) {
        std::memset(m_pBuffer.get(), 0, m_nBlockBytes);
        m_Report = SectorReadReport{};
        m_Report.unreadable = m_nBlockSectors;
    }
}
