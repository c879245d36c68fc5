#pragma once

// The string-table registry behind String::LoadResString. The kernel
// registers its own texts; the program registers its table at start-up
// (RegisterProgramStrings in app/). Plug-ins keep private tables of their own
// and never read this one.

#include <cstddef>
#include <cstdint>

#include "kernel/OVExport.h"

struct StringEntry {
    uint16_t id;
    const char* text;  // UTF-8, static storage
};

// Adds a table of static entries; may be called for any number of tables.
// Registering the same table twice changes nothing. An ID found in an
// earlier table wins over a later one.
OV_API void RegisterStringTable(const StringEntry* entries, size_t count);

// The text of an entry, or null when no registered table has it.
OV_API const char* FindResString(uint16_t id);
