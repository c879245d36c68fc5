/*
 * Takes the global map dialog through one session over the sample project: invalid fields, then a
 * refused output file, then a complete request that writes the map. State carries over between the
 * steps: the last table row leaves both sizes at 64, and the final OK relies on them. Expected
 * prompts are cleared as they are checked, so the end can demand that there are none.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ShellTestSupport.h"
#include "app/AddedIds.h"
#include "app/ColorSwatchButton.h"
#include "app/GlobalMapDialog.h"
#include "app/MainFrame.h"
#include "kernel/UIServices.h"
#include "project/Project.h"

namespace {

QString Sample() {
    return QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp";
}

// Clicks the real button, so the dialog's own checks run before it closes.
void ClickOk(QDialog& dialog) {
    QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>();
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Replaces the text by key presses, as a user would, so the field's validation and edit signals
// take part, which setText would partly bypass.
void Type(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

}  // namespace

TEST_F(ShellTest, GlobalMapDialogChecksItsFieldsThenWritesTheMap) {
    ASSERT_TRUE(Start({}, {Sample()}));
    GlobalMapDialog dialog(app->MainFrame());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Remembered settings from the project; no target chosen yet.
    EXPECT_EQ(dialog.WidthField()->text(), QString("1024"));
    EXPECT_EQ(dialog.TargetList()->currentIndex(), -1);
    EXPECT_EQ(dialog.TargetList()->itemText(0).toStdString(), "(model's UV coordinates)");
    uint8_t base[3];
    dialog.BaseColorButton()->GetRGB(base);
    EXPECT_EQ(base[0], 214);

    struct Step {
        const char* width;
        const char* height;
        bool chooseTarget;
        uint16_t caption;
        QWidget* focus;
    };
    // Each row gets one step further. In the first, width 0 fails although 480 is fine; in the
    // second, " 64 " passes despite its spaces and -3 fails; in the third, both sizes pass and the
    // missing target is reported. Focus has to land on the field at fault.
    const Step steps[] = {
        {"0", "480", false, AddedIds::kInvalidDimensionsCaption, dialog.WidthField()},
        {" 64 ", "-3", false, AddedIds::kInvalidDimensionsCaption, dialog.HeightField()},
        {"64", "64", false, AddedIds::kNoTargetCaption, dialog.TargetList()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.width);
        Type(dialog.WidthField(), step.width);
        Type(dialog.HeightField(), step.height);
        ui->AnswerMessage(kDlgResultOK);
        ClickOk(dialog);
        Pump();
        ASSERT_EQ(ui->Prompts().size(), 1u);
        EXPECT_EQ(ui->Prompts()[0].caption, ResText(step.caption));
        EXPECT_EQ(ui->Prompts()[0].flags, kDlgOK | kDlgIconStop);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.focusWidget(), step.focus);
        ui->ClearPrompts();
    }

    // The project's own texture is refused as the output, with one message.
    ui->AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(
        dialog.SetOutputFile(QString::fromUtf8(OV_SAMPLE_DIR) + "/tiles.png", dialog.Request().formatId));
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_NE(ui->Prompts()[0].text.find("tiles.png"), std::string::npos);
    ui->ClearPrompts();

    const QString out = QString::fromStdString(temp.File("map.png"));
    EXPECT_TRUE(dialog.SetOutputFile(out, dialog.Request().formatId));
    EXPECT_EQ(dialog.FileButton()->text(), QString("map.png"));
    // Index 0 is the model's UV coordinates, the choice whose absence stopped the last table row.
    dialog.TargetList()->setCurrentIndex(0);
    dialog.CollapseBox()->setChecked(false);
    ClickOk(dialog);
    Pump();
    // The streamed text is evaluated only if the check fails, so indexing the first prompt is fine
    // when the list is empty.
    EXPECT_TRUE(ui->Prompts().empty()) << ui->Prompts()[0].text;
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(QFileInfo(out).exists(), true);
}
