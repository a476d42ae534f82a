#pragma once
#include <memory>

class CDevice;

// Whether `candidate`, an opened drive, is the disk `known` was opened on: the same
// description (bus, vendor, product, revision, serial number), the same size and sector size,
// and the same sector 0 but for its partition table, as a saved scan finds its disk again.
// When `known` never delivered its sector 0 the other three decide. Reads `candidate`'s sector 0.
bool IsSameDisk(CDevice& known, CDevice& candidate);

// The machine's disk that `known` was opened on, opened anew under the number it has now;
// null when no disk is it. Opens every disk of the machine in turn: it may wait for the system.
std::unique_ptr<CDevice> FindSameDisk(CDevice& known);
