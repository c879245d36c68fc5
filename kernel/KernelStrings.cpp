/*
 * Defines one constant table that pairs numeric IDs with texts, and its entry count. IDs are fixed
 * values, not positions, so an error code is added to 8195 to find its message: code 12 gives
 * 8207, "Disk full". Code that formats a text depends on the number and order of its placeholders;
 * entry 8192 takes three, the second filled by a word such as 8193 or 8194.
 */
#include "kernel/StringTable.h"

// The kernel's own texts: file-error messages and the other texts the
// exported classes show.
extern const StringEntry kKernelStrings[] = {
    {8192, "The file \"%s\" could not be %s for the following reason:\n\n%s"},
    {8193, "written"},
    {8194, "read"},
    // FException messages, entry 8195 + code.
    {8195, "No error"},
    {8196, "Unknown error"},
    {8197, "%s"},
    {8198, "Invalid parameter"},
    {8199, "File not open"},
    {8200, "File not open for reading"},
    {8201, "File not open for writing"},
    {8202, "The file already exists"},
    {8203, "File not found"},
    {8204, "The file is in use by another application"},
    {8205, "Invalid filename"},
    {8206, "Access denied"},
    {8207, "Disk full"},
    {8208, "Unexpected end of file"},
    {8209, "Attempt to seek past end of file"},
    {8210, "Invalid file format"},
    {8211, "Out of memory"},
    {8212, "Insufficient resources"},
    {8213, "No such drive"},
    {8214, "Could not open file"},
    {8215, "Could not seek in file"},
    {8216, "Could not set new end of file"},
    {8217, "Could not get file length"},
    {8218, "Could not read file"},
    {8219, "Could not write to file"},
    {8220, "Could not flush file to disk"},
    {8221, "Invalid file format"},
    {8222, "Invalid file version"},
    {8223, "Invalid or unknown file version"},
    // Entry-point names and file-dialog filters of the plug-in interface.
    {12288, "GetPluginDesc"},
    {12289, "GetLibVersion"},
    {12290, "%1 (%2)|%2|"},
    {12291, "All Files (*.*)|*.*||"},
    {12292, "Image Files|%1|"},
    {12293, "Geometry Files|%1|"},
    {12800, "GetLiveLinkDesc"},
    {12801, "GetLiveLinkVersion"},
};
// Computed here because the array's size is known only where it is defined. Both definitions need
// extern, since a namespace-scope const is otherwise local to its source file.
extern const size_t kKernelStringCount = sizeof(kKernelStrings) / sizeof(kKernelStrings[0]);
