// Texture windows driven with real mouse and key events: opening one for a
// layer, the pixels it shows, the toggles, the zoom spin, the alpha commands,
// the close prompts and a reload that keeps the window's place and zoom.

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "ShellTestSupport.h"
#include "app/LayersPanel.h"
#include "app/MainFrame.h"
#include "app/TextureWindow.h"
#include "kernel/GeomObject.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "shell/ShellCommands.h"
#include "tools/TextureDisplay.h"

namespace {

// The test image's colour at (x, y), rows from the top: every pixel of a
// 64 x 32 image differs from its neighbours.
QRgb Pattern(int x, int y) {
    // The masks wrap just for larger images: at 64 x 32 the highest red is 63 * 4 = 252 and the
    // highest green 31 * 8 = 248. At 512 x 512 red repeats every 64 columns, but blue, rising by 3
    // per column, keeps a row from repeating before 256 pixels, so a wrong scroll offset still
    // shows.
    return qRgb((x * 4) & 0xFF, (y * 8) & 0xFF, (x * 3 + y * 5) & 0xFF);
}

// Builds the pattern as an in-memory image with one alpha value throughout. The caller gets a raw
// pointer: OpenWith passes it on to a layer, while tests that merely write a file hold it in a
// unique_ptr.
TextureImage* PatternImage(int w, int h, bool withAlpha, uint8_t alphaValue = 255) {
    auto* image = new TextureImage;
    image->CreateBlank(w, h, true, withAlpha, true);
    const size_t colorRow = TextureImage::ColorRowBytes(w), alphaRow = TextureImage::AlphaRowBytes(w);
    for (int y = 0; y < h; ++y) {
        // Rasters hold the bottom row first, so in a 32-row image y = 0 goes to row 31. Rows are
        // stepped by ColorRowBytes and not by w * 3, which keeps the writes right when rows are
        // padded.
        uint8_t* row = image->colorRaster + static_cast<size_t>(h - 1 - y) * colorRow;
        for (int x = 0; x < w; ++x) {
            const QRgb c = Pattern(x, y);
            // Bytes go in as blue, green, red; swapping them would break the comparisons with
            // Pattern.
            row[x * 3] = static_cast<uint8_t>(qBlue(c));
            row[x * 3 + 1] = static_cast<uint8_t>(qGreen(c));
            row[x * 3 + 2] = static_cast<uint8_t>(qRed(c));
            if (withAlpha) image->alphaRaster[static_cast<size_t>(h - 1 - y) * alphaRow + x] = alphaValue;
        }
    }
    return image;
}

// Finds the first plug-in format that can write this kind of image and whose file pattern contains
// the text; 0 when there is none. Both conditions are tested on the same format, so a caller that
// needs alpha in the file must ask with kImgColorAlpha.
uint32_t FormatFor(const char* pattern, ImageFormat kind) {
    PluginHost& host = PluginHost::Get();
    for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
        PluginImage* format = host.GetImageFormat(i);
        String patterns;
        if (format->CanWriteImage(kind) && format->GetFilePattern(patterns) &&
            std::string(patterns.CStr()).find(pattern) != std::string::npos)
            return format->GetFormatID();
    }
    return 0;
}

class TextureWindowTest : public ShellTest {
  protected:
    // Leaves every test with a running program and a new project, which is why titles can be
    // expected to read "New Layer #1" and "Untitled". A failed ASSERT here keeps the test body
    // from running. frame belongs to the running program and must not be used after Stop.
    void SetUp() override {
        ASSERT_TRUE(Start());
        frame = app->MainFrame();
        ASSERT_TRUE(frame->OnCommand(cmd::kNewProject));
        Pump();
    }

    // A layer holding the image, with its texture window open.
    CTextureWindow* OpenWith(TextureImage* image, int mode = -1) {
        // The image is set on the layer before the window is opened, so the window has a texture
        // from the start. The mode is handed on as it is; with the default of -1 the tests find
        // the window in colour mode.
        Project& project = TheProject();
        const uint32_t layer = project.NewLayer(nullptr)->layerIndex;
        project.SetLayerTexture(layer, image);
        CTextureWindow* window = frame->OpenTextureWindow(layer, mode);
        Pump();
        return window;
    }

    // The client's pixels as painted.
    static QImage Shot(CTextureWindow* window) {
        // grab() paints the widget into a pixmap, so windows lying over it do not matter, but it
        // says nothing about what reached the screen. Tests about the screen use grabWindow
        // instead. Comparisons mask with 0xFFFFFF to leave the alpha byte out.
        return window->Display()->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // A PNG of the pattern in the temporary folder.
    std::string WritePattern(const char* name, int w, int h) {
        std::unique_ptr<TextureImage> image(PatternImage(w, h, false));
        const std::string path = temp.File(name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed write the path still comes back and the caller's own
        // checks go on from there.
        EXPECT_TRUE(PluginHost::Get().WriteImageFile(String(path.c_str()), FormatFor("*.png", kImgColor),
                                                     kImgColor, 0, Point2i(w, h), image->colorRaster,
                                                     nullptr));
        return path;
    }

    CMainFrame* frame = nullptr;
};

}  // namespace

TEST_F(TextureWindowTest, OpensForALayerShowingExactImagePixelsAtOneToOneAndFourToOne) {
    CTextureWindow* window = OpenWith(PatternImage(64, 32, false));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(frame->TextureWindowFor(window->Layer()), window);
    EXPECT_EQ(frame->OpenTextureWindow(window->Layer()), window);  // one window per layer
    TextureViewport& vp = window->Viewport();
    EXPECT_EQ(vp.zoom, 0);
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("1:1"));
    EXPECT_EQ(window->windowTitle(), QString("New Layer #1 (Untitled *)"));

