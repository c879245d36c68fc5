#pragma once

// Text from outside (a path read from a project file, a file name) made safe
// to show in a message: control characters and bytes that are not valid
// UTF-8 appear as escapes, so a damaged path can neither break the message's
// lines nor show as garbage.

#include <string>
#include <string_view>

#include "kernel/OVExport.h"

// Valid UTF-8 other than control characters is kept as it is. Tab, line
// feed and carriage return become "\t", "\n", "\r"; other C0 controls, DEL,
// C1 controls (U+0080..U+009F) and every byte of an invalid, overlong or
// truncated sequence become "\xNN" (one per byte).
OV_API std::string EscapeForDisplay(std::string_view text);
