/*
 * Holds the face-selection texts as a table of ID and text pairs. A local macro writes sixteen
 * rows that share one prompt, with the IDs 40960 to 40975, and is undefined again inside the
 * initializer.
 */
#include "kernel/StringTable.h"

// Texts of the face-selection commands and their dialog.
extern const StringEntry kFaceSelectionStrings[] = {
    {25984, "Acquire Selection"},
    {25985, "Acquire face selection from affected face set of which texture?"},
    {25986, "&Texture:"},
// The prompts of the "Ac&quire from" sub-menu's layer entries.
#define OV_ACQUIRE_PROMPT(n) {40960 + n, "Acquire polygon selection from affected faces of this texture"},
    OV_ACQUIRE_PROMPT(0) OV_ACQUIRE_PROMPT(1) OV_ACQUIRE_PROMPT(2) OV_ACQUIRE_PROMPT(3) OV_ACQUIRE_PROMPT(4)
        OV_ACQUIRE_PROMPT(5) OV_ACQUIRE_PROMPT(6) OV_ACQUIRE_PROMPT(7) OV_ACQUIRE_PROMPT(8)
            OV_ACQUIRE_PROMPT(9) OV_ACQUIRE_PROMPT(10) OV_ACQUIRE_PROMPT(11) OV_ACQUIRE_PROMPT(12)
                OV_ACQUIRE_PROMPT(13) OV_ACQUIRE_PROMPT(14) OV_ACQUIRE_PROMPT(15)
#undef OV_ACQUIRE_PROMPT
};
// Three rows written out and sixteen from the macro give 19.
extern const size_t kFaceSelectionStringsCount =
    sizeof(kFaceSelectionStrings) / sizeof(kFaceSelectionStrings[0]);
