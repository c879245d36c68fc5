/*
 * Expands one list of string tables three times: to declare each table with its count, to register
 * them all, and to return them with their names.
 */
#include "app/ProgramStrings.h"

#include "kernel/StringTable.h"

// Each area of the program keeps its texts in its own app/Strings*.cpp file
// and is listed here.
#define OV_STRING_TABLES(X)                                                                                  \
    X(kPluginHostStrings)                                                                                    \
    X(kProjectStrings)                                                                                       \
    X(kRenderStrings)                                                                                        \
    X(kHardeningStrings)                                                                                     \
    X(kPatchworkStrings)                                                                                     \
    X(kLiveLinkStrings) X(kShellStrings) X(kHotKeyStrings) X(kTextureWindowStrings) X(kFaceSelectionStrings) \
        X(kPaintStrings) X(kControlPointStrings)

// A const object at namespace scope is local to its file by default, so the defining files need
// external linkage too. Each name in the list requires a matching Count symbol, such as
// kProjectStringsCount, or the link fails.
#define OV_DECLARE_TABLE(name)       \
    extern const StringEntry name[]; \
    extern const size_t name##Count;
OV_STRING_TABLES(OV_DECLARE_TABLE)

void RegisterProgramStrings() {
#define OV_REGISTER_TABLE(name) RegisterStringTable(name, name##Count);
    OV_STRING_TABLES(OV_REGISTER_TABLE)
}

std::vector<ProgramStringTable> ProgramStringTables() {
// #name turns the identifier into text, so kProjectStrings is listed as "kProjectStrings". The
// macro appends to the local named tables, which must be declared before the expansion.
#define OV_LIST_TABLE(name) tables.push_back({#name, name, name##Count});
    std::vector<ProgramStringTable> tables;
    OV_STRING_TABLES(OV_LIST_TABLE)
    return tables;
}
