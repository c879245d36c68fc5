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
    {25638,
     "The project cannot be saved because the path of %1 is %2 characters long, and a project file holds at "
     "most 512. Move or rename the file to a shorter path, then save again:\n\n%3"},
    {25639,
     "The project cannot be saved because %1 is %2 characters long, and a project file holds at most 512. "
     "Give it a shorter name, then save again:\n\n%3"},
    {25640, "the name of layer %1 in the layers list"},
    {25641, "the name of control point %1 of layer \"%2\""},
    {25642, "the control-point base name of layer \"%1\""},
    {25643, "The file is empty."},
};
extern const size_t kHardeningStringsCount = sizeof(kHardeningStrings) / sizeof(kHardeningStrings[0]);
