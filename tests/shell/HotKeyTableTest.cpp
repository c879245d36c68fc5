/*
 * Checks the shortcut table from its default rows through storage to the menus and accelerator
 * lists built from it. Rows are read from and written to a store as packed 7-byte records, and a
 * row whose key is 0 has no shortcut and gets no record. Registering a client or replacing the
 * rows rewrites the client's menu texts and rebuilds its accelerator list. An in-memory store and
 * fake menus stand in for the real ones, so each step can be compared byte by byte or text by
 * text.
 */
#include "shell/HotKeyTable.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "project/SettingsStore.h"

namespace {

// Keeps values under "group/name". The fixed-size read fails outright, so the table can only be
// loaded through ReadBinaryAnySize, which suits a value whose length depends on the number of
// shortcuts.
class MemoryStore : public SettingsStore {
  public:
    ReadResult ReadBinary(const char*, const char*, void*, uint32_t) override { return ReadResult::kFailed; }
    ReadResult ReadBinaryAnySize(const char* group, const char* name, std::vector<uint8_t>& out,
                                 uint32_t maxSize) override {
        // Tested before the lookup, so that an unreadable store reports kFailed and not kMissing;
        // ReadHotKeys must tell the two apart, since a missing value is a success.
        if (broken) return ReadResult::kFailed;
        auto it = values.find(std::string(group) + "/" + name);
        if (it == values.end()) return ReadResult::kMissing;
        if (it->second.size() > maxSize) return ReadResult::kFailed;
        out = it->second;
        return ReadResult::kOk;
    }
    bool WriteBinary(const char* group, const char* name, const void* data, uint32_t size) override {
        if (broken) return false;
        const auto* bytes = static_cast<const uint8_t*>(data);
        values[std::string(group) + "/" + name].assign(bytes, bytes + size);
        return true;
    }
    // Calling this creates an empty value if there is none, which turns "no value" into "zero
    // bytes". Call it only where the value is meant to exist.
    std::vector<uint8_t>& Table() { return values["Hot Keys/Table"]; }
    std::map<std::string, std::vector<uint8_t>> values;
    bool broken = false;
};

// Builds one stored record, with key and command low byte first. Record(0x0B, 0x4E, 57600) gives
// 0B 00 4E 00 00 E1 00, because 57600 is 0xE100.
std::vector<uint8_t> Record(uint8_t keyFlags, uint16_t key, uint16_t command, uint8_t extra = 0) {
    return {
        keyFlags, 0, uint8_t(key & 0xFF), uint8_t(key >> 8), uint8_t(command & 0xFF), uint8_t(command >> 8),
        extra};
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The commands with a shortcut, with their keyFlags and key.
std::map<uint16_t, std::pair<int, int>> Shortcuts(const std::vector<HotKeyEntry>& rows) {
    std::map<uint16_t, std::pair<int, int>> out;
    for (const HotKeyEntry& row : rows) {
        // Only the key decides whether a shortcut exists; a row with key 0 is left out even if
        // modifier bits remain in keyFlags.
        if (row.key != 0) out[row.command] = {row.keyFlags, row.key};
    }
    return out;
}

class HotKeyTableTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the strings are registered for all of them
    // without repeating it per test.
    static void SetUpTestSuite() { RegisterProgramStrings(); }
};

TEST_F(HotKeyTableTest, DefaultTableHas95RowsInCategoriesWithTheDefaultShortcuts) {
    const HotKeyTable table;
    const auto& rows = table.Entries();
    // The fixed row indexes below need this size, so a mismatch ends the test here.
    ASSERT_EQ(rows.size(), 95u);
    EXPECT_EQ(rows.front().command, 57600);
    EXPECT_EQ(rows[58].command, 57681);  // Miscellaneous ends the menu rows
    EXPECT_EQ(rows[59].command, 0x9000);
    EXPECT_EQ(rows.back().command, 0x9151);

    // Every row belongs to exactly one category, and the categories hold
    // nothing else.
    std::multiset<uint16_t> listed;
    // Multisets keep repeats, so a command listed in two categories makes the comparison fail;
    // plain sets would hide it.
    for (const HotKeyCategory& c : HotKeyCategories()) listed.insert(c.commands.begin(), c.commands.end());
    std::multiset<uint16_t> inTable;
    for (const HotKeyEntry& row : rows) inTable.insert(row.command);
    EXPECT_EQ(listed, inTable);
    EXPECT_EQ(std::set<uint16_t>(inTable.begin(), inTable.end()).size(), 95u);
    ASSERT_EQ(HotKeyCategories().size(), 14u);
    EXPECT_EQ(HotKeyCategories()[13].stringId, 24590);
    EXPECT_EQ(HotKeyCategories()[13].commands, (std::vector<uint16_t>{57680, 57681}));

    // Bit 0 puts a row with a shortcut into a client's accelerator list even when no menu of that
    // client holds the command. Undo has only bit 1 and therefore depends on its menu item, as the
    // install test shows.
    auto flagsOf = [&](uint16_t command) { return int(table.Find(command)->flags); };
    EXPECT_EQ(flagsOf(57643), 2);   // a menu command
    EXPECT_EQ(flagsOf(32799), 3);   // render menu
    EXPECT_EQ(flagsOf(0x9100), 3);  // command group
    EXPECT_EQ(flagsOf(0x9011), 1);  // tool
    EXPECT_EQ(flagsOf(0x9151), 1);

    const auto shortcuts = Shortcuts(rows);
    EXPECT_EQ(shortcuts.size(), 23u);
    const std::map<uint16_t, std::pair<int, int>> some = {
        {57644, {0x0F, 0x5A}},  {32783, {0x0F, 0x41}},  {57666, {0x0B, 0x70}},  {57681, {0x07, 0x75}},
        {0x9100, {0x03, 0x2E}}, {0x9011, {0x03, 0x50}}, {0x9013, {0x03, 0x54}},
    };
    for (const auto& [command, shortcut] : some) EXPECT_EQ(shortcuts.at(command), shortcut) << command;
}

TEST_F(HotKeyTableTest, KeyTextComposesModifiersAndKeyNames) {
    struct Case {
        uint8_t keyFlags;
        uint16_t key;
        const char* separator;
        std::string text;
    };
    // In keyFlags, 0x01 marks a virtual key, 0x04 is Shift, 0x08 Ctrl and 0x10 Alt; 0x02 does not
    // show in the text. So 0x1F with 0x33 gives Ctrl+Alt+Shift+3, in that fixed order. Without
    // 0x01 the key is a character: 0x1E has the Ctrl and Shift bits set, yet only Alt is printed.
    // Character 0xE9 comes out as two UTF-8 bytes.
    const Case cases[] = {
        {0x0B, 0x5A, "+", "Ctrl+Z"},
        {0x0F, 0x5A, "+", "Ctrl+Shift+Z"},
        {0x0F, 0x5A, " + ", "Ctrl + Shift + Z"},
        {0x1F, 0x33, "+", "Ctrl+Alt+Shift+3"},
        {0x03, 0x70, "+", "F1"},
        {0x07, 0x75, "+", "Shift+F6"},
        {0x03, 0x2E, "+", "Del"},
        {0x03, 0x65, "+", "Num 5"},
        {0x03, 0x6B, "+", "Num +"},
        {0x03, 0x87, "+", "F24"},
        {0x03, 0xFB, "+", "Zoom"},
        {0x0B, 0x07, "+", "Ctrl+"},  // a code without a name
        {0x0B, 0, "+", ""},          // no shortcut
        {0x1E, 'a', "+", "Alt+a"},   // a character: only Alt counts
        {0x00, 0xE9, "+", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        HotKeyEntry row;
        row.keyFlags = c.keyFlags;
        row.key = c.key;
        EXPECT_EQ(KeyText(row, c.separator), c.text) << int(c.keyFlags) << " " << c.key;
    }
}

TEST_F(HotKeyTableTest, KeyClassesFollowTheTable) {
    // Many of the codes sit on both sides of a class boundary, such as 0x39 and 0x3A or 0xE4 and
    // 0xE5, so a range that is off by one shows up here.
    const std::pair<uint16_t, int> cases[] = {
        {0x08, 0}, {0x09, 1}, {0x0D, 1}, {0x10, 0}, {0x1B, 1}, {0x20, 1}, {0x39, 1}, {0x3A, 0}, {0x41, 1},
        {0x5D, 1}, {0x5E, 0}, {0x87, 1}, {0x88, 0}, {0x91, 1}, {0xBA, 2}, {0xC0, 2}, {0xC1, 0}, {0xDB, 2},
        {0xE4, 2}, {0xE5, 0}, {0xE6, 2}, {0xE7, 0}, {0xF5, 2}, {0xF6, 1}, {0xFE, 1}, {0xFF, 0},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(HotKeyClass(code), expected) << code;
}

TEST_F(HotKeyTableTest, ReadHotKeysAppliesStoredRecordsAsStored) {
    const auto defaults = Shortcuts(HotKeyTable::DefaultEntries());
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> table;  // none: no value
        bool broken;
        bool ok;
        std::optional<std::map<uint16_t, std::pair<int, int>>> shortcuts;  // none: the defaults
    };
    // Seven bytes over the limit, so the store refuses the read by size; ReadHotKeys then returns
    // false and the defaults stay.
    const std::vector<uint8_t> overCap(SettingsStore::kMaxVariableSize + 7, 0);
    // A value with records replaces the whole set of shortcuts, while an empty one keeps the
    // defaults and still succeeds. The remainder case holds 10 bytes, one full record and 3 bytes
    // that are skipped. For equal shortcuts the order of the table counts, not that of the
    // records: 0x9011 is stored first, but 0x9010 comes earlier in the table and keeps P. Ctrl+P
    // on 57603 differs in its modifiers and stays.
    const Case cases[] = {
        {"no value", std::nullopt, false, true, std::nullopt},
        {"zero bytes", std::vector<uint8_t>{}, false, true, std::nullopt},
        {"records replace every shortcut", Join({Record(0x0B, 'Q', 57603), Record(0x07, 'P', 0x9011)}), false,
         true, std::map<uint16_t, std::pair<int, int>>{{57603, {0x0B, 'Q'}}, {0x9011, {0x07, 'P'}}}},
        {"a remainder is ignored", Join({Record(0x0B, 'Q', 57603), {0x0B, 0, 'W'}}), false, true,
         std::map<uint16_t, std::pair<int, int>>{{57603, {0x0B, 'Q'}}}},
        {"unknown commands are dropped", Join({Record(0x0B, 'Q', 1234), Record(0x0B, 'W', 57601)}), false,
         true, std::map<uint16_t, std::pair<int, int>>{{57601, {0x0B, 'W'}}}},
        {"of two equal shortcuts the earlier row keeps it",
         Join({Record(0x03, 'P', 0x9011), Record(0x03, 'P', 0x9010), Record(0x0B, 'P', 57603)}), false, true,
         std::map<uint16_t, std::pair<int, int>>{{0x9010, {0x03, 'P'}}, {57603, {0x0B, 'P'}}}},
        {"over the size cap", overCap, false, false, std::nullopt},
        {"store cannot be read", std::nullopt, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        MemoryStore store;
        store.broken = c.broken;
        if (c.table) store.Table() = *c.table;
        HotKeyTable table;
        EXPECT_EQ(table.ReadHotKeys(store), c.ok) << c.name;
        EXPECT_EQ(Shortcuts(table.Entries()), c.shortcuts.value_or(defaults)) << c.name;
        EXPECT_EQ(table.Entries().size(), 95u) << c.name;
    }
}

TEST_F(HotKeyTableTest, WrittenTableHasOneRecordPerShortcutAndReadsBackTheSame) {
    HotKeyTable table;
    auto rows = table.CopyEntries();
    // One shortcut is removed and one is added to a row that had none, so the count stays at 23
    // and the value is 23 * 7 = 161 bytes long.
    for (HotKeyEntry& row : rows) {
        if (row.command == 57643) row.extra = 0x5C;  // carried through unchanged
        if (row.command == 57644) row.keyFlags = 0, row.key = 0;
        if (row.command == 0x9151) row.keyFlags = 0x1B, row.key = 0xBA;
    }
    table.ReplaceEntries(rows);

    MemoryStore store;
    ASSERT_TRUE(table.WriteHotKeys(store));
    ASSERT_EQ(store.Table().size(), 23u * 7);
    EXPECT_EQ(std::vector<uint8_t>(store.Table().begin(), store.Table().begin() + 7),
              Record(0x0B, 0x4E, 57600));

    HotKeyTable back;
    // Read into a fresh table, so the edited rows can only have come from the stored bytes; the
    // cleared 57644 must come back without its default shortcut.
    ASSERT_TRUE(back.ReadHotKeys(store));
    EXPECT_EQ(back.Entries(), table.Entries());

    store.broken = true;
    EXPECT_FALSE(table.WriteHotKeys(store));
}

TEST_F(HotKeyTableTest, RemoveDuplicatesClearsLaterRowsWithTheSameShortcut) {
    // Key and modifiers are compared together: row 2 repeats row 0 and row 3 repeats row 1. The
    // later row of each pair loses its shortcut but stays in the vector, which keeps its size.
    std::vector<HotKeyEntry> rows(4);
    rows[0] = {2, 0, 0x0B, 0, 'A', 1};
    rows[1] = {2, 0, 0x0F, 0, 'A', 2};  // other modifiers: kept
    rows[2] = {2, 0, 0x0B, 0, 'A', 3};
    rows[3] = {2, 0, 0x0F, 0, 'A', 4};
    HotKeyTable::RemoveDuplicates(rows);
    EXPECT_EQ(rows[0].key, 'A');
    EXPECT_EQ(rows[1].key, 'A');
    EXPECT_EQ(rows[2].key, 0);
    EXPECT_EQ(rows[2].keyFlags, 0);
    EXPECT_EQ(rows[3].key, 0);
}

// A menu as nested item lists.
class FakeMenu : public AcceleratorMenu {
  public:
    // A non-null sub makes the item a popup. It points to a menu the test owns, which must outlive
    // this one's use.
    struct Item {
        uint16_t command = 0;
        std::string text;
        FakeMenu* sub = nullptr;
        bool separator = false;
    };
    int ItemCount() const override { return int(items.size()); }
    bool IsSeparator(int i) const override { return items[i].separator; }
    uint16_t ItemCommand(int i) const override { return items[i].command; }
    std::string ItemText(int i) const override { return items[i].text; }
    void SetItemText(int i, const std::string& text) override {
        items[i].text = text;
        ++writes;
    }
    AcceleratorMenu* SubMenu(int i) override { return items[i].sub; }
    std::vector<Item> items;
    int writes = 0;
};

// Hands the table a menu to rewrite and a vector to fill, and counts AfterInstall calls so a test
// can tell how often an install has run.
class FakeClient : public AcceleratorClient {
  public:
    AcceleratorMenu* GetClientMenu() override { return menu; }
    std::vector<Accelerator>* GetAcceleratorSlot() override { return &slot; }
    void AfterInstall() override { ++installs; }
    FakeMenu* menu = nullptr;
    std::vector<Accelerator> slot;
    int installs = 0;
};

TEST_F(HotKeyTableTest, InstallingUpdatesMenuTextsAndBuildsTheUsedRows) {
    FakeMenu edit;
    // Text after the tab is the shortcut. The stale Ctrl+Y must be replaced, the missing one
    // added, and "Old" removed because 32776 has no shortcut.
    edit.items = {{57643, "&Undo Move Gizmo\tCtrl+Y"},
                  {57644, "&Redo"},
                  {0, "", nullptr, true},
                  {32776, "Pre&ferences\tOld"}};
    FakeMenu top;
    top.items = {{0, "&Edit", &edit}, {57603, "&Save Project"}, {32787, "&Generate Map"}};
    FakeClient client;
    client.menu = &top;

    // Declared after the client and the menus, so it is destroyed before the objects it keeps a
    // pointer to.
    HotKeyTable table;
    table.RegisterClient(&client);
    table.RegisterClient(&client);  // listed once, installed again
    EXPECT_EQ(client.installs, 2);
    EXPECT_EQ(edit.items[0].text, "&Undo Move Gizmo\tCtrl+Z");
    EXPECT_EQ(edit.items[1].text, "&Redo\tCtrl+Shift+Z");
    EXPECT_EQ(edit.items[3].text, "Pre&ferences");  // no shortcut: the tab goes
    EXPECT_EQ(top.items[0].text, "&Edit");
    EXPECT_EQ(top.items[1].text, "&Save Project\tCtrl+S");

    // Menu rows with a shortcut, then every flags-bit-0 row, in row order;
    // Ctrl+N is on no menu of this client.
    std::vector<uint16_t> commands;
    // The list follows the table's rows and not the menu: 57603 comes first although the Edit
    // popup stands before it. Ctrl+N has a shortcut but neither a menu item here nor bit 0, so it
    // is absent.
    for (const Accelerator& a : client.slot) commands.push_back(a.command);
    EXPECT_EQ(commands, (std::vector<uint16_t>{57603, 57643, 57644, 32787, 57680, 57681, 0x9100, 0x9010,
                                               0x9011, 0x9012, 0x9013}));
    EXPECT_EQ(client.slot[1], (Accelerator{0x0B, 0x5A, 57643}));

    auto rows = table.CopyEntries();
    for (HotKeyEntry& row : rows) {
        // The remaining 2 in keyFlags does not count as a shortcut, since the key is 0.
        if (row.command == 57643) row.keyFlags = 2, row.key = 0;
    }
    // Replacing the rows reinstalls into the registered client by itself: the third install drops
    // Undo from the list, 11 - 1 = 10, and strips its menu text.
    table.ReplaceEntries(rows);
    EXPECT_EQ(client.installs, 3);
    EXPECT_EQ(edit.items[0].text, "&Undo Move Gizmo");
    EXPECT_EQ(client.slot.size(), 10u);
}

}  // namespace
