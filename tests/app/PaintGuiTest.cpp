// Alpha painting in the running program, with real mouse and key events: a
// drag in a texture window erases the alpha at the dab centres and the
// window's alpha mode shows them as grey; a drag in a model window changes
// the model's colour under the stroke while the button is still held; the
// brush options bar's fields, spin, sliders and check boxes drive the
// preferences.

#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <vector>

#include "ShellTestSupport.h"
#include "app/BrushOptionsBar.h"
#include "app/CGradientSliderCtrl.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/TextureWindow.h"
#include "mapping/Gizmo.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "shell/ShellCommands.h"
#include "tools/Commands.h"
#include "tools/ToolManager.h"

namespace {

// A square over [-1, 1]^2 facing +Z (two faces) with one planar layer of a
// red 64 x 64 image without alpha, saved as a project in the folder.
std::string WriteSquareProject(const testutil::TempDir& folder) {
    const uint8_t red[3] = {0, 0, 220};  // blue, green, red
    return WritePlanarProject(folder, "square", kSquareObj, red, 64);
}

int AlphaAt(const TextureImage& image, int x, int y) {
    return image.alphaRaster[TextureImage::AlphaRowBytes(image.width) * (image.height - 1 - y) + x];
}

bool Near(QRgb got, QRgb want, int tol) {
    return std::abs(qRed(got) - qRed(want)) <= tol && std::abs(qGreen(got) - qGreen(want)) <= tol &&
           std::abs(qBlue(got) - qBlue(want)) <= tol;
}

class PaintGuiTest : public ShellTest {
  protected:
    void OpenSquare() {
        ASSERT_TRUE(Start());
        const std::string ovp = WriteSquareProject(temp);
        ASSERT_FALSE(ovp.empty());
        Stop();
        ASSERT_TRUE(Start({}, {QString::fromStdString(ovp)}));
        frame = app->MainFrame();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        if (frame->LayersDock()->isVisible()) frame->OnCommand(cmd::kViewLayers);
        for (CTextureWindow* w : frame->TextureWindows()) w->hide();
        ASSERT_EQ(frame->ModelWindows().size(), 1u);
        window = frame->ModelWindows().front();
        display = window->View()->DisplayWidget();
        window->showMaximized();
        for (int i = 0; i < 250 && display->FramesPainted() == 0; ++i) Pump(20);
        Pump(200);
        ASSERT_GT(display->FramesPainted(), 0u);
    }
    // The display pixel of a model point in z = 0.
    QPoint Pixel(float x, float y) const { return ModelPlanePixel(display->Viewport(), x, y); }
    // The screen after the model window painted a new frame.
    QImage Screen(const char* name) {
        const uint64_t before = display->FramesPainted();
        for (int i = 0; i < 100 && display->FramesPainted() == before; ++i) Pump(20);
        Pump(150);
        return GrabScreen(name);
    }
    QRgb At(const QImage& screen, float x, float y) const {
        return screen.pixel(display->mapToGlobal(QPoint(0, 0)) + Pixel(x, y));
    }

    CMainFrame* frame = nullptr;
    CModelWindow* window = nullptr;
    CModelDisplay* display = nullptr;
};

}  // namespace

