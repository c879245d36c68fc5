#pragma once

// What the "Preferences" command does with the dialog's working copies when
// the user presses OK: the live record takes the working record (Assign
// brings the display up to date for what changed), the hot-key table takes
// the working rows (reinstalling every client's accelerators and menu
// texts), and every model and texture viewport is repainted, whether or not
// anything changed.

#include <vector>

#include "shell/HotKeyTable.h"

class Preferences;

// Returns Assign's notes (kPrefChanged*).
uint32_t ApplyPreferencesResult(const Preferences& working, HotKeyTable& table,
                                std::vector<HotKeyEntry> rows);
