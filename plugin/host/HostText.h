#pragma once

// Texts of the plug-in host and the live-link host from the program's
// string table, which start-up registers before either host runs.

#include <cstdint>
#include <string>

std::string LoadHostText(uint16_t id);
