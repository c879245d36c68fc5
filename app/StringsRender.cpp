#include "app/AddedIds.h"
#include "kernel/StringTable.h"

// Texts of the renderer: the global map generation's messages and dialog
// captions, the OpenGL information dialog, and the model windows' choice
// to draw big models simplified while the view moves.
extern const StringEntry kRenderStrings[] = {
    {25600, "Global Map Generation"},
    {25601, "The global map could not be generated because of insufficient system resources."},
    {25602, "The global map could not be generated because of an OpenGL error."},
    {25603,
     "The global map could not be generated because the specified output size is too large. Please reduce "
     "the output image size."},
    {25604, "The global map could not be generated because there is not enough memory."},
    {25605, "Invalid Dimensions"},
    {25606,
     "The output image dimensions you have entered are invalid. You must enter a width and height greater "
     "than zero."},
    {25607, "No Target Specified"},
    {25608, "You must select a mapping target for which to generate a global texture map."},
    {25609, "No File Specified"},
    {25610, "You must specify the output filename."},
    {25611, "%1%2!02d!"},
    {25612, "(model's UV coordinates)"},
    {25613, "Generate Global Map"},
    {25614,
     "The global map could not be generated because the mapping target gives the model no texture "
     "coordinates."},
    {25615, "OpenGL Info"},
    {25616, "*** error ***"},
    {AddedIds::kPrefSimplifyWhileMoving, "Simplify While &Moving"},
};
// Divides the table's bytes by the size of one row, which gives 17 here.
extern const size_t kRenderStringsCount = sizeof(kRenderStrings) / sizeof(kRenderStrings[0]);
