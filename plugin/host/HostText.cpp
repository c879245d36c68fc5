/*
 * Fetches a program text by its number and returns an independent copy of it.
 */
#include "plugin/host/HostText.h"

#include <cassert>

#include "kernel/String.h"

std::string LoadHostText(uint16_t id) {
    String text;
    const bool found = text.LoadResString(id);
    assert(found && "the program's string table is not registered");
    (void)found;
    return text.CStr();
}
