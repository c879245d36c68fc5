/*
 * Keeps the table that ties commands to shortcuts and passes it on to registered clients as menu
 * texts and accelerator lists. The rows start from built-in defaults; loading stored settings or
 * replacing the entries installs the result for the clients again. The command ID links rows,
 * menus and stored records, and a key of 0 means that a row has no shortcut. Saving packs the
 * assigned rows into the same byte layout that loading reads.
 */
#include "shell/HotKeyTable.h"

#include <algorithm>

#include "kernel/StringTable.h"
#include "project/SettingsStore.h"

AcceleratorMenu::~AcceleratorMenu() = default;
AcceleratorClient::~AcceleratorClient() = default;

namespace {

// A run of default commands sharing one set of flags. A category may appear in several groups when
// its commands need different flags; HotKeyCategories joins them again.
struct DefaultGroup {
    uint16_t category;  // string ID of the page's category
    // Copied into each row. Bit 0 makes InstallFor install the shortcut even if the client's menu
    // lacks the command.
    uint8_t flags;
    std::vector<uint16_t> commands;
};

// The default rows in table order, grouped by the page's categories.
const std::vector<DefaultGroup>& DefaultGroups() {
    // The order here becomes the row order, and it matters: when two rows share a shortcut,
    // RemoveDuplicates lets the earlier one keep it.
    static const std::vector<DefaultGroup> groups = {
        {24577,
         2,
         {57600, 57601, 57602, 57603, 57604, 57611, 32771, 32814, 32815, 32816, 32772, 32774, 57665}},
        {24578, 2, {57643, 57644, 57635, 57634, 57637, 57632, 32776}},
        {24579, 2, {32813, 32793, 32812, 59393}},
        {24580, 2, {32778, 32779, 32780, 32781, 32783, 32784, 32785, 32786}},
        {24581, 2, {32787, 32811, 32788, 32804, 32803, 32801}},
        {24582, 2, {32789, 57650, 57651, 57652, 32790}},
        {24583, 2, {32805, 57666, 32806, 32807, 32808, 32809, 32800, 57664}},
        {24584, 3, {32794, 32795, 32796, 32797, 32798, 32799}},
        {24590, 3, {57680, 57681}},
        {24585, 1, {0x9000, 0x9001, 0x9002, 0x9003, 0x9004}},
        {24585, 3, {0x9100, 0x9101, 0x9102, 0x9103}},
        {24586, 1, {0x9010, 0x9011, 0x9012, 0x9013}},
        {24586, 3, {0x9110, 0x9111}},
        {24587, 3, {0x9120, 0x9121, 0x9122, 0x9123, 0x9124, 0x9125, 0x9126}},
        {24587, 1, {0x9020, 0x9021, 0x9022}},
        {24587, 3, {0x9130, 0x9131, 0x9132}},
        {24588, 1, {0x9030, 0x9031}},
        {24588, 3, {0x9140, 0x9141, 0x9142, 0x9143}},
        {24589, 1, {0x9150, 0x9151}},
    };
    return groups;
}

struct DefaultShortcut {
    uint16_t command;
    uint8_t keyFlags;
    uint16_t key;
};

constexpr DefaultShortcut kDefaultShortcuts[] = {
    {57600, 0x0B, 0x4E},  {57601, 0x0B, 0x4F},  {57603, 0x0B, 0x53},  {57643, 0x0B, 0x5A},
    {57644, 0x0F, 0x5A},  {57635, 0x0B, 0x58},  {57634, 0x0B, 0x43},  {57637, 0x0B, 0x56},
    {32778, 0x0B, 0x41},  {32783, 0x0F, 0x41},  {32787, 0x0B, 0x47},  {32811, 0x0B, 0x50},
    {32788, 0x0B, 0x52},  {32803, 0x0B, 0x54},  {32805, 0x03, 0x70},  {57666, 0x0B, 0x70},
    {57680, 0x03, 0x75},  {57681, 0x07, 0x75},  {0x9100, 0x03, 0x2E}, {0x9010, 0x03, 0x5A},
    {0x9011, 0x03, 0x50}, {0x9012, 0x03, 0x52}, {0x9013, 0x03, 0x54},
};

// Searches depth first. An item that opens a submenu is only descended into; its own command ID is
// not compared.
bool MenuHasCommand(AcceleratorMenu& menu, uint16_t command) {
    for (int i = 0; i < menu.ItemCount(); ++i) {
        if (menu.IsSeparator(i)) continue;
        if (AcceleratorMenu* sub = menu.SubMenu(i)) {
            if (MenuHasCommand(*sub, command)) return true;
        } else if (menu.ItemCommand(i) == command) {
            return true;
        }
    }
    return false;
}

// Three bytes are enough because KeyText passes a 16-bit key. For example, 0xE9 takes the middle
// branch and becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string StringOf(uint16_t id) {
    const char* text = FindResString(id);
    return text ? text : "";
}

}  // namespace

