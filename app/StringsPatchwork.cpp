/*
 * Holds one feature's messages and captions as pairs of ID and text, in unbroken order from 25728
 * to 25741, and exports them with their length. Two rows both read "Patchwork" under different
 * IDs, so a change to one leaves the other as it was. The %1!d! in the size message is an integer
 * insert in FormatMessage notation.
 */
#include "kernel/StringTable.h"

// Texts of the patchwork generation and its dialogs.
extern const StringEntry kPatchworkStrings[] = {
    {25728, "Patchwork"},
    {25729,
     "One or more layers use tiling, which is not compatible with patchwork. These layers will not be "
     "included."},
    {25730,
     "The output dimensions you have entered are invalid. You must enter a width and height greater than "
     "%1!d!."},
    {25731, "You must specify an output filename."},
    {25732, "The patchwork could not be generated because of insufficient system resources."},
    {25733, "The patchwork could not be generated due to an OpenGL error."},
    {25734,
     "The patchwork could not be generated because the specified output size is too large. Plesae reduce "
     "the output image size."},
    {25735, "The patchwork could not be generated because there is not enough memory."},
    {25736, "Generate Patchwork Map"},
    {25737, "Patchwork Layout"},
    {25738,
     "The patchwork could not be generated because no visible, untiled layer with an image shows on the "
     "model."},
    {25739,
     "The patchwork could not be generated because the output image is too small to give every patch its "
     "own cell. Please enlarge the output image size."},
    {25740, "Patchwork"},
    {25741, "The patchwork could not be generated because the project has no model."},
};
// The extern is spelled out because a const at namespace scope otherwise has internal linkage in
// C++.
extern const size_t kPatchworkStringsCount = sizeof(kPatchworkStrings) / sizeof(kPatchworkStrings[0]);