    QImage shot = Shot(window);
    ASSERT_GE(shot.width(), 64);
    // The first pixel, one inside and the last one: a shift by a single row or column, or an image
    // drawn upside down, fails at least one of them.
    for (const QPoint p : {QPoint(0, 0), QPoint(13, 7), QPoint(63, 31)})
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, Pattern(p.x(), p.y()) & 0xFFFFFF) << p.x() << "," << p.y();
    // Beyond the image: the face colour.
    const QColor face = window->Display()->palette().color(QPalette::Button);
    // Columns 0 to 63 belong to the image, so x = 64 is the first one beside it.
    EXPECT_EQ(QColor(shot.pixel(64, 5)), face);

    // 4:1 from the top-left: each image pixel covers 4 x 4 window pixels.
    vp.SetZoom(4, 1, nullptr);
    // Set after the zoom, so that whatever the zoom did to the scroll position, blocks start at
    // multiples of 4 and the divisions below hold.
    vp.SetScrollOrigin(0, 0, true);
    Pump();
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("4:1"));
    shot = Shot(window);
    // (7, 7) and (8, 8) lie on either side of a block edge: 7 / 4 = 1 and 8 / 4 = 2, so they must
    // show image pixels (1, 1) and (2, 2). (33, 18) shows (8, 4).
    for (const QPoint p : {QPoint(7, 7), QPoint(8, 8), QPoint(33, 18)}) {
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, Pattern(p.x() / 4, p.y() / 4) & 0xFFFFFF)
            << p.x() << "," << p.y();
    }

    // Input reaches the tools through the window's router and viewport.
    EXPECT_EQ(window->Display()->Display().Router().GetViewport(), &vp);
    QDir().mkpath(OV_ARTIFACT_DIR);
    shot.save(QString(OV_ARTIFACT_DIR) + "/texture_window_4to1.png");

    // Closing an unmodified-texture window asks nothing once the image is saved.
    TheProject().Layer(window->Layer()).texture->SetModified(false);
    window->close();
    Pump();
    EXPECT_TRUE(frame->TextureWindows().empty());
}

TEST_F(TextureWindowTest, ZoomSpinStepsByPowersOfTwoAboutTheCentre) {
    CTextureWindow* window = OpenWith(PatternImage(512, 512, false));
    ASSERT_NE(window, nullptr);
    QSpinBox* spin = window->View()->ZoomSpin();
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("1:1"));
    EXPECT_EQ(spin->minimum(), -4);  // 512 halves to 32 in four steps: 1:16
    // The spin counts powers of two, so 4 stands for 16:1 and -4 for 1:16.
    EXPECT_EQ(spin->maximum(), 4);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    Pump();
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("1:4"));
    // The viewport counts differently from the spin: n:1 is stored as n - 1 and 1:n as 1 - n. So
    // 1:4 is -3 here while the spin stands at -2, and 4:1 is 3.
    EXPECT_EQ(window->Viewport().zoom, -3);
    // Five steps up from -2 pass 1:1 and end at 3, which is 2 to the power 3, or 8:1.
    for (int i = 0; i < 5; ++i) QTest::keyClick(spin, Qt::Key_Up);
    Pump();
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("8:1"));
    // A zoom set elsewhere moves the spin.
    window->Viewport().SetZoom(1, 16, nullptr);
    // No Pump in between: the spin and the label have to follow during the SetZoom call itself.
    EXPECT_EQ(spin->value(), -4);
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("1:16"));
    // Stop clears the project's modified flag but not the texture's. An image made in memory
    // counts as modified, and closing its window would ask about it, so the test clears the flag.
    TheProject().Layer(window->Layer()).texture->SetModified(false);
}

TEST_F(TextureWindowTest, TogglesFollowAndSetTheLayerAndTheDisplayMode) {
    CTextureWindow* window = OpenWith(PatternImage(64, 32, false));
    ASSERT_NE(window, nullptr);
    CTextureView* view = window->View();
    Project& project = TheProject();
    const uint32_t layer = window->Layer();
    QToolButton* shown = view->Toggle(textureform::kShownToggle);
    QToolButton* color = view->Toggle(textureform::kColorToggle);
    QToolButton* alpha = view->Toggle(textureform::kAlphaToggle);
    QToolButton* mesh = view->Toggle(textureform::kMeshToggle);
    EXPECT_TRUE(shown->isChecked());
    EXPECT_TRUE(color->isChecked());
    EXPECT_FALSE(alpha->isEnabled());  // the layer has no alpha image
    EXPECT_FALSE(mesh->isChecked());

    // The shown toggle is the layer's hidden flag, both ways.
    QTest::mouseClick(shown, Qt::LeftButton);
    // The toggle is the inverse of the flag: unchecked means kLayerHidden is set.
    EXPECT_NE(project.Layer(layer).flags & kLayerHidden, 0u);
    EXPECT_FALSE(shown->isChecked());
    // The second argument picks the bits to change and the third gives their new value, so this
    // clears kLayerHidden. The toggle must follow without a Pump.
    project.SetLayerFlags(layer, kLayerHidden, 0);
    EXPECT_TRUE(shown->isChecked());

    // Colour off: nothing drawn, the face colour everywhere.
    QTest::mouseClick(color, Qt::LeftButton);
    // The colour and alpha toggles together make up the display mode: neither is kDisplayNothing,
    // colour alone kDisplayColor, alpha alone kDisplayAlpha and both kDisplayColorOverModel. The
    // clicks in this test go through all four.
    EXPECT_EQ(window->Viewport().displayMode, kDisplayNothing);
    const QColor face = window->Display()->palette().color(QPalette::Button);
    EXPECT_EQ(QColor(Shot(window).pixel(10, 10)), face);
    QTest::mouseClick(color, Qt::LeftButton);
    EXPECT_EQ(window->Viewport().displayMode, kDisplayColor);

    // An alpha channel of the texture's own enables the alpha toggle: both on
    // is colour over the model colour.
    project.NewAlphaFromImage(layer);
    EXPECT_TRUE(alpha->isEnabled());
    QTest::mouseClick(alpha, Qt::LeftButton);
    EXPECT_EQ(window->Viewport().displayMode, kDisplayColorOverModel);
    QTest::mouseClick(color, Qt::LeftButton);
    EXPECT_EQ(window->Viewport().displayMode, kDisplayAlpha);
    // The opaque mask shows white.
    EXPECT_EQ(Shot(window).pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);

    QTest::mouseClick(mesh, Qt::LeftButton);
    EXPECT_EQ(window->Viewport().meshOverlay, 1);
    // A mode set from elsewhere moves the toggles.
    window->Viewport().SetDisplayMode(kDisplayColor, true);
    EXPECT_TRUE(color->isChecked());
    EXPECT_FALSE(alpha->isChecked());

    // The status line: size, memory, format.
    EXPECT_EQ(view->StatusText(textureform::kSizeText)->text(), QString("size: 64x32"));
    EXPECT_TRUE(view->StatusText(textureform::kMemoryText)->text().startsWith("RAM: "));
    // Gives the last repaint time to reach the screen. The picture is saved for people to look at
    // and is not compared with anything.
    Pump(100);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QDir().mkpath(OV_ARTIFACT_DIR);
    screen.save(QString(OV_ARTIFACT_DIR) + "/texture_window_screen.png");
    project.Layer(layer).texture->SetModified(false);
}

