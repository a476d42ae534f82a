#pragma once
#include <string>

class IDevice;

// The device node or image file that `device` finally reads from, through partition windows
// and the scan cache down to the physical drive; empty when it reads from none (a device in
// memory, a cleared cache).
std::string SourcePathOf(IDevice* device);
