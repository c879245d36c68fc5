/*
 * Finds a text by its numeric identifier in a private constant table, searched from front to back,
 * and returns a pointer to a string literal, which stays valid for the whole run and must not be
 * freed.
 */
#include "plugins/3ds/Strings3ds.h"

namespace {

struct Entry {
    uint16_t id;
    const char* text;
};

// Rows may stand in any order, as the lookup compares identifiers one by one; if an identifier
// were entered twice, its first row would win.
constexpr Entry kTable[] = {
    {kStr3dsFilterName, "3DS Files"},
    {kStr3dsFilePattern, "*.3ds"},
    {kStr3dsImportCaption, "3DS Import"},
    {kStr3dsNoMesh, "The 3DS file does not contain any mesh geometry, so nothing could be read."},
    {kStr3dsNoMemory,
     "The 3DS file could not be read because not enough memory is available. Close some applications and try "
     "again."},
    {kStr3dsInvalid,
     "The 3DS file could not be read because it is invalid, corrupt, or in an unrecognized format."},
    {kStr3dsBadIndices, "The 3DS file could not be read because it contains invalid vertex indices."},
    {kStr3dsExportCaption, "3DS Export"},
    {kStr3dsTooLarge,
     "The model could not be exported as a 3DS file because it contains too many vertices or faces (3DS has "
     "a "
     "limit of 65535 vertices and faces per model)."},
    {kStr3dsBlended,
     "The 3DS file format does not support blended layers. Overlapping blended layers will not export "
     "correctly. "
     "You can generate a blended map or a patchwork (in the Action menu) to correct this problem. Do you "
     "wish to "
     "continue anyway?"},
    {kStr3dsBaseMaterial, "base"},
    {kStr3dsMaterial, "Material"},
    {kStr3dsDummy, "dummy"},
    {kStr3dsMesh, "mesh"},
};

}  // namespace

const char* Text3ds(uint16_t id) {
    for (const Entry& e : kTable) {
        if (e.id == id) {
            return e.text;
        }
    }
    // An empty text rather than null, so the result can be shown without a test.
    return "";
}
