/*
 * Looks up the plug-in's fixed messages by ID and fills in their "%s" places. FormatObjText walks
 * the text that ObjText returns, so an unknown ID gives an empty string in both.
 */
#include "plugins/obj/ObjStrings.h"

#include <cstring>

namespace quillo {

namespace {

struct Entry {
    uint16_t id;
    const char* text;
};

constexpr Entry kTable[] = {
    {1024, "Wavefront Files"},
    {1025, "*.obj"},
    {1026, ".mtl"},
    {2048, "OBJ Import"},
    {2049, "The Wavefront (OBJ) file does not contain any mesh geometry, so nothing could be read."},
    {2050,
     "The Wavefront (OBJ) file could not be read because not enough memory is available. Close some "
     "applications and try again."},
    {2051,
     "The Wavefront (OBJ) file could not be read because it is invalid, corrupt, or in an unrecognized "
     "format."},
    {2053, "Would you like to select a material file (.MTL) from which to read texture information?"},
    {2054, "An error occurred while trying to read the material file \"%s\":\n\n%s"},
    {2560, "Wavefront Export"},
    {2561,
     "The Wavefront file format does not support blended layers. Overlapping blended layers will not export "
     "correctly. You can generate a blended map or a patchwork (in the Action menu) to correct this problem. "
     "Do you wish to continue anyway?"},
    {3072, "default"},
};

}  // namespace

const char* ObjText(uint16_t id) {
    for (const Entry& e : kTable) {
        // The first match wins, so IDs in the table must stay unique.
        if (e.id == id) return e.text;
    }
    // Returning "" and not null lets FormatObjText read the result without a check.
    return "";
}

std::string FormatObjText(uint16_t id, const char* arg1, const char* arg2) {
    // A null argument becomes "", since appending a null pointer to a std::string is undefined.
    const char* args[2] = {arg1 != nullptr ? arg1 : "", arg2 != nullptr ? arg2 : ""};
    int next = 0;
    std::string out;
    for (const char* p = ObjText(id); *p != '\0'; ++p) {
        // Reading p[1] is in bounds because p[0] is not the terminator. Other uses of "%" are
        // copied as they stand, and inserted arguments are not scanned again.
        if (p[0] == '%' && p[1] == 's') {
            out += next < 2 ? args[next] : "";
            ++next;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace quillo
