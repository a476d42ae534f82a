#pragma once
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/DiskCatalog.h"
#include "support/LoopDevice.h"

// Mounts `device` on `folder` for the life of the object.
class Mount {
public:
    Mount(const std::string& device, const std::string& folder) : folder_(folder) {
        mounted_ = ::mount(device.c_str(), folder.c_str(), "ext4", 0, nullptr) == 0;
    }
    ~Mount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// Registered disk images stand as the only drives while the object lives.
struct CatalogImage {
    CatalogImage(const std::string& path) : CatalogImage(std::vector<std::string>{path}) {}
    CatalogImage(const std::vector<std::string>& paths) {
        platform::DiskCatalog::ClearImages();
        for (const std::string& path : paths) platform::DiskCatalog::RegisterImage(path, 512);
    }
    ~CatalogImage() { platform::DiskCatalog::ClearImages(); }
};

// A zeroed file of `bytes` bytes.
inline void MakeFile(const std::string& path, uintmax_t bytes) {
    { std::ofstream(path).close(); }
    std::filesystem::resize_file(path, bytes);
}

// An ext4 image made in `folder` and mounted through a loop device on `folder`/mnt for the
// life of the object; `skip` says why when that cannot be done here.
struct MountedExt4 {
    explicit MountedExt4(const std::filesystem::path& folder)
        : image((folder / "ext4.img").string()), mountPoint((folder / "mnt").string()) {
        if (geteuid() != 0) {
            skip = "loop devices and mounts need root";
            return;
        }
        std::filesystem::create_directory(mountPoint);
        MakeFile(image, 16 << 20);
        if (std::system(("mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
            skip = "no mkfs.ext4";
            return;
        }
        loop = std::make_unique<LoopDevice>(image, 512, false);
        if (loop->Name().empty()) {
            skip = "no loop device could be attached here";
            return;
        }
        mount = std::make_unique<Mount>(loop->Path(), mountPoint);
        if (!mount->Mounted()) skip = "ext4 cannot be mounted here";
    }
    std::string image, mountPoint, skip;
    std::unique_ptr<LoopDevice> loop;
    std::unique_ptr<Mount> mount;
};
