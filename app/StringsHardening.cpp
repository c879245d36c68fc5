#include "kernel/StringTable.h"

// Texts of the file and output checks: outputs that would replace one of the
// project's own files, names and paths a project file cannot hold, images
// that are empty or too large.
extern const StringEntry kHardeningStrings[] = {
    {25632, "Output Is an Input"},
    {25633,
     "The file \"%1\" is %2 (\"%3\"). Writing it would replace that file; choose another output file."},
    {25634, "this project's own file"},
    {25635, "the model this project uses"},
    {25636, "the texture of layer \"%1\""},
    {25637, "the alpha file of layer \"%1\""},
};
extern const size_t kHardeningStringsCount = sizeof(kHardeningStrings) / sizeof(kHardeningStrings[0]);
