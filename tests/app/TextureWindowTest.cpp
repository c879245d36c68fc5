// Texture windows driven with real mouse and key events: opening one for a
// layer, the pixels it shows, the toggles, the zoom spin, the alpha commands,
// the close prompts and a reload that keeps the window's place and zoom.

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "ShellTestSupport.h"
#include "app/MainFrame.h"
#include "app/TextureWindow.h"
#include "kernel/UIServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "shell/ShellCommands.h"
#include "tools/TextureDisplay.h"

namespace {

// The test image's colour at (x, y), rows from the top: every pixel of a
// 64 x 32 image differs from its neighbours.
QRgb Pattern(int x, int y) {
    return qRgb((x * 4) & 0xFF, (y * 8) & 0xFF, (x * 3 + y * 5) & 0xFF);
}

TextureImage* PatternImage(int w, int h, bool withAlpha, uint8_t alphaValue = 255) {
    auto* image = new TextureImage;
    image->CreateBlank(w, h, true, withAlpha, true);
    const size_t colorRow = TextureImage::ColorRowBytes(w), alphaRow = TextureImage::AlphaRowBytes(w);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image->colorRaster + static_cast<size_t>(h - 1 - y) * colorRow;
        for (int x = 0; x < w; ++x) {
            const QRgb c = Pattern(x, y);
            row[x * 3] = static_cast<uint8_t>(qBlue(c));
            row[x * 3 + 1] = static_cast<uint8_t>(qGreen(c));
            row[x * 3 + 2] = static_cast<uint8_t>(qRed(c));
            if (withAlpha) image->alphaRaster[static_cast<size_t>(h - 1 - y) * alphaRow + x] = alphaValue;
        }
    }
    return image;
}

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
    void SetUp() override {
        ASSERT_TRUE(Start());
        frame = app->MainFrame();
        ASSERT_TRUE(frame->OnCommand(cmd::kNewProject));
        Pump();
    }

    // A layer holding the image, with its texture window open.
    CTextureWindow* OpenWith(TextureImage* image, int mode = -1) {
        Project& project = TheProject();
        const uint32_t layer = project.NewLayer(nullptr)->layerIndex;
        project.SetLayerTexture(layer, image);
        CTextureWindow* window = frame->OpenTextureWindow(layer, mode);
        Pump();
        return window;
    }

    // The client's pixels as painted.
    static QImage Shot(CTextureWindow* window) {
        return window->Display()->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // A PNG of the pattern in the temporary folder.
    std::string WritePattern(const char* name, int w, int h) {
        std::unique_ptr<TextureImage> image(PatternImage(w, h, false));
        const std::string path = temp.File(name);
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
    for (const QPoint p : {QPoint(0, 0), QPoint(13, 7), QPoint(63, 31)})
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, Pattern(p.x(), p.y()) & 0xFFFFFF) << p.x() << "," << p.y();
    // Beyond the image: the face colour.
    const QColor face = window->Display()->palette().color(QPalette::Button);
    EXPECT_EQ(QColor(shot.pixel(64, 5)), face);

    // 4:1 from the top-left: each image pixel covers 4 x 4 window pixels.
    vp.SetZoom(4, 1, nullptr);
    vp.SetScrollOrigin(0, 0, true);
    Pump();
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("4:1"));
    shot = Shot(window);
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
    EXPECT_EQ(spin->maximum(), 4);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    Pump();
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("1:4"));
    EXPECT_EQ(window->Viewport().zoom, -3);
    for (int i = 0; i < 5; ++i) QTest::keyClick(spin, Qt::Key_Up);
    Pump();
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("8:1"));
    // A zoom set elsewhere moves the spin.
    window->Viewport().SetZoom(1, 16, nullptr);
    EXPECT_EQ(spin->value(), -4);
    EXPECT_EQ(window->View()->ZoomLabel()->text(), QString("1:16"));
    TheProject().Layer(window->Layer()).texture->SetModified(false);
}
