#pragma once

// A registered string as the windows show it.

#include <QString>
#include <cstdint>

// The text of the string ID, or the fallback when the ID has none.
QString ResText(uint16_t id, const char* fallback = "");