const std::vector<HotKeyCategory>& HotKeyCategories() {
    static const std::vector<HotKeyCategory> categories = [] {
        std::vector<HotKeyCategory> out;
        // Walking the IDs in ascending order puts the categories in ID order, although the group
        // for 24590 comes before 24585 in the table.
        for (uint16_t id = 24577; id <= 24590; ++id) {
            HotKeyCategory category{id, {}};
            for (const DefaultGroup& group : DefaultGroups()) {
                if (group.category != id) continue;
                category.commands.insert(category.commands.end(), group.commands.begin(),
                                         group.commands.end());
            }
            out.push_back(std::move(category));
        }
        return out;
    }();
    return categories;
}

std::vector<HotKeyEntry> HotKeyTable::DefaultEntries() {
    std::vector<HotKeyEntry> entries;
    for (const DefaultGroup& group : DefaultGroups()) {
        for (uint16_t command : group.commands) {
            HotKeyEntry row;
            row.flags = group.flags;
            row.command = command;
            for (const DefaultShortcut& s : kDefaultShortcuts) {
                if (s.command == command) {
                    row.keyFlags = s.keyFlags;
                    row.key = s.key;
                }
            }
            entries.push_back(row);
        }
    }
    return entries;
}

HotKeyTable::HotKeyTable() : rows(DefaultEntries()) {}

void HotKeyTable::ReplaceEntries(std::vector<HotKeyEntry> entries) {
    rows = std::move(entries);
    InstallAll();
}

const HotKeyEntry* HotKeyTable::Find(uint16_t command) const {
    for (const HotKeyEntry& row : rows) {
        if (row.command == command) return &row;
    }
    return nullptr;
}

// Registering a client twice doesn't list it twice, but does install for it again. The table keeps
// the bare pointer and never deletes it, so a client must be unregistered before it is destroyed.
void HotKeyTable::RegisterClient(AcceleratorClient* client) {
    if (std::find(clients.begin(), clients.end(), client) == clients.end()) clients.push_back(client);
    InstallFor(client);
}

void HotKeyTable::UnregisterClient(AcceleratorClient* client) {
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
}

namespace {

void UpdateMenuTexts(AcceleratorMenu& menu, const HotKeyTable& table) {
    for (int i = 0; i < menu.ItemCount(); ++i) {
        if (menu.IsSeparator(i)) continue;
        if (AcceleratorMenu* sub = menu.SubMenu(i)) {
            UpdateMenuTexts(*sub, table);
            continue;
        }
        std::string text = menu.ItemText(i);
        bool changed = false;
        // Everything from the tab on is the old shortcut text. Cutting it first keeps repeated
        // installs from piling up shortcuts, and removes the text of one that was cleared.
        if (const size_t tab = text.find('\t'); tab != std::string::npos) {
            text.resize(tab);
            changed = true;
        }
        const HotKeyEntry* row = table.Find(menu.ItemCommand(i));
        if (row && row->key != 0) {
            text += '\t';
            text += KeyText(*row);
            changed = true;
        }
        // Items with neither an old nor a new shortcut are left untouched.
        if (changed) menu.SetItemText(i, text);
    }
}

}  // namespace

// Menu and slot are independent and either may be null. The slot is rebuilt from nothing, so
// shortcuts dropped from the table vanish from it too, and AfterInstall comes last, when both are
// up to date.
void HotKeyTable::InstallFor(AcceleratorClient* client) {
    AcceleratorMenu* menu = client->GetClientMenu();
    if (menu) UpdateMenuTexts(*menu, *this);
    if (std::vector<Accelerator>* slot = client->GetAcceleratorSlot()) {
        slot->clear();
        for (const HotKeyEntry& row : rows) {
            if (row.key == 0) continue;
            // Without bit 0, a shortcut is installed only if this client's own menu offers the
            // command, so clients can receive different lists from the same rows.
            const bool used = (row.flags & 1) != 0 || (menu && MenuHasCommand(*menu, row.command));
            if (used) slot->push_back({row.keyFlags, row.key, row.command});
        }
    }
    client->AfterInstall();
}

void HotKeyTable::InstallAll() {
    for (AcceleratorClient* client : clients) InstallFor(client);
}

// Clears later rows that repeat an earlier row's flags and key. The rows themselves stay, since
// they still stand for their commands.
void HotKeyTable::RemoveDuplicates(std::vector<HotKeyEntry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key == 0) continue;
        for (size_t j = i + 1; j < entries.size(); ++j) {
            if (entries[j].keyFlags == entries[i].keyFlags && entries[j].key == entries[i].key) {
                entries[j].keyFlags = 0;
                entries[j].key = 0;
            }
        }
    }
}

