/*
 * Checks the translation between Qt keys and virtual key codes, then the settings store's reads of
 * byte arrays whose size is not known beforehand. The key tests go round the code range and
 * through a table of chosen keys. The store test plants values with a plain QSettings on the same
 * file and reads them through the store, reusing one output vector so that what a failed read
 * leaves behind can be seen.
 */
#include "platform/QtKeyCodes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QSettings>
#include <QString>

#include "common/TempDir.h"
#include "platform/QtSettingsStore.h"

namespace {

TEST(QtKeyCodesTest, EveryMappedVirtualKeyComesBackFromItsQtKey) {
    // Unmapped codes are skipped, so the count keeps an almost empty table from passing: the bound
    // is 10 + 26 + 10 + 24 + 30 = 100, and more than that must map.
    int mapped = 0;
    for (int vk = 1; vk < 256; ++vk) {
        const auto qt = QtKeyFromVirtualKey(uint16_t(vk));
        if (!qt) continue;
        ++mapped;
        // The modifier decides between twin keys: Key_5 alone gives 0x35, with the keypad modifier
        // 0x65.
        const Qt::KeyboardModifiers mods = qt->keypad ? Qt::KeypadModifier : Qt::NoModifier;
        EXPECT_EQ(VirtualKeyFromQt(qt->key, mods), vk) << vk;
    }
    // Digits, letters, keypad digits, F1-F24 and the named keys.
    EXPECT_GT(mapped, 10 + 26 + 10 + 24 + 30);
}

TEST(QtKeyCodesTest, QtKeysMapToTheirVirtualKeys) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        uint16_t vk;
    };
    // 0 means no virtual key. Function keys count up in step, 0x75 for F6 and 0x75 + 18 = 0x87 for
    // F24; F25 lies past the end.
    const Case cases[] = {
        {Qt::Key_Z, Qt::ControlModifier, 0x5A},    {Qt::Key_5, Qt::NoModifier, 0x35},
        {Qt::Key_5, Qt::KeypadModifier, 0x65},     {Qt::Key_Exclam, Qt::ShiftModifier, 0x31},  // Shift+1
        {Qt::Key_Colon, Qt::ShiftModifier, 0xBA},  {Qt::Key_Minus, Qt::NoModifier, 0xBD},
        {Qt::Key_Minus, Qt::KeypadModifier, 0x6D}, {Qt::Key_Plus, Qt::KeypadModifier, 0x6B},
        {Qt::Key_Enter, Qt::KeypadModifier, 0x0D}, {Qt::Key_Return, Qt::NoModifier, 0x0D},
        {Qt::Key_Home, Qt::KeypadModifier, 0x24},  // keypad with Num Lock off
        {Qt::Key_Delete, Qt::NoModifier, 0x2E},    {Qt::Key_F6, Qt::ShiftModifier, 0x75},
        {Qt::Key_F24, Qt::NoModifier, 0x87},       {Qt::Key_F25, Qt::NoModifier, 0},
        {Qt::Key_VolumeUp, Qt::NoModifier, 0},     {Qt::Key_MediaPlay, Qt::NoModifier, 0},
        {Qt::Key_Eacute, Qt::NoModifier, 0},  // reachable with AltGr only on most layouts
        {Qt::Key_unknown, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromQt(c.key, c.mods), c.vk) << std::hex << c.key;

    EXPECT_EQ(QtKeyFromVirtualKey(0x2E), (QtKeyCode{Qt::Key_Delete, false}));
    EXPECT_EQ(QtKeyFromVirtualKey(0x6A), (QtKeyCode{Qt::Key_Asterisk, true}));
    EXPECT_EQ(QtKeyFromVirtualKey(0xBB), (QtKeyCode{Qt::Key_Equal, false}));
    EXPECT_FALSE(QtKeyFromVirtualKey(0x07).has_value());
    EXPECT_FALSE(QtKeyFromVirtualKey(0xF6).has_value());
}

TEST(QtSettingsStoreTest, VariableSizeReadChecksTypeAndSizeFirst) {
    testutil::TempDir dir;
    const QString file = QString::fromStdString(dir.File("store.conf"));
    {
        // Leaving the block destroys this QSettings, which writes its pending values out before
        // the store opens the file.
        QSettings raw(file, QSettings::NativeFormat);
        raw.setValue("Settings/Hot Keys/Text", QStringLiteral("not bytes"));
        raw.setValue("Settings/Hot Keys/Empty", QByteArray());
        raw.setValue("Settings/Hot Keys/Big", QByteArray(64 * 1024 + 1, 'x'));
        raw.setValue("Settings/Hot Keys/Cap", QByteArray(64 * 1024, 'y'));
    }
    QtSettingsStore store(file);
    using R = SettingsStore::ReadResult;
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(store.WriteBinary("Hot Keys", "Table", bytes, sizeof bytes));

    std::vector<uint8_t> out = {42};
    EXPECT_EQ(store.ReadBinaryAnySize("Hot Keys", "Missing", out, SettingsStore::kMaxVariableSize),
              R::kMissing);
    EXPECT_EQ(store.ReadBinaryAnySize("Hot Keys", "Text", out, SettingsStore::kMaxVariableSize), R::kFailed);
    EXPECT_EQ(store.ReadBinaryAnySize("Hot Keys", "Big", out, SettingsStore::kMaxVariableSize), R::kFailed);
    EXPECT_EQ(out, std::vector<uint8_t>{42});  // failed reads leave it alone
    // The limit is inclusive: 65536 bytes are read, while the 65537 of Big failed.
    EXPECT_EQ(store.ReadBinaryAnySize("Hot Keys", "Cap", out, SettingsStore::kMaxVariableSize), R::kOk);
    EXPECT_EQ(out.size(), 64u * 1024);
    // A stored empty array is a success, unlike a missing value, and must clear the 65536 bytes
    // left from Cap.
    EXPECT_EQ(store.ReadBinaryAnySize("Hot Keys", "Empty", out, SettingsStore::kMaxVariableSize), R::kOk);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(store.ReadBinaryAnySize("Hot Keys", "Table", out, SettingsStore::kMaxVariableSize), R::kOk);
    EXPECT_EQ(out, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

}  // namespace
