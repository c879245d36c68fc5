#pragma once

// Where a path finally leads when its symbolic links are followed, also when
// the last link of the chain names a file that does not exist yet. Writers
// use it to replace the file a link names rather than the link, and the
// output checks use it to compare a path that does not exist with the files
// a project reads.

#include <string>

#include "kernel/OVExport.h"

// The most links followed before a chain counts as a loop (the kernel's own
// limit for one lookup).
constexpr int kMaxLinkHops = 40;

// Follows the links of the whole chain starting at path (made absolute
// against the working folder) and gives the final name in resolved. The
// final name is not itself a link: it is a file, a folder, or nothing yet.
// Returns 0, or the errno value that stopped the walk: ELOOP for a chain
// longer than kMaxLinkHops (or a loop), others from lstat or readlink when
// a folder on the way cannot be read.
OV_API int ResolveLinkChain(const std::string& path, std::string& resolved);

// The resolved chain end in canonical absolute form: its folder with every
// link, "." and ".." resolved where the folder exists, and the final name.
// Two paths that name the same file, existing or not, give the same text.
// Falls back to the lexically normal absolute path where nothing resolves.
OV_API std::string CanonicalTarget(const std::string& path);
