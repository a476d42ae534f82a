#pragma once
#include <string>
#include <vector>

class IDevice;

// The device node or image file that `device` finally reads from, through partition windows
// and the scan cache down to the physical drive; empty when it reads from none (a device in
// memory, a cleared cache). A dynamic volume gives the first of its member disks'.
std::string SourcePathOf(IDevice* device);

// Every device node or image file `device` reads from, each once: one for a partition or a
// drive, the member disks' for a dynamic volume; none for a device in memory.
std::vector<std::string> SourcePathsOf(IDevice* device);