bool HotKeyTable::ReadHotKeys(SettingsStore& store) {
    std::vector<uint8_t> bytes;
    // A missing value is not an error: the current rows stay and the result is true. A failed read
    // also leaves the rows alone but returns false.
    switch (store.ReadBinaryAnySize(kGroup, kValue, bytes, SettingsStore::kMaxVariableSize)) {
        case SettingsStore::ReadResult::kMissing:
            return true;
        case SettingsStore::ReadResult::kFailed:
            return false;
        case SettingsStore::ReadResult::kOk:
            break;
    }
    if (bytes.empty()) return true;
    // WriteHotKeys leaves out rows without a key, so the defaults must be cleared first; otherwise
    // a shortcut the user removed would come back on loading.
    for (HotKeyEntry& row : rows) {
        row.keyFlags = 0;
        row.key = 0;
    }
    // A trailing part shorter than a record is ignored.
    for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
        const uint8_t* r = bytes.data() + at;
        // Two-byte fields are stored low byte first: command 57600 (0xE100) is the bytes 0x00
        // 0xE1.
        const uint16_t command = static_cast<uint16_t>(r[4] | (r[5] << 8));
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const HotKeyEntry& e) { return e.command == command; });
        // Records for commands the table doesn't know are skipped, so stored data can change rows
        // but never add any.
        if (it == rows.end()) continue;
        it->keyFlags = r[0];
        it->pad = r[1];
        it->key = static_cast<uint16_t>(r[2] | (r[3] << 8));
        it->extra = r[6];
    }
    // Duplicates must go before the install, or clients would receive two commands for one
    // shortcut.
    RemoveDuplicates();
    InstallAll();
    return true;
}

bool HotKeyTable::WriteHotKeys(SettingsStore& store) const {
    std::vector<uint8_t> bytes;
    for (const HotKeyEntry& row : rows) {
        if (row.key == 0) continue;
        // The record is built byte by byte, which keeps the stored layout independent of struct
        // padding and the machine's byte order.
        const uint8_t record[kRecordSize] = {row.keyFlags,
                                             row.pad,
                                             static_cast<uint8_t>(row.key & 0xFF),
                                             static_cast<uint8_t>(row.key >> 8),
                                             static_cast<uint8_t>(row.command & 0xFF),
                                             static_cast<uint8_t>(row.command >> 8),
                                             row.extra};
        bytes.insert(bytes.end(), record, record + kRecordSize);
    }
    return store.WriteBinary(kGroup, kValue, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Digits and capital letters are their own names, as their virtual-key codes equal the characters.
// Codes above 0xFF give an empty name.
std::string VirtualKeyName(uint16_t code) {
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return std::string(1, static_cast<char>(code));
    if (code > 0xFF) return {};
    // Name strings are numbered by key code: 0x70 is string 28016. KeyText's modifier IDs follow
    // the same scheme, for instance 27904 + 0x10 = 27920 for Shift.
    return StringOf(static_cast<uint16_t>(27904 + code));
}

// Joins the parts in the fixed order Ctrl, Alt, Shift, key. A row without kVirtualKey holds a
// character code instead, so only Alt is named before it and any Ctrl or Shift bit is ignored.
std::string KeyText(const HotKeyEntry& row, const char* separator) {
    if (row.key == 0) return {};
    const bool virtualKey = (row.keyFlags & HotKeyFlags::kVirtualKey) != 0;
    std::vector<std::string> parts;
    if (virtualKey && (row.keyFlags & HotKeyFlags::kCtrl)) parts.push_back(StringOf(27921));
    if (row.keyFlags & HotKeyFlags::kAlt) parts.push_back(StringOf(27922));
    if (virtualKey) {
        if (row.keyFlags & HotKeyFlags::kShift) parts.push_back(StringOf(27920));
        parts.push_back(VirtualKeyName(row.key));
    } else {
        std::string character;
        AppendUtf8(character, row.key);
        parts.push_back(character);
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

// Sorts a virtual-key code into class 1, class 2 or 0 for everything else. The codes of Shift,
// Ctrl and Alt themselves (0x10 to 0x12) fall through to 0.
int HotKeyClass(uint16_t code) {
    auto in = [code](unsigned lo, unsigned hi) { return code >= lo && code <= hi; };
    if (code == 0x09 || code == 0x0C || code == 0x0D || code == 0x13 || code == 0x1B || in(0x20, 0x39) ||
        in(0x41, 0x5D) || in(0x60, 0x87) || code == 0x90 || code == 0x91 || in(0xF6, 0xFE))
        return 1;
    // These ranges hold the punctuation and maker-specific keys, whose meaning on Windows depends
    // on the keyboard or its layout.
    if (in(0xBA, 0xC0) || in(0xDB, 0xE4) || code == 0xE6 || in(0xE9, 0xF5)) return 2;
    return 0;
}
