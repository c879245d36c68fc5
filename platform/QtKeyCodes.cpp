/*
 * Translates key codes in both directions, using arithmetic for the contiguous runs (digits,
 * letters, function keys) and a linear search of kKeys for the rest. Both functions try the runs
 * first, so a table row inside a run counts only in the direction where the run does not catch it.
 * Several Qt keys may share one number, so a round trip can return a different key: Backtab gives
 * 0x09, which comes back as Tab.
 */
#include "platform/QtKeyCodes.h"

namespace {

// One pairing of the table. The same Qt key may appear with keypad set and unset under different
// numbers: Asterisk is 0x6A on the keypad and 0x38 as shifted 8.
struct KeyRow {
    uint16_t vk;
    Qt::Key key;
    bool keypad;
};

// For each virtual key the first row is the one it maps back to.
constexpr KeyRow kKeys[] = {
    {0x03, Qt::Key_Cancel, false},
    {0x08, Qt::Key_Backspace, false},
    {0x09, Qt::Key_Tab, false},
    {0x09, Qt::Key_Backtab, false},
    {0x0C, Qt::Key_Clear, false},
    {0x0C, Qt::Key_Clear, true},
    {0x0D, Qt::Key_Return, false},
    {0x0D, Qt::Key_Enter, true},
    {0x0D, Qt::Key_Enter, false},
    {0x10, Qt::Key_Shift, false},
    {0x11, Qt::Key_Control, false},
    {0x12, Qt::Key_Alt, false},
    {0x13, Qt::Key_Pause, false},
    {0x14, Qt::Key_CapsLock, false},
    {0x1B, Qt::Key_Escape, false},
    {0x20, Qt::Key_Space, false},
    {0x21, Qt::Key_PageUp, false},
    {0x22, Qt::Key_PageDown, false},
    {0x23, Qt::Key_End, false},
    {0x24, Qt::Key_Home, false},
    {0x25, Qt::Key_Left, false},
    {0x26, Qt::Key_Up, false},
    {0x27, Qt::Key_Right, false},
    {0x28, Qt::Key_Down, false},
    {0x29, Qt::Key_Select, false},
    {0x2A, Qt::Key_Printer, false},
    {0x2B, Qt::Key_Execute, false},
    {0x2C, Qt::Key_Print, false},
    {0x2D, Qt::Key_Insert, false},
    {0x2E, Qt::Key_Delete, false},
    {0x2F, Qt::Key_Help, false},
    {0x5B, Qt::Key_Super_L, false},
    {0x5C, Qt::Key_Super_R, false},
    {0x5D, Qt::Key_Menu, false},
    {0x5F, Qt::Key_Sleep, false},
    {0x6A, Qt::Key_Asterisk, true},
    {0x6B, Qt::Key_Plus, true},
    {0x6C, Qt::Key_Comma, true},
    {0x6D, Qt::Key_Minus, true},
    {0x6E, Qt::Key_Period, true},
    {0x6E, Qt::Key_Delete, true},
    {0x6F, Qt::Key_Slash, true},
    {0x90, Qt::Key_NumLock, false},
    {0x91, Qt::Key_ScrollLock, false},
    {0xBA, Qt::Key_Semicolon, false},
    {0xBA, Qt::Key_Colon, false},
    {0xBB, Qt::Key_Equal, false},
    {0xBB, Qt::Key_Plus, false},
    {0xBC, Qt::Key_Comma, false},
    {0xBC, Qt::Key_Less, false},
    {0xBD, Qt::Key_Minus, false},
    {0xBD, Qt::Key_Underscore, false},
    {0xBE, Qt::Key_Period, false},
    {0xBE, Qt::Key_Greater, false},
    {0xBF, Qt::Key_Slash, false},
    {0xBF, Qt::Key_Question, false},
    {0xC0, Qt::Key_QuoteLeft, false},
    {0xC0, Qt::Key_AsciiTilde, false},
    {0xDB, Qt::Key_BracketLeft, false},
    {0xDB, Qt::Key_BraceLeft, false},
    {0xDC, Qt::Key_Backslash, false},
    {0xDC, Qt::Key_Bar, false},
    {0xDD, Qt::Key_BracketRight, false},
    {0xDD, Qt::Key_BraceRight, false},
    {0xDE, Qt::Key_Apostrophe, false},
    {0xDE, Qt::Key_QuoteDbl, false},
    {0xFA, Qt::Key_Play, false},
    {0xFB, Qt::Key_Zoom, false},
    // Shifted digits of the US layout.
    {0x30, Qt::Key_ParenRight, false},
    {0x31, Qt::Key_Exclam, false},
    {0x32, Qt::Key_At, false},
    {0x33, Qt::Key_NumberSign, false},
    {0x34, Qt::Key_Dollar, false},
    {0x35, Qt::Key_Percent, false},
    {0x36, Qt::Key_AsciiCircum, false},
    {0x37, Qt::Key_Ampersand, false},
    {0x38, Qt::Key_Asterisk, false},
    {0x39, Qt::Key_ParenLeft, false},
};

}  // namespace

// Of the modifiers only the keypad flag matters; Shift shows in the Qt key itself, so "!" arrives
// as Key_Exclam and finds 0x31 in the table.
uint16_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Key_5 gives 0x35 on the main block and 0x65 on the keypad.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return static_cast<uint16_t>((keypad ? 0x60 : 0x30) + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>(0x41 + (qtKey - Qt::Key_A));
    // F1 is 0x70 and F24 is 0x70 + 23 = 0x87, the upper bound used in the reverse direction.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    // The exact match needs a full pass of its own before the fallback: keypad Delete must reach
    // its 0x6E row, though the main-block Delete row, 0x2E, stands earlier in the table.
    for (const KeyRow& row : kKeys) {
        if (row.key == qtKey && row.keypad == keypad) return row.vk;
    }
    // A keypad key listed only without the keypad flag (Home, the arrows
    // with Num Lock off) is the same key as its main-block twin.
    if (keypad) {
        for (const KeyRow& row : kKeys) {
            if (row.key == qtKey && !row.keypad) return row.vk;
        }
    }
    return 0;
}

// The keypad flag is part of the answer: 0x35 and 0x65 both give Key_5, the second with keypad
// true.
std::optional<QtKeyCode> QtKeyFromVirtualKey(uint16_t virtualKey) {
    if (virtualKey >= 0x30 && virtualKey <= 0x39)
        return QtKeyCode{static_cast<Qt::Key>(Qt::Key_0 + (virtualKey - 0x30)), false};
    if (virtualKey >= 0x41 && virtualKey <= 0x5A)
        return QtKeyCode{static_cast<Qt::Key>(Qt::Key_A + (virtualKey - 0x41)), false};
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
        return QtKeyCode{static_cast<Qt::Key>(Qt::Key_0 + (virtualKey - 0x60)), true};
    if (virtualKey >= 0x70 && virtualKey <= 0x87)
        return QtKeyCode{static_cast<Qt::Key>(Qt::Key_F1 + (virtualKey - 0x70)), false};
    // First match wins, so row order decides: 0x0D gives Return rather than Enter, and 0x6E gives
    // keypad Period rather than keypad Delete. The shifted-digit rows are not reached here, as
    // 0x30 to 0x39 have already returned.
    for (const KeyRow& row : kKeys) {
        if (row.vk == virtualKey) return QtKeyCode{row.key, row.keypad};
    }
    return std::nullopt;
}
