/*
 * Checks the logic behind two settings pages from plain values. The hotkey model edits the
 * caller's rows in place, so its tests read the table back after choosing a command, reporting
 * field changes and committing. The OpenGL functions turn stored values into page state and back,
 * and the memory field is checked as text.
 */
#include "shell/HotKeyPageModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const HotKeyEntry& RowOf(const std::vector<HotKeyEntry>& rows, uint16_t command) {
    for (const HotKeyEntry& row : rows)
        if (row.command == command) return row;
    throw std::runtime_error("no row");
}

constexpr uint16_t kSaveProject = 57603;
constexpr uint16_t kPanTool = 0x9011;
constexpr uint8_t kP = 'P';

TEST(HotKeyPageModelTest, PressingATakenKeyTwiceMovesItAndChoosingAnotherCommandFirstKeepsBoth) {
    auto rows = HotKeyTable::DefaultEntries();
    HotKeyPageModel page(rows);
    page.ChooseCommand(kSaveProject);
    EXPECT_EQ(page.FieldKey(), 'S');
    EXPECT_EQ(page.FieldFlags(), 0x09);  // the no-highlight bit is not the field's

    EXPECT_EQ(page.FieldChanged(0x01, kP), kPanTool);  // message naming the Pan tool
    // The first press only reports the holder. This one already clears Pan's key in the rows,
    // before Commit gives it to Save.
    EXPECT_EQ(page.FieldChanged(0x01, kP), 0);         // again: taken from it
    EXPECT_EQ(RowOf(rows, kPanTool).key, 0);
    page.Commit();
    EXPECT_EQ(RowOf(rows, kSaveProject).key, kP);
    // The field sent 0x01 and the row keeps its own 0x02 bit: 0x01 | 0x02 = 0x03.
    EXPECT_EQ(RowOf(rows, kSaveProject).keyFlags, 0x03);

    // Choosing another command before pressing the key again changes nothing.
    rows = HotKeyTable::DefaultEntries();
    HotKeyPageModel other(rows);
    other.ChooseCommand(kSaveProject);
    EXPECT_EQ(other.FieldChanged(0x01, kP), kPanTool);
    // Leaving with the conflict unanswered drops the pending key, so neither Save nor Pan changes.
    other.ChooseCommand(57601);
    EXPECT_EQ(rows, HotKeyTable::DefaultEntries());
}

TEST(HotKeyPageModelTest, ClearedFieldCommitsNoShortcutAndOwnShortcutIsNoConflict) {
    auto rows = HotKeyTable::DefaultEntries();
    HotKeyPageModel page(rows);
    page.ChooseCommand(57643);                       // Undo, Ctrl+Z
    EXPECT_EQ(page.FieldChanged(0x09, 'Z'), 0);      // its own shortcut
    EXPECT_EQ(page.FieldChanged(0x0D, 'Z'), 57644);  // Redo's Ctrl+Shift+Z
    EXPECT_EQ(page.FieldChanged(0, 0), 0);           // Backspace: no conflict, none pending
    // Moving on commits the field without a Commit call. Redo keeps its Z because that key was
    // pressed just once.
    page.ChooseCommand(57600);
    EXPECT_EQ(RowOf(rows, 57644).key, 'Z');
    EXPECT_EQ(RowOf(rows, 57643).key, 0);
    EXPECT_EQ(RowOf(rows, 57643).keyFlags, 0x02);
}

TEST(OpenGLPageTest, LoadEnableAndStoreFollowTheMaximum) {
    const OpenGLValues stored{0, 1024, 1048576};
    const OpenGLPageState page = LoadOpenGLPage(stored);
    // Sizes double with the index: 64 is 0, 512 is 3, 1024 is 4. A size above the radios, such as
    // 4096, gives -1.
    EXPECT_EQ(page.dimensionIndex, 4);
    EXPECT_EQ(page.kilobytes, 1024u);
    EXPECT_EQ(LoadOpenGLPage({0, 1000, 0}).dimensionIndex, 4);  // the next size up
    EXPECT_EQ(LoadOpenGLPage({0, 64, 0}).dimensionIndex, 0);
    EXPECT_EQ(LoadOpenGLPage({0, 4096, 0}).dimensionIndex, -1);

    for (int mode : {0, 1}) EXPECT_FALSE(OpenGLDimensionEnabled(5, mode, 1024)) << mode;
    EXPECT_TRUE(OpenGLDimensionEnabled(4, 0, 1024));
    EXPECT_FALSE(OpenGLDimensionEnabled(4, 1, 1024));

    OpenGLPageState chosen = page;
    chosen.dimensionIndex = 3;
    chosen.kilobytes = 2048;
    const OpenGLValues out = StoreOpenGLPage(chosen, stored, 1024);
    EXPECT_EQ(out.maxDimension, 512);
    EXPECT_EQ(out.maxMemory, 2097152u);
    chosen.dimensionIndex = 5;
    EXPECT_EQ(StoreOpenGLPage(chosen, stored, 1024).maxDimension, 1024);  // never above the maximum

    // A setting above the radios survives an untouched page.
    const OpenGLValues big{0, 8192, 1048576};
    // With index -1 no radio is chosen, so the dimension comes from the old values passed beside
    // the page.
    EXPECT_EQ(StoreOpenGLPage(LoadOpenGLPage(big), big, 8192).maxDimension, 8192);
}

TEST(OpenGLPageTest, KilobytesAreAnUnsignedWholeNumberThatFitsInBytes) {
    using P = KilobytesProblem;
    // The limit is the byte count in 32 bits: 4194303 * 1024 = 4294966272 fits, 4194304 * 1024 is
    // exactly 2^32.
    const std::pair<const char*, P> cases[] = {
        {"0", P::kNone},
        {"1024", P::kNone},
        {"4194303", P::kNone},
        {"4194304", P::kOutOfRange},
        {"99999999999999999999", P::kOutOfRange},
        {"", P::kNotANumber},
        {"-1", P::kNotANumber},
        {"12kb", P::kNotANumber},
        {"1.5", P::kNotANumber},
        {" 12", P::kNotANumber},
    };
    for (const auto& [text, problem] : cases) {
        // The 7 is a marker: a failed parse must leave the caller's value alone.
        uint32_t kb = 7;
        const bool ok = problem == P::kNone;
        EXPECT_EQ(ParseKilobytes(text, kb), ok) << text;
        EXPECT_EQ(CheckKilobytes(text), problem) << text;
        if (!ok) {
            EXPECT_EQ(kb, 7u) << text;
        }
    }
}

}  // namespace
