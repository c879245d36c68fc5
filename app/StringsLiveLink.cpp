/*
 * Supplies a constant table that pairs numeric IDs with English texts, and a row count so that
 * code elsewhere can walk it without an end marker. The rows stand in ascending ID order. Some
 * texts carry a %1 insert that has to survive a rewording, and an ampersand stands before the
 * letter that serves as keyboard mnemonic.
 */
#include "kernel/StringTable.h"

// Texts of the live links: the library entry points, the conversation's
// names, the Zap menu item, the terminate question and the links' dialogs.
extern const StringEntry kLiveLinkStrings[] = {
    {1069, "Zapping failed because there is not enough memory."},
    {2052, "&Zap to %1..."},
    {12800, "GetLiveLinkDesc"},
    {12801, "GetLiveLinkVersion"},
    {12802, "This action will terminate the TolvikLink with %1. Do you wish to continue anyway?"},
    {12803, "TolvikLink"},
    {15360, "Orvana PRO"},
    {15361, "texturize"},
    {15362, "LiveLink"},
    {15363, "setlink"},
    {25792, "TolvikLink Output"},
    {25793,
     "The %1 TolvikLink supports both layered output as well as single-texture global map generation (GMG) "
     "output. Would you like to:"},
    {25794, "Output all textures as &layers?"},
    {25795, "Output a single &GMG texture?"},
    {25796, "TolvikLink Status"},
    {25797, "Currently installed Tolvik&Links:"},
    {25798, "LiveLink Name"},
    {25799, "Close"},
    {25800, "TolvikLink"},
    {25801,
     "You currently have an active TolvikLink with %1. When the new project is opened, would you like to:"},
    {25802, "&Terminate the TolvikLink"},
    {25803, "&Preserve the TolvikLink model in the new project?"},
};
// The count follows the table, so a new row needs no second edit.
extern const size_t kLiveLinkStringsCount = sizeof(kLiveLinkStrings) / sizeof(kLiveLinkStrings[0]);