TEST_F(TextureWindowTest, ModeThreeShowsTheModelColourThroughTransparentPixels) {
    // Alpha 0 everywhere makes the image fully transparent, so nearly pure model colour is
    // expected.
    CTextureWindow* window = OpenWith(PatternImage(64, 32, true, 0), kDisplayColorOverModel);
    ASSERT_NE(window, nullptr);
    LayerInfo* info = TheProject().FindLayerInfo(window->Layer());
    ASSERT_NE(info, nullptr);
    // Writing the field directly tells no window about it, so the image notification is sent by
    // hand on the next line.
    info->alphaSource = kAlphaFromImage;
    NotifyViewport(&window->Viewport(), kNotifyImage);
    Pump();
    const Point3f& m = ThePreferences().model;
    const int mr = ColorByte(m.x), mg = ColorByte(m.y), mb = ColorByte(m.z);
    const QImage shot = Shot(window);
    for (const QPoint p : {QPoint(0, 0), QPoint(40, 20)}) {
        const QRgb c = Pattern(p.x(), p.y());
        // At alpha 0 the image colour keeps a weight of 1 and the model colour gets 255, out of
        // 256. With an image red of 160 and a model red of 100 this is (160 + 25500) / 256 = 100
        // in whole numbers. At alpha 255 the test below expects the image colour unchanged.
        const QRgb expected =
            qRgb((qRed(c) + 255 * mr) / 256, (qGreen(c) + 255 * mg) / 256, (qBlue(c) + 255 * mb) / 256);
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, expected & 0xFFFFFF) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(window->Display()->HasCompositeCache());
    // A painted rectangle (code 10) is recomposed there only.
    TextureImage* texture = TheProject().Layer(window->Layer()).texture;
    // The mask turns opaque over 4 x 4 pixels, but the notification names a smaller rectangle.
    // Pixel (3, 3) therefore has a new alpha and must still look as before, which shows that
    // nothing outside the rectangle was composed again.
    const size_t row = TextureImage::AlphaRowBytes(64);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) texture->alphaRaster[static_cast<size_t>(31 - y) * row + x] = 255;
    const PixelRect painted{0, 0, 2, 2};
    texture->SetModified(false);
    // The rectangle travels as an address in an integer argument, so it has to stay alive while
    // the notification is handled; as a local of the test it does.
    NotifyViewport(&window->Viewport(), kNotifyAlphaRect, reinterpret_cast<uintptr_t>(&painted));
    Pump();
    // The star in the title follows the texture's own modified flag, and this notification is
    // enough to refresh it.
    EXPECT_EQ(window->windowTitle(), QString("New Layer #1 (Untitled)"));
    texture->SetModified(true);  // as a paint stroke does
    NotifyViewport(&window->Viewport(), kNotifyAlphaRect, reinterpret_cast<uintptr_t>(&painted));
    EXPECT_EQ(window->windowTitle(), QString("New Layer #1 (Untitled *)"));
    const QImage after = Shot(window);
    EXPECT_EQ(after.pixel(1, 1) & 0xFFFFFF, Pattern(1, 1) & 0xFFFFFF);
    EXPECT_EQ(after.pixel(3, 3), shot.pixel(3, 3));  // outside the rectangle: the cache as it was
    // An image change drops the caches.
    NotifyViewport(&window->Viewport(), kNotifyImage);
    // Checked before any events run or another shot is taken, since painting in this mode may
    // build the cache again.
    EXPECT_FALSE(window->Display()->HasCompositeCache());
    texture->SetModified(false);
}

