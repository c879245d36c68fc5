/*
 * Performs and describes the face commands, and falls back to a string resource for the text of
 * other IDs.
 */
#include "tools/CommandGroup.h"

#include "tools/FaceCommands.h"

CommandGroup::~CommandGroup() = default;

void CommandGroup::Execute(uint32_t id, uint32_t argument) {
    if (IsFaceCommand(id)) ExecuteFaceCommand(id, argument);
}

bool CommandGroup::GetState(uint32_t id) {
    return IsFaceCommandEnabled(id);
}

void CommandGroup::GetName(uint32_t id, String& out) {
    if (const char* name = FaceCommandName(id)) {
        out = name;
        return;
    }
    // Resource numbers are 16 bits wide, so a larger ID must not be narrowed; it gives an empty
    // string.
    if (id > 0xFFFF || !out.LoadResString(static_cast<uint16_t>(id))) out = String();
}

void CommandGroup::GetDescription(uint32_t id, uint16_t, String& out) {
    if (const char* text = FaceCommandDescription(id)) {
        out = text;
        return;
    }
    GetName(id, out);
}

int32_t CommandGroup::GetImageIndex(uint32_t, const uint32_t*, int32_t) {
    return -1;
}
