#pragma once

// The material library (".mtl") side of an import: the texture file of each
// material the OBJ file used.

#include <cstdint>

struct LayerImportInfo;

namespace quillo {

// Reads the library text and, for every material whose "newmtl" name equals
// a suggested layer's name (case-sensitive; the whole rest of the statement is
// the name), takes its "map_Kd" statement: the file name is the rest of the
// statement after the texture options, exactly as written, and "-clamp on"
// turns tiling off (any other value turns it on). Materials the OBJ file did
// not use are passed over. A "newmtl" without a name, or a "map_Kd" of a used
// material without a file name, throws FException kBadFileFormat; what was
// filled in before stays.
void ReadMaterialLibrary(const char* begin, const char* end, LayerImportInfo* layers, uint32_t count);

}  // namespace quillo
