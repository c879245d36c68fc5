#include "kernel/StringTable.h"

// Texts of the plug-in host: entry-point names, file-dialog filters and the
// messages of model import and export.
extern const StringEntry kPluginHostStrings[] = {
    {1050, "Load Failed"},
    {1051, "Orvana PRO was unable to load the model \"%s\". Loading failed because:\n\n%s"},
    {1076, "Object Export"},
    {2056, "Plugins"},
    {5128,
     "The model \"%1\" contains texture information. Would you like to automatically create layers for "
     "those textures?"},
    {12288, "GetPluginDesc"},
    {12289, "GetLibVersion"},
    {12290, "%1 (%2)|%2|"},
    {12291, "All Files (*.*)|*.*||"},
    {12292, "Image Files|%1|"},
    {12293, "Geometry Files|%1|"},
    {57344, "Orvana PRO"},
};
extern const size_t kPluginHostStringsCount = sizeof(kPluginHostStrings) / sizeof(kPluginHostStrings[0]);
