#pragma once

// Registers the program's string table (every text of the program outside
// the kernel) with the kernel's registry. Called once at start-up, and by
// tests that check messages.
void RegisterProgramStrings();

#include <cstddef>
#include <vector>

struct StringEntry;

// The program's tables as registered, in registry order, with the name of
// each (for checks that every ID is used once).
struct ProgramStringTable {
    const char* name;
    const StringEntry* entries;
    size_t count;
};
std::vector<ProgramStringTable> ProgramStringTables();
