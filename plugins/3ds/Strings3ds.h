#pragma once

// The 3DS plug-in's own texts. Plug-ins keep private tables: their
// identifiers overlap the program's.

#include <cstdint>

enum : uint16_t {
    kStr3dsFilterName = 1024,
    kStr3dsFilePattern = 1025,
    kStr3dsImportCaption = 2048,
    kStr3dsNoMesh = 2049,
    kStr3dsNoMemory = 2050,
    kStr3dsInvalid = 2051,
    kStr3dsBadIndices = 2052,
    kStr3dsExportCaption = 2053,
    kStr3dsTooLarge = 2054,
    kStr3dsBlended = 2055,
    kStr3dsBaseMaterial = 3072,
    kStr3dsMaterial = 3073,
    kStr3dsDummy = 3074,
    kStr3dsMesh = 3075,
};

// The text of an identifier of the table above; "" for any other.
const char* Text3ds(uint16_t id);
