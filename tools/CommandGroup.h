#pragma once

// The command layer of the tool palette, the menus and the hot keys. Every
// tool and one-shot action has a command ID in 0x9000-0x9FFF, and each ID
// belongs to one command group object that performs it, says whether it is
// enabled and gives its short name and status-line description.
//
// The base performs the face commands (tools/FaceCommands.h) and answers
// IDs it does not know: Execute does nothing, GetState is false, and the
// name and description are the string resource whose number is the command
// ID.

#include <cstdint>

#include "kernel/String.h"

constexpr uint32_t kFirstToolCommand = 0x9000;
constexpr uint32_t kLastToolCommand = 0x9FFF;
constexpr uint32_t kCmdUndefined = 0x9FFF;

class CommandGroup {
  public:
    virtual ~CommandGroup();

    // argument is 0 from menus, the palette and hot keys.
    virtual void Execute(uint32_t id, uint32_t argument);
    virtual bool GetState(uint32_t id);
    virtual void GetName(uint32_t id, String& out);
    virtual void GetDescription(uint32_t id, uint16_t modifiers, String& out);
    // For a palette flyout of numIds alternatives (ids) that now shows the
    // one at shownIndex: the index of the alternative to show, -1 to keep.
    virtual int32_t GetImageIndex(uint32_t numIds, const uint32_t* ids, int32_t shownIndex);
};
