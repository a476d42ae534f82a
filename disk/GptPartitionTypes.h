#pragma once
#include <cstdint>
#include <string>

// A GUID as stored on disk (first three fields little-endian) in its usual 36-character
// upper-case text form, e.g. "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7".
std::string FormatGuid(const uint8_t (&guid)[16]);

// True when the GPT type GUID, as text, is one of the published partition types this program
// lists. The Linux file-system data type of today is not among them.
bool IsKnownGptType(const std::string& typeText);
