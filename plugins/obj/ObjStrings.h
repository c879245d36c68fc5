#pragma once

// The plug-in's own string table. Its IDs overlap the program's, so it is
// never registered with the kernel and never read through LoadResString.

#include <cstdint>
#include <string>

namespace quillo {

// The text of an entry (UTF-8, at most 1023 bytes), or "" for an unknown ID.
const char* ObjText(uint16_t id);

// The text of an entry with each "%s" replaced by the next argument in turn;
// no length limit, so long paths are never cut.
std::string FormatObjText(uint16_t id, const char* arg1, const char* arg2 = nullptr);

}  // namespace quillo
