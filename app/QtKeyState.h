#pragma once

// The live key state: Shift, Ctrl and Alt from the window system's
// keyboard modifiers, and Caps Lock, Num Lock and Scroll Lock from the X11
// keyboard indicators (all off on other platforms or without a display).

#include "tools/InputRouter.h"

KeyState ReadLiveKeyState();

class QtKeyStateSource : public KeyStateSource {
  public:
    KeyState Read() override { return ReadLiveKeyState(); }
};
