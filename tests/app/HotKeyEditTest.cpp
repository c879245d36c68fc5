/*
 * Tests the shortcut field alone and then within its page, without starting the main frame. The
 * fixture puts the field in a small window above a plain line edit, sends it keys and reads back
 * the text, flags and key number. The page test edits a vector of rows through the page and
 * follows one conflict from the warning to the replacement, the commit and the return to defaults.
 */
#include "app/CHotKeyEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include "app/HotKeyPage.h"
#include "app/ProgramStrings.h"

namespace {

// The window is the parent of both edits and deletes them, so the raw pointers need no cleanup.
class HotKeyEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        field = new CHotKeyEdit(&window);
        next = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(next);
        window.show();
        window.activateWindow();
        // Keyboard focus takes effect only in an active window. Without this wait the focus check
        // after Tab could fail at random.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QApplication::processEvents();
    }
    QWidget window;
    CHotKeyEdit* field = nullptr;
    QLineEdit* next = nullptr;
};

TEST_F(HotKeyEditTest, ShowsTheCombinationPressedAndNoneAfterBackspace) {
    EXPECT_EQ(field->text(), "None");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "Ctrl + Shift + Z");
    // The key number 0x5A is the letter Z in upper case; Shift is recorded in the flags.
    EXPECT_EQ(field->ShortcutFlags(), 0x0D);
    EXPECT_EQ(field->ShortcutKey(), 0x5A);
    QTest::keyClick(field, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "Shift + F6");
    // The keypad modifier tells this 5 from the one in the top row, hence "Num 5".
    QTest::keyClick(field, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(field->text(), "Num 5");

    // Refused keys change nothing: a media key, a key with no number.
    QTest::keyClick(field, Qt::Key_VolumeUp);
    QTest::keyClick(field, Qt::Key_Eacute);
    EXPECT_EQ(field->text(), "Num 5");

    // An auto-repeated press does not change the field.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p", true);
    // keyClick cannot produce a repeat, so the event is built by hand with its auto-repeat
    // argument set to true.
    QApplication::sendEvent(field, &repeat);
    EXPECT_EQ(field->text(), "Num 5");

    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "None");
    EXPECT_EQ(field->ShortcutKey(), 0);
}

TEST_F(HotKeyEditTest, PunctuationTakesItsCharacterAndTabLeavesTheField) {
    QTest::keyClick(field, Qt::Key_Semicolon, Qt::AltModifier);
    EXPECT_EQ(field->ShortcutKey(), ';');
    EXPECT_EQ(field->ShortcutFlags(), 0x10);  // only Alt is kept
    EXPECT_EQ(field->text(), "Alt + ;");

    // Tab keeps its usual job of moving the focus, so it cannot be recorded as a shortcut here,
    // and leaving keeps the combination.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(field->text(), "Alt + ;");
}

// The command must be present in the rows, since the result is dereferenced without a check. The
// reference points into the vector and lasts only until that is reallocated.
const HotKeyEntry& RowOf(const std::vector<HotKeyEntry>& rows, uint16_t command) {
    return *std::find_if(rows.begin(), rows.end(),
                         [&](const HotKeyEntry& r) { return r.command == command; });
}

TEST(HotKeyPageTest, PressingPForSaveProjectNamesThePanToolThenTakesItsKey) {
    // The page edits this vector in place, so it is declared first and outlives the page.
    std::vector<HotKeyEntry> rows = HotKeyTable::DefaultEntries();
    CHotKeyPage page(rows);
    page.resize(520, 320);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    EXPECT_EQ(page.Categories()->count(), 15);
    EXPECT_EQ(page.Categories()->currentText(), "File Menu");
    EXPECT_EQ(page.Commands()->count(), 13);
    // An exact match keeps out longer names that merely contain "Save Project".
    const auto found = page.Commands()->findItems("Save Project", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    page.Commands()->setCurrentItem(found[0]);
    EXPECT_EQ(page.Field()->text(), "Ctrl + S");
    EXPECT_FALSE(page.DescriptionLine()->text().isEmpty());

    page.Field()->setFocus();
    // The first press only warns. The second, below, takes the key from the pan tool, whose row
    // drops to key 0 even before Commit(); the new owner's row is read after it.
    QTest::keyClick(page.Field(), Qt::Key_P);
    const QString pan = CHotKeyPage::CommandName(0x9011);
    ASSERT_FALSE(pan.isEmpty());
    EXPECT_EQ(page.ConflictLine()->text(), "That shortcut key is already assigned to \"" + pan +
                                               "\". Press shortcut key again to replace.");
    QDir().mkpath(QString::fromUtf8(OV_ARTIFACT_DIR));
    page.grab().save(QString::fromUtf8(OV_ARTIFACT_DIR) + "/hotkeys-page-conflict.png");
    QTest::keyClick(page.Field(), Qt::Key_P);
    EXPECT_TRUE(page.ConflictLine()->text().isEmpty());
    EXPECT_EQ(RowOf(rows, 0x9011).key, 0);
    page.Commit();
    EXPECT_EQ(RowOf(rows, 57603).key, 'P');
    EXPECT_EQ(RowOf(rows, 57603).keyFlags, 0x03);

    // The defaults are back in the vector without another Commit().
    page.RestoreDefaults();
    EXPECT_EQ(rows, HotKeyTable::DefaultEntries());
}

}  // namespace

// The application object has to exist before any widget. It also removes the arguments Qt
// recognises before GoogleTest parses the rest.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RegisterProgramStrings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
