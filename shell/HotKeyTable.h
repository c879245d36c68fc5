#pragma once

// The process-wide table of keyboard shortcuts: the commands that may carry
// one, their current shortcuts, and the clients (the main frame, the project
// document template) whose menus and accelerator tables it feeds. Pure: the
// clients reach their menus through AcceleratorMenu, so the rules run
// without a display.

#include <cstdint>
#include <string>
#include <vector>

class SettingsStore;

struct HotKeyEntry {
    // flags bit 0: the row goes into every client's accelerator table even
    // when its command is on none of the client's menus.
    uint8_t flags = 0;
    uint8_t extra = 0;     // carried through the stored record unchanged
    uint8_t keyFlags = 0;  // HotKeyFlags bits
    uint8_t pad = 0;
    uint16_t key = 0;  // virtual key code or character; 0 = no shortcut
    uint16_t command = 0;

    bool operator==(const HotKeyEntry&) const = default;
};

namespace HotKeyFlags {
constexpr uint8_t kVirtualKey = 1;
constexpr uint8_t kNoHighlight = 2;
constexpr uint8_t kShift = 4;
constexpr uint8_t kCtrl = 8;
constexpr uint8_t kAlt = 16;
}  // namespace HotKeyFlags

// One record of a built accelerator table: the row's keyFlags, key and
// command copied as one.
struct Accelerator {
    uint8_t keyFlags = 0;
    uint16_t key = 0;
    uint16_t command = 0;

    bool operator==(const Accelerator&) const = default;
};

// A menu as the table sees it: items with a command ID (0 for separators and
// sub-menu entries) and a text, possibly with a sub-menu.
class AcceleratorMenu {
  public:
    virtual ~AcceleratorMenu();
    virtual int ItemCount() const = 0;
    virtual bool IsSeparator(int index) const = 0;
    virtual uint16_t ItemCommand(int index) const = 0;
    virtual std::string ItemText(int index) const = 0;
    virtual void SetItemText(int index, const std::string& text) = 0;
    // The item's sub-menu, or null.
    virtual AcceleratorMenu* SubMenu(int index) = 0;
};

class AcceleratorClient {
  public:
    virtual ~AcceleratorClient();
    // The menu whose item texts show the shortcuts, or null.
    virtual AcceleratorMenu* GetClientMenu() = 0;
    // Where the client keeps its accelerator table, or null. An empty
    // vector is an empty slot.
    virtual std::vector<Accelerator>* GetAcceleratorSlot() = 0;
    // Called after a new table was placed in the slot.
    virtual void AfterInstall() = 0;
};

class HotKeyTable {
  public:
    // Builds the default table.
    HotKeyTable();

    static std::vector<HotKeyEntry> DefaultEntries();

    const std::vector<HotKeyEntry>& Entries() const { return rows; }
    // A copy for the preferences dialog's working rows.
    std::vector<HotKeyEntry> CopyEntries() const { return rows; }
    // Takes the new rows, then installs them for every client.
    void ReplaceEntries(std::vector<HotKeyEntry> entries);

    // The first row with the command, or null.
    const HotKeyEntry* Find(uint16_t command) const;

    // Adds the client unless already listed, then installs for it.
    void RegisterClient(AcceleratorClient* client);
    // Takes a client off the list (it is going away).
    void UnregisterClient(AcceleratorClient* client);
    void InstallFor(AcceleratorClient* client);
    void InstallAll();

    // Every later row with the same keyFlags and key as an earlier row with a
    // shortcut loses its shortcut.
    static void RemoveDuplicates(std::vector<HotKeyEntry>& entries);
    void RemoveDuplicates() { RemoveDuplicates(rows); }

    // Values of the "Hot Keys" sub-key. Reading fails on a value that is not
    // raw bytes or cannot be read; a missing or empty value keeps the table.
    bool ReadHotKeys(SettingsStore& store);
    bool WriteHotKeys(SettingsStore& store) const;

    static constexpr const char* kGroup = "Hot Keys";
    static constexpr const char* kValue = "Table";
    static constexpr uint32_t kRecordSize = 7;

  private:
    std::vector<HotKeyEntry> rows;
    std::vector<AcceleratorClient*> clients;
};

// The text that follows the tab in a menu item: empty without a shortcut,
// else "Ctrl", "Alt", "Shift" (virtual keys only) and the key joined by
// separator ("+" in menus, " + " in the shortcut field).
std::string KeyText(const HotKeyEntry& row, const char* separator = "+");
// The name of a virtual key: digits and capitals as themselves, others from
// the key-name strings; empty for a code without a name.
std::string VirtualKeyName(uint16_t code);

// The key class of a virtual key code for the shortcut field: 1 = taken as a
// virtual key, 2 = taken as the character it types, 0 = refused.
int HotKeyClass(uint16_t code);

// The rows grouped as the "Hot Keys" page lists them: the category's string
// ID and its commands, in table order. The last category (24576, "All
// Commands") is not listed here; it takes every row.
struct HotKeyCategory {
    uint16_t stringId;
    std::vector<uint16_t> commands;
};
const std::vector<HotKeyCategory>& HotKeyCategories();
constexpr uint16_t kAllCommandsCategory = 24576;