TEST_F(TextureWindowTest, AlphaCommandsFollowTheShownMaskAndRevertKeepsTheWindow) {
    // A PNG with its own alpha: the layer takes its alpha from the image.
    std::unique_ptr<TextureImage> source(PatternImage(64, 32, true, 90));
    const std::string path = temp.File("alpha.png");
    // The format is looked up by kImgColorAlpha and both rasters are passed, so the file carries
    // the mask that the layer is expected to pick up on loading.
    ASSERT_TRUE(PluginHost::Get().WriteImageFile(String(path.c_str()), FormatFor("*.png", kImgColorAlpha),
                                                 kImgColorAlpha, 0, Point2i(64, 32), source->colorRaster,
                                                 source->alphaRaster));
    Project& project = TheProject();
    const uint32_t layer = project.OpenImageIntoLayer(String(path.c_str()), LayerObserver::kNoLayer, false);
    ASSERT_NE(layer, LayerObserver::kNoLayer);
    Pump();
    // No OpenTextureWindow call is needed here: opening an image into a layer brings up its
    // window, unlike NewLayer with SetLayerTexture in OpenWith.
    CTextureWindow* window = frame->TextureWindowFor(layer);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(project.FindLayerInfo(layer)->alphaSource, kAlphaFromImage);
    // Action states are brought up to date by UpdateCommandUI, so each query runs it first and
    // never reads a state left from before the last change.
    auto enabled = [&](uint32_t id) {
        frame->UpdateCommandUI();
        return frame->Action(id)->isEnabled();
    };
    // Colour only: no alpha command.
    EXPECT_FALSE(enabled(cmd::kSaveAlphaAs));
    EXPECT_FALSE(enabled(cmd::kSaveAlpha));
    window->Viewport().SetDisplayMode(kDisplayAlpha, true);
    // Save Alpha As needs just a mask on show. Save Alpha and Revert also need a modified image,
    // which the freshly loaded one is not.
    EXPECT_TRUE(enabled(cmd::kSaveAlphaAs));
    EXPECT_FALSE(enabled(cmd::kSaveAlpha));
    EXPECT_FALSE(enabled(cmd::kRevertAlpha));
    TextureImage* texture = project.Layer(layer).texture;
    texture->SetModified(true);
    EXPECT_TRUE(enabled(cmd::kSaveAlpha));
    EXPECT_TRUE(enabled(cmd::kRevertAlpha));

    // Revert asks, reloads the file into a new window in the same mode.
    const QRect placed = window->geometry();
    // The answer is queued before the command, because the prompt comes up and must be answered
    // inside OnCommand.
    ui->AnswerMessage(kDlgResultOK);
    ASSERT_TRUE(frame->OnCommand(cmd::kRevertAlpha));
    Pump();
    // The reload replaces the window, so it is looked up again; the old pointer must not be used
    // from here on.
    CTextureWindow* reopened = frame->TextureWindowFor(layer);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->Viewport().displayMode, kDisplayAlpha);
    EXPECT_EQ(reopened->geometry(), placed);
    EXPECT_FALSE(project.Layer(layer).texture->IsModified());
    EXPECT_FALSE(enabled(cmd::kRevertAlpha));

    // Save Alpha writes the image back without asking for a name.
    project.Layer(layer).texture->SetModified(true);
    // Forgets the prompt of the revert, so that the checks below count just what the two save
    // commands ask.
    ui->ClearPrompts();
    ASSERT_TRUE(frame->OnCommand(cmd::kSaveAlpha));
    EXPECT_TRUE(ui->Prompts().empty());
    EXPECT_FALSE(project.Layer(layer).texture->IsModified());
    EXPECT_FALSE(enabled(cmd::kSaveAlpha));

    // Save Alpha As asks for the name and the image takes it.
    const std::string copy = temp.File("copy.png");
    // The prompt list is still empty after Save Alpha, so the count of 1 below belongs to this
    // name prompt alone.
    ui->AnswerSave(copy);
    ASSERT_TRUE(frame->OnCommand(cmd::kSaveAlphaAs));
    EXPECT_EQ(ui->Prompts().size(), 1u);
    // This layer's alpha lives in the texture's own file, so it is the texture that takes the new
    // name, not a separate alpha image.
    EXPECT_EQ(std::string(project.Layer(layer).texture->fileName.CStr()), copy);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(copy)));
}

TEST_F(TextureWindowTest, ClosingOffersTheTextureThenTheSeparateAlphaAndCancelKeepsTheWindow) {
    CTextureWindow* window = OpenWith(PatternImage(64, 32, false));
    ASSERT_NE(window, nullptr);
    const uint32_t layer = window->Layer();
    Project& project = TheProject();
    project.NewAlphaFile(layer);  // a blank, unnamed and modified alpha image
    ASSERT_TRUE(project.FindLayerInfo(layer)->alphaImage->IsModified());

    // Cancel on the texture: the window stays, the alpha is not asked about.
    ui->AnswerMessage(kDlgResultCancel);
    window->close();
    Pump();
    ASSERT_EQ(ui->Prompts().size(), 1u);
    // The texture was made in memory and has no file name, so the question calls it "Untitled".
    EXPECT_NE(ui->Prompts()[0].text.find("Untitled"), std::string::npos);
    EXPECT_EQ(frame->TextureWindowFor(layer), window);
    EXPECT_TRUE(window->isVisible());

    // No for the texture, Cancel for the alpha: still open.
    ui->ClearPrompts();
    // Answers are used in the order they are queued, the texture's first and then the alpha
    // image's.
    ui->AnswerMessage(kDlgResultNo);
    ui->AnswerMessage(kDlgResultCancel);
    window->close();
    Pump();
    EXPECT_EQ(ui->Prompts().size(), 2u);
    EXPECT_EQ(frame->TextureWindowFor(layer), window);

    // No to both: the window goes, the images stay with the layer.
    ui->ClearPrompts();
    ui->AnswerMessage(kDlgResultNo);
    ui->AnswerMessage(kDlgResultNo);
    window->close();
    Pump();
    EXPECT_EQ(ui->Prompts().size(), 2u);
    EXPECT_EQ(frame->TextureWindowFor(layer), nullptr);
    // Answering No skips the saving but does not take the image from the layer.
    EXPECT_NE(project.Layer(layer).texture, nullptr);
    project.Layer(layer).texture->SetModified(false);
    project.FindLayerInfo(layer)->alphaImage->SetModified(false);
}

