#include "kernel/StringTable.h"

// Texts of the preferences dialog and the hot keys: page captions, the
// shortcut conflict message, the kilobyte field's messages, the hot-key categories and the key names
// (27904 + virtual key code) with the modifier names.
extern const StringEntry kHotKeyStrings[] = {
    {3072, "Colors"},
    {3073, "Model Windows"},
    {3074, "Texture Windows"},
    {3075, "OpenGL"},
    {3076, "Face Selection"},
    {3077, "Hot Keys"},
    {5129, "That shortcut key is already assigned to \"%1\". Press shortcut key again to replace."},
    {24576, "All Commands"},
    {24577, "File Menu"},
    {24578, "Edit Menu"},
    {24579, "View Menu"},
    {24580, "Select Menu"},
    {24581, "Action Menu"},
    {24582, "Window Menu"},
    {24583, "Help Menu"},
    {24584, "Render Pop-Up Menu"},
    {24585, "Toolbar: Control Points"},
    {24586, "Toolbar: Navigate"},
    {24587, "Toolbar: Projection"},
    {24588, "Toolbar: Face Selection"},
    {24589, "Toolbar: Alpha Paint"},
    {24590, "Miscellaneous"},
    {26048, "Please enter an unsigned integer."},
    {26049, "Please enter an integer between 0 and 4194303."},
    {27920, "Shift"},
    {27921, "Ctrl"},
    {27922, "Alt"},
    {27912, "Backspace"},    // 0x08
    {27913, "Tab"},          // 0x09
    {27916, "Clear"},        // 0x0C
    {27917, "Enter"},        // 0x0D
    {27923, "Pause"},        // 0x13
    {27931, "Esc"},          // 0x1B
    {27936, "Space"},        // 0x20
    {27937, "PgUp"},         // 0x21
    {27938, "PgDn"},         // 0x22
    {27939, "End"},          // 0x23
    {27940, "Home"},         // 0x24
    {27941, "Left"},         // 0x25
    {27942, "Up"},           // 0x26
    {27943, "Right"},        // 0x27
    {27944, "Down"},         // 0x28
    {27945, "Select"},       // 0x29
    {27946, "Print"},        // 0x2A
    {27947, "Execute"},      // 0x2B
    {27948, "PrintScreen"},  // 0x2C
    {27949, "Ins"},          // 0x2D
    {27950, "Del"},          // 0x2E
    {27951, "Help"},         // 0x2F
    {28000, "Num 0"},        // 0x60
    {28001, "Num 1"},        // 0x61
    {28002, "Num 2"},        // 0x62
    {28003, "Num 3"},        // 0x63
    {28004, "Num 4"},        // 0x64
    {28005, "Num 5"},        // 0x65
    {28006, "Num 6"},        // 0x66
    {28007, "Num 7"},        // 0x67
    {28008, "Num 8"},        // 0x68
    {28009, "Num 9"},        // 0x69
    {28010, "Num *"},        // 0x6A
    {28011, "Num +"},        // 0x6B
    {28012, "Sep"},          // 0x6C
    {28013, "Num -"},        // 0x6D
    {28014, "Num ."},        // 0x6E
    {28015, "Num /"},        // 0x6F
    {28016, "F1"},           // 0x70
    {28017, "F2"},           // 0x71
    {28018, "F3"},           // 0x72
    {28019, "F4"},           // 0x73
    {28020, "F5"},           // 0x74
    {28021, "F6"},           // 0x75
    {28022, "F7"},           // 0x76
    {28023, "F8"},           // 0x77
    {28024, "F9"},           // 0x78
    {28025, "F10"},          // 0x79
    {28026, "F11"},          // 0x7A
    {28027, "F12"},          // 0x7B
    {28028, "F13"},          // 0x7C
    {28029, "F14"},          // 0x7D
    {28030, "F15"},          // 0x7E
    {28031, "F16"},          // 0x7F
    {28032, "F17"},          // 0x80
    {28033, "F18"},          // 0x81
    {28034, "F19"},          // 0x82
    {28035, "F20"},          // 0x83
    {28036, "F21"},          // 0x84
    {28037, "F22"},          // 0x85
    {28038, "F23"},          // 0x86
    {28039, "F24"},          // 0x87
    {28048, "Num Lock"},     // 0x90
    {28049, "Scroll Lock"},  // 0x91
    {28150, "Attn"},         // 0xF6
    {28151, "CrSel"},        // 0xF7
    {28152, "ExSel"},        // 0xF8
    {28154, "Play"},         // 0xFA
    {28155, "Zoom"},         // 0xFB
};
extern const size_t kHotKeyStringsCount = sizeof(kHotKeyStrings) / sizeof(kHotKeyStrings[0]);
