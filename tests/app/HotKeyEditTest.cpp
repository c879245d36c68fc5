#include "app/CHotKeyEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ProgramStrings.h"

namespace {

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
    EXPECT_EQ(field->ShortcutFlags(), 0x0D);
    EXPECT_EQ(field->ShortcutKey(), 0x5A);
    QTest::keyClick(field, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(field->text(), "Shift + F6");
    QTest::keyClick(field, Qt::Key_5, Qt::KeypadModifier);
    EXPECT_EQ(field->text(), "Num 5");

    // Refused keys change nothing: a media key, a key with no number.
    QTest::keyClick(field, Qt::Key_VolumeUp);
    QTest::keyClick(field, Qt::Key_Eacute);
    EXPECT_EQ(field->text(), "Num 5");

    // An auto-repeated press does not change the field.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p", true);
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

    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(field->text(), "Alt + ;");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RegisterProgramStrings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