TEST_F(TextureWindowTest, AReloadKeepsThePlacementZoomOriginAndModeWithTheZoomClampedToTheNewImage) {
    const std::string big = WritePattern("big.png", 512, 512);
    const std::string small = WritePattern("small.png", 64, 64);
    Project& project = TheProject();
    const uint32_t layer = project.OpenImageIntoLayer(String(big.c_str()), LayerObserver::kNoLayer, false);
    ASSERT_NE(layer, LayerObserver::kNoLayer);
    Pump();
    CTextureWindow* window = frame->TextureWindowFor(layer);
    ASSERT_NE(window, nullptr);
    // Values unlike a default placement, so a window that was merely opened anew could not pass
    // for one that kept its place.
    window->setGeometry(30, 40, 420, 330);
    Pump();
    window->Viewport().SetZoom(2, 1, nullptr);
    // At 2:1 the image is 1024 pixels wide and high, far more than the window shows, so (100, 60)
    // is within reach and is not clamped. It is set after the zoom, so the zoom cannot move it.
    window->Viewport().SetScrollOrigin(100, 60, true);
    window->Viewport().SetDisplayMode(kDisplayNothing, true);
    const QRect placed = window->geometry();

    // The same file again: everything kept.
    project.ReloadLayerImages(*project.FindLayerInfo(layer), String(big.c_str()), String());
    Pump();
    // Looked up again, as the reload closes the old window and opens another; window is not
    // touched after this point.
    CTextureWindow* again = frame->TextureWindowFor(layer);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry(), placed);
    EXPECT_EQ(again->Viewport().zoom, 1);
    EXPECT_EQ(again->Viewport().scrollX, 100);
    EXPECT_EQ(again->Viewport().scrollY, 60);
    EXPECT_EQ(again->Viewport().displayMode, kDisplayNothing);
    EXPECT_EQ(again->View()->ZoomLabel()->text(), QString("2:1"));

    // A smaller image: 1:16 is below its smallest zoom (1:2).
    again->Viewport().SetZoom(1, 16, nullptr);
    project.ReloadLayerImages(*project.FindLayerInfo(layer), String(small.c_str()), String());
    Pump();
    CTextureWindow* third = frame->TextureWindowFor(layer);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->geometry(), placed);
    EXPECT_EQ(third->Viewport().zoom, third->Viewport().minZoom);
    EXPECT_EQ(third->View()->ZoomLabel()->text(), QString("1:2"));
    // Two reloads have passed and there is still one window: each replaced the last instead of
    // adding to it.
    EXPECT_EQ(frame->TextureWindows().size(), 1u);
}

TEST_F(TextureWindowTest, ThePanelsIconButtonsShowTheColourImageOrTheAlphaMask) {
    std::unique_ptr<TextureImage> source(PatternImage(64, 32, true, 200));
    const std::string path = temp.File("withalpha.png");
    ASSERT_TRUE(PluginHost::Get().WriteImageFile(String(path.c_str()), FormatFor("*.png", kImgColorAlpha),
                                                 kImgColorAlpha, 0, Point2i(64, 32), source->colorRaster,
                                                 source->alphaRaster));
    Project& project = TheProject();
    const uint32_t layer = project.OpenImageIntoLayer(String(path.c_str()), LayerObserver::kNoLayer, false);
    ASSERT_NE(layer, LayerObserver::kNoLayer);
    Pump();
    CProjectView* panel = frame->LayersPanel();
    panel->Rebuild(project.FindLayerInfo(layer));
    Pump();
    ASSERT_TRUE(panel->ShowColorButton()->isEnabled());
    ASSERT_TRUE(panel->ShowAlphaButton()->isEnabled());
    // The image was just loaded and is unmodified, so no answer is queued for this close. With the
    // window gone, the click below has to open a new one.
    frame->TextureWindowFor(layer)->close();
    Pump();
    ASSERT_EQ(frame->TextureWindowFor(layer), nullptr);

    QTest::mouseClick(panel->ShowColorButton(), Qt::LeftButton);
    Pump();
    CTextureWindow* window = frame->TextureWindowFor(layer);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Viewport().displayMode, kDisplayColor);
    QTest::mouseClick(panel->ShowAlphaButton(), Qt::LeftButton);
    Pump();
    // With a window already open, the alpha button changes the mode of that window and opens no
    // second one.
    EXPECT_EQ(frame->TextureWindowFor(layer), window);
    EXPECT_EQ(window->Viewport().displayMode, kDisplayAlpha);
    EXPECT_EQ(Shot(window).pixel(5, 5) & 0xFFFFFF, 0xC8C8C8u);  // alpha 200 as grey
    EXPECT_EQ(frame->ActiveTextureWindow(), window);

    // A double-click on the row's name brings the window up again, mode kept.
    window->showMinimized();
    Pump();
    QListWidget* list = panel->List();
    ASSERT_EQ(list->count(), 1);
    // The click goes to the list's viewport, since item views take mouse events there and
    // visualItemRect gives its result in viewport coordinates.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    Pump();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(frame->ActiveTextureWindow(), window);
    EXPECT_EQ(window->Viewport().displayMode, kDisplayAlpha);

    // Without an alpha source the mask button is off.
    project.FindLayerInfo(layer)->alphaSource = kAlphaNone;
    // The field was written directly, so the row has to be refreshed by hand before the button can
    // show the change.
    panel->RefreshRow(layer);
    EXPECT_FALSE(panel->ShowAlphaButton()->isEnabled());
}

