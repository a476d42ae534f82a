#pragma once
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of a gzipped fixture below tests/ (`path` relative to it).
inline std::vector<uint8_t> ReadGzFixture(const std::string& path) {
    std::vector<uint8_t> out;
    gzFile in = gzopen((std::string(OPR_TEST_DATA_DIR) + "/" + path).c_str(), "rb");
    if (in == nullptr) return out;
    std::vector<uint8_t> buffer(1 << 16);
    int n = 0;
    while ((n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    gzclose(in);
    return out;
}

// The partitioned disk images of tests/disk/fixtures (made by make_disk_images.sh), unpacked
// into temporary files that are removed with the object.
class UnpackedDiskImage {
public:
    explicit UnpackedDiskImage(const std::string& name) {
        char temp[] = "/tmp/opr-disk-XXXXXX";
        const int fd = mkstemp(temp);
        if (fd < 0) return;
        path_ = temp;
        gzFile in = gzopen((std::string(OPR_TEST_DATA_DIR) + "/disk/fixtures/" + name).c_str(), "rb");
        std::vector<char> buffer(1 << 16);
        int n = 0;
        bool ok = in != nullptr;
        while (ok && (n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0)
            ok = write(fd, buffer.data(), size_t(n)) == n;
        if (in != nullptr) gzclose(in);
        close(fd);
        if (!ok || n < 0) {
            std::remove(path_.c_str());
            path_.clear();
        }
    }
    ~UnpackedDiskImage() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    UnpackedDiskImage(const UnpackedDiskImage&) = delete;
    UnpackedDiskImage& operator=(const UnpackedDiskImage&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