TEST_F(PaintGuiTest, ADragInATextureWindowErasesAtTheDabCentresAndTheMaskShowsThem) {
    OpenSquare();
    Preferences& prefs = ThePreferences();
    prefs.SetDefaults(kPrefPaintbrush);
    prefs.brushSize[0] = prefs.brushSize[1] = 8;
    prefs.doSpacing = 1;
    prefs.spacing = 1.0f;  // a dab every 8 pixels
    ASSERT_TRUE(ExecuteCommand(kToolEraser));
    Pump();
    EXPECT_TRUE(frame->BrushOptionsDock()->isVisible());
    EXPECT_EQ(frame->BrushOptionsDock()->windowTitle(), QString("Alpha Brush Options"));

    CTextureWindow* texture = frame->OpenTextureWindow(0, kDisplayAlpha);
    ASSERT_NE(texture, nullptr);
    Pump(100);
    QWidget* client = texture->Display()->Client();

    ASSERT_EQ(texture->Viewport().zoom, 0);
    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
    for (int x = 12; x <= 40; x += 4) QTest::mouseMove(client, QPoint(x, 10));
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    Pump(100);

    // The layer had no alpha: painting gave it a blank opaque alpha file.
    const TextureImage* alpha = TheProject().GetAlphaImage(0);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(alpha, TheProject().Layer(0).texture);
    for (int x = 8; x <= 40; x += 8) EXPECT_EQ(AlphaAt(*alpha, x, 10), 0) << x;
    EXPECT_EQ(AlphaAt(*alpha, 24, 40), 255);
    const int between = AlphaAt(*alpha, 24, 14);  // 4 rows off the stroke: partly erased
    EXPECT_GT(between, 0);
    EXPECT_LT(between, 255);
    EXPECT_STREQ(TheUndoManager().GroupAt(TheUndoManager().GroupCount() - 1)->name, "Alpha Paint");
    EXPECT_TRUE(texture->windowTitle().contains("*")) << texture->windowTitle().toStdString();

    // The mask shows alpha as grey.
    const QImage shot = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(OV_ARTIFACT_DIR);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(OV_ARTIFACT_DIR) +
                                                         "/paint_texture_mask.png");
    for (int x = 8; x <= 40; x += 8) EXPECT_EQ(shot.pixel(x, 10) & 0xFFFFFF, 0u) << x;
    EXPECT_EQ(shot.pixel(24, 40) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shot.pixel(24, 14) & 0xFFFFFF, qRgb(between, between, between) & 0xFFFFFF);

    // Undo from the Edit menu brings the mask back.
    ASSERT_TRUE(frame->OnCommand(cmd::kUndo));
    Pump(100);
    EXPECT_EQ(AlphaAt(*alpha, 8, 10), 255);
    const QImage undone = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(undone.pixel(8, 10) & 0xFFFFFF, 0xFFFFFFu);
    prefs.SetDefaults(kPrefPaintbrush);
}

