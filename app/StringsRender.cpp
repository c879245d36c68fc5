#include "kernel/StringTable.h"

// Texts of the renderer: the global map generation's messages and dialog
// captions, and the OpenGL information dialog.
extern const StringEntry kRenderStrings[] = {
    {24576, "Global Map Generation"},
    {24577, "The global map could not be generated because of insufficient system resources."},
    {24578, "The global map could not be generated because of an OpenGL error."},
    {24579,
     "The global map could not be generated because the specified output size is too large. Please reduce "
     "the output image size."},
    {24580, "The global map could not be generated because there is not enough memory."},
    {24581, "Invalid Dimensions"},
    {24582,
     "The output image dimensions you have entered are invalid. You must enter a width and height greater "
     "than zero."},
    {24583, "No Target Specified"},
    {24584, "You must select a mapping target for which to generate a global texture map."},
    {24585, "No File Specified"},
    {24586, "You must specify the output filename."},
    {24587, "%1%2!02d!"},
    {24588, "(model's UV coordinates)"},
    {24589, "Generate Global Map"},
    {24590,
     "The global map could not be generated because the mapping target gives the model no texture "
     "coordinates."},
    {24591, "OpenGL Info"},
    {24592, "*** error ***"},
};
extern const size_t kRenderStringsCount = sizeof(kRenderStrings) / sizeof(kRenderStrings[0]);