TEST_F(TextureWindowTest, MeshOverlayAndControlPointMarkersDrawOverTheImage) {
    // A square model mapped flat over the whole image.
    const std::string obj = temp.File("square.obj");
    {
        std::ofstream out(obj);
        // Both faces use vertices 1 and 3, so their shared edge runs from (-1, -1) to (1, 1), the
        // diagonal looked for further down.
        out << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n";
    }
    Project& project = TheProject();
    uint32_t formatId = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    ASSERT_TRUE(
        PluginHost::Get().ImportModel(String(obj.c_str()), &formatId, &model, &uvs, nullptr, nullptr));
    project.ReplaceModel(String(obj.c_str()), formatId, model, uvs);
    const std::string png = WritePattern("flat.png", 64, 64);
    const uint32_t layer = project.OpenImageIntoLayer(String(png.c_str()), LayerObserver::kNoLayer, false);
    ASSERT_NE(layer, LayerObserver::kNoLayer);
    project.Layer(layer).gizmo->SetType(Planar);
    project.Layer(layer).gizmo->Fit(false);
    project.RebuildAllMappings();
    Pump();
    // Opening the image has already made a window; with one window per layer this call fetches
    // that one.
    CTextureWindow* window = frame->OpenTextureWindow(layer);
    ASSERT_NE(window, nullptr);
    Preferences& prefs = ThePreferences();
    const Point3f& wc = prefs.wireUnselUnaff;
    const QRgb wire = qRgb(ColorByte(wc.x), ColorByte(wc.y), ColorByte(wc.z));
    // Counts wire-coloured pixels in columns and rows 1 to 62. The border is left out because the
    // square's outline lies along the edge of the image.
    auto wirePixels = [&](const QImage& shot) {
        int n = 0;
        for (int y = 1; y < 63; ++y)
            for (int x = 1; x < 63; ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == (wire & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    // The baseline: the pattern has no pixel of the wire colour inside the border, so whatever is
    // counted later comes from the mesh.
    EXPECT_EQ(wirePixels(Shot(window)), 0);
    QTest::mouseClick(window->View()->Toggle(textureform::kMeshToggle), Qt::LeftButton);
    Pump();
    const QImage withMesh = Shot(window);
    // The shared edge of the two triangles runs corner to corner.
    EXPECT_GE(wirePixels(withMesh), 50);
    int onDiagonal = 0;
    for (int x = 8; x < 56; x += 8) {
        // The edge rises to the right while rows run down, so column x meets it near row 64 - x,
        // with one pixel of slack either way. The break counts a column once at most, and x = 8,
        // 16, 24, 32, 40 and 48 make the 6 expected.
        for (int d = -1; d <= 1; ++d)
            if ((withMesh.pixel(x, 64 - x + d) & 0xFFFFFF) == (wire & 0xFFFFFF)) {
                ++onDiagonal;
                break;
            }
    }
    EXPECT_EQ(onDiagonal, 6);
    // The mesh goes off again, so its lines cannot run through the marker measured next.
    QTest::mouseClick(window->View()->Toggle(textureform::kMeshToggle), Qt::LeftButton);

    // A selected control point with marker style 0 and size 11: an 11 x 11
    // square in the selected colour, centred on it; the list shows it.
    prefs.textureCtrlPtStyle = 0;
    prefs.texturePointSize = 11.0f;
    // Half a pixel is added to hit the pixel's centre, and v is turned round because it runs
    // upwards: u = 20.5 / 64 and v = 1 - 30.5 / 64, about 0.32 and 0.52.
    const Point2f at(20.5f / 64.0f, 1.0f - 30.5f / 64.0f);  // window pixel (20, 30) at 1:1
    project.Layer(layer).controlPoints->Create(nullptr, &at);
    Pump();
    EXPECT_EQ(window->View()->ControlPointList()->count(), 1);
    EXPECT_EQ(window->View()->ControlPointList()->currentIndex(), 0);
    const QImage marked = Shot(window);
    const Point3f& sc = prefs.ctrlPtSel;
    const QRgb selected = qRgb(ColorByte(sc.x), ColorByte(sc.y), ColorByte(sc.z));
    int inSquare = 0;
    // Size 11 is the centre pixel and 5 on each side: columns 15 to 25 and rows 25 to 35, 11 * 11
    // = 121 pixels.
    for (int y = 25; y <= 35; ++y)
        for (int x = 15; x <= 25; ++x)
            inSquare += (marked.pixel(x, y) & 0xFFFFFF) == (selected & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(inSquare, 121);
    // The first column to the right of the square and, on the next line, the first row above it,
    // so a marker drawn larger on those sides fails too.
    EXPECT_NE(marked.pixel(26, 30) & 0xFFFFFF, selected & 0xFFFFFF);
    EXPECT_NE(marked.pixel(20, 24) & 0xFFFFFF, selected & 0xFFFFFF);
    QDir().mkpath(OV_ARTIFACT_DIR);
    marked.save(QString(OV_ARTIFACT_DIR) + "/texture_window_marker.png");
    withMesh.save(QString(OV_ARTIFACT_DIR) + "/texture_window_mesh.png");
}

TEST_F(TextureWindowTest, TheScreenShowsExactPixelsAndScrollBarsMoveByLinesPagesAndToTheEnds) {
    CTextureWindow* window = OpenWith(PatternImage(512, 512, false));
    ASSERT_NE(window, nullptr);
    // Well below 512 in both directions, so both scroll bars are needed.
    window->resize(360, 320);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    Pump(200);
    CTextureDisplay* display = window->Display();
    QWidget* client = display->Client();
    TextureViewport& vp = window->Viewport();
    QScrollBar* h = display->HorizontalBar();
    QScrollBar* v = display->VerticalBar();
    ASSERT_TRUE(h->isVisible());
    ASSERT_TRUE(v->isVisible());
    EXPECT_EQ(h->pageStep(), client->width());
    // The range ends where the last image column meets the client's right edge: a client 340 wide
    // would give 512 - 340 = 172.
    EXPECT_EQ(h->maximum(), 512 - client->width());

    // What reaches the screen, pixel for pixel, after the display scrolled
    // its content (the uncovered part painted, the rest moved).
    auto screenMatches = [&](const char* what) {
        // The screen is read back here, not the widget, so the last paint needs time to get there.
        Pump(100);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        int wrong = 0;
        // The far right point lies in the strip uncovered by scrolling right and the bottom one in
        // that uncovered by scrolling down. The other two cover content that was moved.
        for (const QPoint p : {QPoint(0, 0), QPoint(client->width() - 1, 0), QPoint(17, 23),
                               QPoint(client->width() / 2, client->height() - 1)}) {
            // Adding the scroll origin turns a client position into a position in the zoomed
            // image. At 4:1 that is divided by 4 to get the image pixel; the expression below
            // handles these two zooms and no others.
            const QPoint image = QPoint(p.x() + vp.scrollX, p.y() + vp.scrollY);
            const QRgb expected =
                vp.zoom == 0 ? Pattern(image.x(), image.y()) : Pattern(image.x() / 4, image.y() / 4);
            if ((screen.pixel(client->mapToGlobal(p)) & 0xFFFFFF) != (expected & 0xFFFFFF)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << what << " at " << vp.scrollX << "," << vp.scrollY;
    };
    screenMatches("1:1 at the start");
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // A line is 8 pixels, while a page is the visible width or height of the client.
    EXPECT_EQ(vp.scrollX, 8);
    EXPECT_EQ(h->value(), 8);
    screenMatches("a line right");
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(vp.scrollY, client->height());
    screenMatches("a page down");
    v->triggerAction(QAbstractSlider::SliderToMaximum);
    // The far end is the image size less the visible part, so the last row sits on the client's
    // bottom edge.
    EXPECT_EQ(vp.scrollY, 512 - client->height());
    h->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(vp.scrollX, 0);
    screenMatches("the bottom left end");
    h->setSliderPosition(100);  // tracking the thumb
    EXPECT_EQ(vp.scrollX, 100);
    screenMatches("the thumb dragged");

    // 4:1 from the top-left on the screen too.
    vp.SetZoom(4, 1, nullptr);
    vp.SetScrollOrigin(0, 0, true);
    screenMatches("4:1");
    QDir().mkpath(OV_ARTIFACT_DIR);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(OV_ARTIFACT_DIR) +
                                                         "/texture_window_scrolled.png");
    TheProject().Layer(window->Layer()).texture->SetModified(false);
}

// Scrolling moves what is on the screen and paints only the uncovered part;
// after clicks on the bars' arrows and tracks, at 1:1 and 4:1, every pixel
// of the client on the screen equals a fresh drawing of the whole client at
// that origin, markers and mesh lines straddling the uncovered edges
// included.
TEST_F(TextureWindowTest, AScrolledViewEqualsAFreshlyDrawnOne) {
    // A flat 100 x 100-quad grid mapped over the whole image, its mesh
    // shown: lines about every 5 pixels, so every uncovered strip holds
    // corners of triangles at varying offsets.
    constexpr int kQuads = 100;
    const std::string obj = temp.File("grid.obj");
    {
        std::ofstream out(obj);
        // Writes 101 x 101 vertices row by row from (-1, -1) to (1, 1); 100 quads over 512 pixels
        // make 5.12 pixels each.
        for (int j = 0; j <= kQuads; ++j)
            for (int i = 0; i <= kQuads; ++i)
                out << "v " << 2.0 * i / kQuads - 1 << " " << 2.0 * j / kQuads - 1 << " 0\n";
        out << "vn 0 0 1\n";
        for (int j = 0; j < kQuads; ++j)
            for (int i = 0; i < kQuads; ++i) {
                // OBJ indices start at 1 and a row holds kQuads + 1 vertices. The first quad is a
                // = 1, b = 2, c = 103 and d = 102, split into a b c and a c d.
                const int a = j * (kQuads + 1) + i + 1, b = a + 1, c = a + kQuads + 2, d = a + kQuads + 1;
                out << "f " << a << "//1 " << b << "//1 " << c << "//1\nf " << a << "//1 " << c << "//1 " << d
                    << "//1\n";
            }
    }
    Project& project = TheProject();
    uint32_t formatId = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    ASSERT_TRUE(
        PluginHost::Get().ImportModel(String(obj.c_str()), &formatId, &model, &uvs, nullptr, nullptr));
    project.ReplaceModel(String(obj.c_str()), formatId, model, uvs);
    CTextureWindow* window = OpenWith(PatternImage(512, 512, false));
    ASSERT_NE(window, nullptr);
    project.Layer(window->Layer()).gizmo->SetType(Planar);
    project.Layer(window->Layer()).gizmo->Fit(false);
    // The layer is fitted to the model by its gizmo and mapped again before the overlay goes on,
    // so that there are lines to draw.
    project.RebuildAllMappings();
    window->Viewport().SetMeshOverlay(true, true);
    Preferences& prefs = ThePreferences();
    prefs.textureCtrlPtStyle = 2;
    prefs.texturePointSize = 9.0f;
    ::ControlPointList& points = *TheProject().Layer(window->Layer()).controlPoints;
    // Columns 3 to 496 in steps of 29 and rows 5 to 486 in steps of 37 make 18 * 14 = 252 markers.
    // So close together, some will straddle the edge of an uncovered strip.
    for (int y = 5; y < 512; y += 37)
        for (int x = 3; x < 512; x += 29) {
            const Point2f at((x + 0.5f) / 512.0f, 1.0f - (y + 0.5f) / 512.0f);
            points.Create(nullptr, &at);
        }
    window->resize(360, 320);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    Pump(200);
    CTextureDisplay* display = window->Display();
    QWidget* client = display->Client();
    TextureViewport& vp = window->Viewport();
    QScrollBar* h = display->HorizontalBar();
    QScrollBar* v = display->VerticalBar();
    ASSERT_TRUE(h->isVisible());
    ASSERT_TRUE(v->isVisible());
    // Near a bar's ends are its arrows, a quarter of the way in its track.
    auto click = [&](QScrollBar* bar, double along) {
        // along is a fraction of the bar's length; across the bar the click goes to the middle.
        // 0.98 hits the arrow at the far end and 0.02 the one at the start.
        const QPoint at = bar->orientation() == Qt::Horizontal
                              ? QPoint(static_cast<int>(bar->width() * along), bar->height() / 2)
                              : QPoint(bar->width() / 2, static_cast<int>(bar->height() * along));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, at);
    };
    auto wrongPixels = [&]() {
        Pump(100);
        // The client's rectangle is cut out of the screen picture, so both images have the same
        // origin and size and can be compared index by index.
        const QRect onScreen(client->mapToGlobal(QPoint(0, 0)), client->size());
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(onScreen).convertToFormat(
                QImage::Format_RGB32);
        // Drawn whole at the current origin with no pixels reused from the last scroll, which
        // makes it the reference for what the scrolled screen should show.
        const QImage fresh = display->PaintOffscreen(client->rect()).convertToFormat(QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x)
                wrong += (screen.pixel(x, y) & 0xFFFFFF) != (fresh.pixel(x, y) & 0xFFFFFF) ? 1 : 0;
        return wrong;
    };
    struct Step {
        QScrollBar* bar;
        double along;
    };
    // The order matters: at the origin the arrows at the start could not move anything, and the
    // check that the click scrolled would fail. So the view first goes right and down by lines and
    // pages, and then back.
    const Step steps[] = {{h, 0.98}, {h, 0.98}, {v, 0.98}, {h, 0.75},
                          {v, 0.75}, {h, 0.02}, {v, 0.02}, {v, 0.98}};
    const Point3f& wc = prefs.wireUnselUnaff;
    const QRgb wire = qRgb(ColorByte(wc.x), ColorByte(wc.y), ColorByte(wc.z));
    // Guards the comparisons below: if the mesh were missing from both drawings they would still
    // agree, and the test would say nothing about lines.
    const QImage first = display->PaintOffscreen(client->rect());
    int wirePixels = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            wirePixels += (first.pixel(x, y) & 0xFFFFFF) == (wire & 0xFFFFFF);
    EXPECT_GE(wirePixels, 1000) << "the mesh is drawn";
    // These are the viewport's zoom values, 0 for 1:1 and 3 for 4:1.
    for (const int zoom : {0, 3}) {
        if (zoom != 0) {
            vp.SetZoom(4, 1, nullptr);
            // Away from the start in both directions, and 30 is not a multiple of 4, so the top
            // row begins inside an image pixel.
            vp.SetScrollOrigin(40, 30, true);
        }
        EXPECT_EQ(wrongPixels(), 0) << "before scrolling, zoom " << zoom;
        for (const Step& step : steps) {
            // Kept to prove that the click moved the view; a click without effect would make the
            // pixel comparison pass trivially.
            const QPoint before(vp.scrollX, vp.scrollY);
            click(step.bar, step.along);
            EXPECT_NE(QPoint(vp.scrollX, vp.scrollY), before) << "the click scrolled";
            EXPECT_EQ(wrongPixels(), 0) << "at " << vp.scrollX << "," << vp.scrollY << ", zoom " << zoom;
        }
        QDir().mkpath(OV_ARTIFACT_DIR);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QString(OV_ARTIFACT_DIR) + QString("/texture_window_scrolled_markers_zoom%1.png").arg(zoom));
    }
    TheProject().Layer(window->Layer()).texture->SetModified(false);
}

TEST_F(TextureWindowTest, TheControlPointListShowsTheTextureSideAndChoosingSelectsOnePoint) {
    CTextureWindow* window = OpenWith(PatternImage(64, 32, false));
    ASSERT_NE(window, nullptr);
    Project& project = TheProject();
    ::ControlPointList& points = *project.Layer(window->Layer()).controlPoints;
    const Point2f a(0.25f, 0.5f), b(0.75f, 0.5f);
    points.Create(nullptr, &a);
    points.Create(nullptr, &b);  // the last made is the one selected
    Pump();
    QComboBox* list = window->View()->ControlPointList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_TRUE(list->isEnabled());

    // Choosing the first entry with the keyboard selects that point alone,
    // as one undo step.
    project.modified = 0;
    list->setFocus();
    // The second entry is current, so one step up reaches the first.
    QTest::keyClick(list, Qt::Key_Up);
    Pump();
    EXPECT_TRUE(points.At(0).IsSelected(kSideTexture));
    EXPECT_FALSE(points.At(1).IsSelected(kSideTexture));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(project.modified, 1);
    EXPECT_NE(std::string(TheUndoManager().GetMenuText(kCmdUndo).CStr()).find("Select CP's"),
              std::string::npos);

    // Both selected: no list selection. A point hidden on the texture side
    // is not listed.
    points.At(1).flags |= kCPTextureSelected;
    NotifyViewport(&window->Viewport(), kNotifyControlPointSelection);
    EXPECT_EQ(list->currentIndex(), -1);
    points.At(0).flags |= kCPTextureHidden;
    NotifyViewport(&window->Viewport(), kNotifyControlPoints);
    ASSERT_EQ(list->count(), 1);
    // Each entry carries the index of its point in the layer's list. With point 0 hidden, row 0
    // holds point 1, so a row number must not be taken for a point index.
    EXPECT_EQ(list->itemData(0).toUInt(), 1u);
    project.Layer(window->Layer()).texture->SetModified(false);
}

TEST_F(TextureWindowTest, AWindowMadeWhileAProjectLoadsGetsItsSizeWhenFirstShown) {
    const std::string png = WritePattern("layer.png", 64, 64);
    Project& project = TheProject();
    const uint32_t layer = project.OpenImageIntoLayer(String(png.c_str()), LayerObserver::kNoLayer, false);
    ASSERT_NE(layer, LayerObserver::kNoLayer);
    Pump();
    frame->TextureWindowFor(layer)->close();  // none is stored with the project
    Pump();
    const std::string ovp = temp.File("one.ovp");
    ASSERT_TRUE(project.SaveDocument(String(ovp.c_str())));
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(ovp)));
    Pump(200);
    // The file was saved with one layer, which has index 0 after loading. The old window was
    // closed before the save, so this one was made by the load.
    CTextureWindow* window = frame->TextureWindowFor(0);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());                  // waits hidden for the panel
    EXPECT_EQ(frame->CurrentState().childWindows, 0u);  // nor counted for the Window menu
    // Opening a window for the layer must show the hidden one and return it, not make a second.
    ASSERT_EQ(frame->OpenTextureWindow(0, kDisplayColor), window);
    Pump();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(frame->CurrentState().childWindows, 1u);
    // The size has to be settled by the first showing, not at creation: at least 320 x 240 here.
    EXPECT_GE(window->width(), 320);
    EXPECT_GE(window->height(), 240);
    // The whole 64 x 64 image fits the client.
    EXPECT_GE(window->Display()->Client()->width(), 64);
    EXPECT_GE(window->Display()->Client()->height(), 64);
}