TEST_F(PaintGuiTest, AStrokeInTheModelWindowChangesTheModelUnderItWhileTheButtonIsHeld) {
    OpenSquare();
    Preferences& prefs = ThePreferences();
    prefs.SetDefaults(kPrefPaintbrush);  // 16 pixels, a dab every 4, live update on
    display->Viewport().SetCurrentLayer(0, true);
    ASSERT_TRUE(ExecuteCommand(kToolEraser));
    Pump(100);
    const QImage before = Screen("paint_model_before.png");
    const QRgb red = qRgb(220, 0, 0);
    // Off the faces' shared diagonal (the layer's outline in shaded mode).
    EXPECT_TRUE(Near(At(before, -0.3f, 0.3f), red, 12));
    EXPECT_TRUE(Near(At(before, 0.3f, -0.6f), red, 12));

    const QPoint from = Pixel(-0.6f, 0.3f), to = Pixel(0.0f, 0.3f);
    QTest::mousePress(display, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(display, from + (to - from) * i / 8);
    const QImage during = Screen("paint_model_during.png");
    QTest::mouseRelease(display, Qt::LeftButton, Qt::NoModifier, to);
    const QImage after = Screen("paint_model_after.png");

    // Under the stroke the model's own colour shows, already while the
    // button was held; away from it the layer stays.
    const Point3f m = prefs.model * 255.0f;
    const QRgb model = qRgb(static_cast<int>(m.x), static_cast<int>(m.y), static_cast<int>(m.z));
    for (const QImage* shot : {&during, &after}) {
        EXPECT_TRUE(Near(At(*shot, -0.3f, 0.3f), model, 16));
        EXPECT_TRUE(Near(At(*shot, 0.3f, -0.6f), red, 12));
    }
    EXPECT_STREQ(TheUndoManager().GroupAt(TheUndoManager().GroupCount() - 1)->name, "Alpha Paint");
    prefs.SetDefaults(kPrefPaintbrush);
}

TEST_F(PaintGuiTest, TheBrushOptionsBarDrivesThePreferences) {
    ASSERT_TRUE(Start());
    frame = app->MainFrame();
    ASSERT_TRUE(frame->OnCommand(cmd::kNewProject));
    Preferences& prefs = ThePreferences();
    prefs.SetDefaults(kPrefPaintbrush);
    prefs.brushIntensity = 0.5f;
    BrushOptionsBar* bar = BrushOptionsBar::Instance();
    ASSERT_NE(bar, nullptr);
    bar->InitFromPreferences();
    TheToolManager().SetCurrentTool(TheToolManager().FindTool(kToolPaintbrush));
    Pump(100);
    ASSERT_TRUE(frame->BrushOptionsDock()->isVisible());
    QDir().mkpath(OV_ARTIFACT_DIR);
    frame->BrushOptionsDock()->grab().save(QString(OV_ARTIFACT_DIR) + "/brush_options_bar.png");

    // 0.5 shows as 1280 and "50".
    EXPECT_EQ(bar->LevelSlider()->GetPos(), 1280);
    EXPECT_EQ(bar->LevelField()->text(), QString("50"));
    // Typing 33 moves the slider to 845; 101 is put back to the slider's text.
    QLineEdit* level = bar->LevelField();
    level->selectAll();
    QTest::keyClicks(level, "33");
    EXPECT_EQ(bar->LevelSlider()->GetPos(), 845);
    EXPECT_FLOAT_EQ(prefs.brushIntensity, 845.0f / 2560.0f);
    level->selectAll();
    QTest::keyClicks(level, "101");
    EXPECT_EQ(level->text(), QString::fromStdString(bar->LevelSlider()->Model().PercentText()));
    EXPECT_EQ(level->text(), QString("10"));
    QTest::keyClicks(level, "x");
    EXPECT_EQ(level->text(), QString("10"));

    // Clicks at the track's ends give the minimum and the maximum.
    CGradientSliderCtrl* opacity = bar->OpacitySlider();
    QTest::mouseClick(opacity, Qt::LeftButton, Qt::NoModifier, QPoint(1, opacity->height() / 2));
    EXPECT_EQ(opacity->GetPos(), 0);
    EXPECT_EQ(bar->OpacityField()->text(), QString("0"));
    EXPECT_FLOAT_EQ(prefs.brushOpacity, 0.0f);
    QTest::mouseClick(opacity, Qt::LeftButton, Qt::NoModifier,
                      QPoint(opacity->width() - 2, opacity->height() / 2));
    EXPECT_EQ(opacity->GetPos(), 2560);
    EXPECT_FLOAT_EQ(prefs.brushOpacity, 1.0f);
    QTest::keyClick(opacity, Qt::Key_PageUp);
    EXPECT_EQ(opacity->GetPos(), 2560 - 256);
    EXPECT_EQ(bar->OpacityField()->text(), QString("90"));

    // The size field takes two digits; the spin stops at 1 and 99 and
    // accelerates while held; each size change redraws the preview.
    BrushSizeSpin* spin = bar->SizeSpin();
    const int made = bar->Preview()->BitmapsMade();
    spin->selectAll();
    QTest::keyClicks(spin, "123");
    EXPECT_EQ(spin->value(), 12);
    EXPECT_EQ(prefs.brushSize[0], 12);
    EXPECT_EQ(prefs.brushSize[1], 12);
    EXPECT_GT(bar->Preview()->BitmapsMade(), made);
    spin->setValue(99);
    spin->stepBy(1);
    EXPECT_EQ(spin->value(), 99);
    spin->setValue(1);
    spin->stepBy(-1);
    EXPECT_EQ(spin->value(), 1);
    spin->SetHeldClock([] { return 2.5; });
    spin->stepBy(1);
    EXPECT_EQ(spin->value(), 5);
    spin->SetHeldClock(nullptr);
    // The preview: the brush's weights, white in the middle, black around.
    const QImage preview = bar->Preview()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A 5-pixel brush is 9 x 9, centred at offset (44 - 9) / 2 = 17.
    EXPECT_EQ(preview.pixel(17 + 4, 17 + 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_LT(qRed(preview.pixel(17 + 4, 17)), 255);
    EXPECT_EQ(preview.pixel(0, 0) & 0xFFFFFF, 0u);

    // Spacing: "1a" changes nothing, "0" sets 0; the box enables the field.
    QLineEdit* spacing = bar->SpacingField();
    EXPECT_EQ(spacing->text(), QString("25"));
    spacing->selectAll();
    QTest::keyClicks(spacing, "1a");
    EXPECT_FLOAT_EQ(prefs.spacing, 0.01f);  // "1" was read before the letter
    spacing->selectAll();
    QTest::keyClicks(spacing, "0");
    EXPECT_FLOAT_EQ(prefs.spacing, 0.0f);
    QTest::mouseClick(bar->SpacingBox(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(4, bar->SpacingBox()->height() / 2));
    EXPECT_EQ(prefs.doSpacing, 0);
    EXPECT_FALSE(spacing->isEnabled());
    EXPECT_FLOAT_EQ(prefs.spacing, 0.0f);
    QTest::mouseClick(bar->Update3DBox(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(4, bar->Update3DBox()->height() / 2));
    EXPECT_EQ(prefs.update3D, 0);
    EXPECT_EQ(bar->Update3DBox()->statusTip(),
              QString("Enable or disable updating of 3D viewports as you paint."));
    EXPECT_EQ(bar->SpacingBox()->statusTip(), QString("Enable or disable brush spacing."));
    prefs.SetDefaults(kPrefPaintbrush);
}
