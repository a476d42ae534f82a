#pragma once
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of a gzipped fixture below tests/ (`path` relative to it); empty when it cannot
// be read whole.
inline std::vector<uint8_t> ReadGzFixture(const std::string& path) {
    std::vector<uint8_t> out;
    gzFile in = gzopen((std::string(OPR_TEST_DATA_DIR) + "/" + path).c_str(), "rb");
    if (in == nullptr) return out;
    std::vector<uint8_t> buffer(1 << 16);
    int n = 0;
    while ((n = gzread(in, buffer.data(), unsigned(buffer.size()))) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    gzclose(in);
    if (n < 0) out.clear();
    return out;
}

// A disk image in a new temporary file, removed with the object.
class TemporaryImageFile {
public:
    // `bytes` written out (none: an empty file, which a test may then size).
    explicit TemporaryImageFile(const std::vector<uint8_t>& bytes) { Write(bytes); }
    ~TemporaryImageFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TemporaryImageFile(const TemporaryImageFile&) = delete;
    TemporaryImageFile& operator=(const TemporaryImageFile&) = delete;

    // Empty when the file could not be written.
    const std::string& Path() const { return path_; }

protected:
    TemporaryImageFile() = default;
    void Write(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/opr-image-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        path_ = name;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        close(fd);
        if (done != bytes.size()) {
            std::remove(path_.c_str());
            path_.clear();
        }
    }

private:
    std::string path_;
};

// One of the partitioned disk images of tests/disk/fixtures (made by make_disk_images.sh),
// unpacked into a temporary file; no file when the fixture cannot be read.
class UnpackedDiskImage : public TemporaryImageFile {
public:
    explicit UnpackedDiskImage(const std::string& name) {
        const std::vector<uint8_t> bytes = ReadGzFixture("disk/fixtures/" + name);
        if (!bytes.empty()) Write(bytes);
    }
};
