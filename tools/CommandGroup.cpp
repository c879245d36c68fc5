/*
 * Supplies the fallback answers for command IDs that a derived group does not handle.
 */
#include "tools/CommandGroup.h"

CommandGroup::~CommandGroup() = default;

void CommandGroup::Execute(uint32_t, uint32_t) {}

bool CommandGroup::GetState(uint32_t) {
    return false;
}

void CommandGroup::GetName(uint32_t id, String& out) {
    // Resource numbers have 16 bits, so a larger ID gets an empty name instead of a truncated
    // lookup.
    if (id > 0xFFFF || !out.LoadResString(static_cast<uint16_t>(id))) out = String();
}

void CommandGroup::GetDescription(uint32_t id, uint16_t, String& out) {
    // GetName is virtual, so a derived group's own name is used here too.
    GetName(id, out);
}

int32_t CommandGroup::GetImageIndex(uint32_t, const uint32_t*, int32_t) {
    return -1;
}
