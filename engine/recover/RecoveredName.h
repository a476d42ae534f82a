#pragma once
#include <string>
#include <string_view>

// Names of recovered files and folders come from a damaged disk. Before one becomes a path
// element it is made safe: '/' turns into '_', an empty name, "." and ".." become
// underscores, and a name longer than the target's limit of 255 bytes is shortened at a
// UTF-8 character boundary, keeping its extension. (A name is taken up to its first zero
// byte, so no zero reaches a path.)
std::string SafeFileName(std::string_view name);

// base + suffix + extension, with base shortened at a character boundary so that the whole
// fits 255 bytes. Used for numbered names ("a_000.jpg").
std::string FitFileName(std::string_view base, std::string_view suffix, std::string_view extension);

// The extension of a name for numbering: from its last '.', which must not be the first
// character; empty when there is none.
std::string_view NameExtension(std::string_view name);

// A form that file systems with stricter rules (FAT, NTFS, exFAT) accept too, for names a
// target refused: characters they forbid, control characters and bytes that are not
// UTF-8 become '_'; trailing dots and blanks are dropped.
std::string PortableFileName(std::string_view name);
