#pragma once
#include <memory>

class CDevice;

// Whether `candidate`, an opened drive, is the disk `known` was opened on: the same
// description (bus, vendor, product, revision, serial number), the same size and sector size,
// and, read from the candidate drive itself past the system's cache, the sectors `known`
// keeps of what it read (its sector 0 whole and a few sectors spread over the disk): none
// differs, and enough read as kept to tell the disk; a sector that has gone weak since counts
// neither way (DiskFingerprint::ReadBackFrom). A description tells a card reader, not the
// card in it, and a camera card's sector 0 is zeros apart from its table: only the contents
// tell two such cards apart. When `known` has read nothing, nothing tells its disk and no
// candidate is it.
bool IsSameDisk(CDevice& known, CDevice& candidate);

// The machine's disk that `known` was opened on, opened anew under the number it has now;
// null when no disk is it. Opens every disk of the machine in turn: it may wait for the system.
std::unique_ptr<CDevice> FindSameDisk(CDevice& known);
