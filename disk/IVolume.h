#pragma once
#include <cstdint>
#include <memory>
#include <vector>

// A volume analyser: names one file system of a volume, its size as the file system records
// it and its label, from the volume's first sectors. It analyses when constructed and
// afterwards only answers.
class IVolume {
public:
    virtual ~IVolume() = default;
    virtual int GetFileSystemType() const = 0;  // FileSystemKind; 0 when the volume is not of this file system
    virtual uint64_t GetTotalSectors() const = 0;
    // Copies min(length, 100) bytes of the zero-filled label into `buffer`.
    virtual void GetVolumeLabel(char* buffer, unsigned length) const = 0;
};

using VolumeProbeList = std::vector<std::unique_ptr<IVolume>>;

// What the first analyser that recognised a volume found.
struct VolumeProbeResult {
    int fileSystemKind = 0;
    uint64_t totalSectors = 0;
    char label[100] = {};
};

// The answering half shared by the analysers: they fill the three fields when constructed.
class CVolumeAnalyze : public IVolume {
public:
    int GetFileSystemType() const override { return m_nFileSystemType; }
    uint64_t GetTotalSectors() const override { return m_nTotalSectors; }
    void GetVolumeLabel(char* buffer, unsigned length) const override;

protected:
    int m_nFileSystemType = 0;
    char m_szLabel[100] = {};
    uint64_t m_nTotalSectors = 0;
};
