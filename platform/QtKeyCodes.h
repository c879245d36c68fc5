#pragma once

// The one table between Qt's key codes and the virtual key numbers that the
// stored hot-key records use. A keypad key is a Qt key with
// Qt::KeypadModifier. Keys without a number (media keys, characters only
// reachable with AltGr) map to 0 and are never stored as another key.

#include <Qt>
#include <cstdint>
#include <optional>

struct QtKeyCode {
    Qt::Key key;
    bool keypad;

    bool operator==(const QtKeyCode&) const = default;
};

// The virtual key of a Qt key; 0 when it has none. Shifted punctuation and
// shifted digits of the US layout ("!", ":", "{") give the key they are on.
uint16_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// The Qt key that a virtual key stands for, or none.
std::optional<QtKeyCode> QtKeyFromVirtualKey(uint16_t virtualKey);
