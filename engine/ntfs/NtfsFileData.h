#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/ntfs/MftRecordSet.h"

class CNode;
class IDevice;

// Readers that go back to the disk for a found NTFS file, through the MFT record its
// record names. Every reader answers false (or null) without a message when the node is not
// an NTFS file, the sector size is neither 512 nor 4096, the record fails its check or the
// attribute is missing or too large.

constexpr size_t kResidentDataCapacity = 4096;
constexpr size_t kAttributeValueCapacity = 65536;

// The record set of the node's file: its MFT record read from the disk (16 sectors at the
// record reference) with the extension records it names. Null for a root, a folder, a node
// without an NTFS record, or a record that fails its check.
std::unique_ptr<MftRecordSet> OpenFileRecordSet(CNode* node, IDevice* device);

// The first unnamed $DATA attribute across the set's records, counting the $DATA attributes
// as FindAttributeAnywhere numbers them; none when they run out first. Each record is walked
// once.
NtfsAttribute FindUnnamedData(MftRecordSet& set);

// The data of a file whose unnamed $DATA is resident and at most 4,096 bytes; `dest` holds
// kResidentDataCapacity bytes.
bool ReadResidentData(CNode* node, IDevice* device, size_t* length, uint8_t* dest);

// The $EFS stream of an encrypted file (its $LOGGED_UTILITY_STREAM), which begins with its
// own length; `dest` holds kAttributeValueCapacity bytes. At most that much is returned.
bool ReadEfsStream(CNode* node, IDevice* device, size_t* length, uint8_t* dest);

// The value of an attribute, at most kAttributeValueCapacity bytes: a resident value as it
// stands, a non-resident one read from its runs (an extent beyond the room left is read in
// part; sparse extents read as zeros). `dest` holds kAttributeValueCapacity bytes.
bool ReadAttributeValue(const NtfsAttribute& attribute, size_t* length, uint8_t* dest, uint64_t partitionStart,
                        int sectorsPerCluster, IDevice* device);
