// The window layout in the project file: saved from the open windows and
// applied to the windows a reopened project gets.

#include <QDir>
#include <QDockWidget>
#include <QMdiArea>
#include <QTest>
#include <climits>
#include <cmath>
#include <limits>

#include "ShellTestSupport.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/OrvanaDoc.h"
#include "app/TextureWindow.h"
#include "project/Project.h"
#include "render/ModelViewport.h"
#include "shell/ShellCommands.h"
#include "shell/WindowLayoutFit.h"
#include "tools/TextureViewport.h"

namespace {

QString Sample() {
    return QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp";
}

// Compares all 12 elements exactly, with no tolerance, so a stored camera has to come back bit for
// bit in value. A NaN element makes the result false even for a matrix compared with itself.
bool SameCamera(const Matrix3& a, const Matrix3& b) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (a.m[r][c] != b.m[r][c]) return false;
        }
    }
    return true;
}

class WindowLayoutTest : public ShellTest {
  protected:
    // A failed ASSERT here stops the test body from running. The wait for exposure comes first
    // because WaitForDisplays later counts painted frames, and a window that is not on screen gets
    // no paint events.
    void SetUp() override {
        ASSERT_TRUE(Start());
        frame = app->MainFrame();
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        ASSERT_TRUE(app->OpenDocumentFile(Sample()));
        Pump(100);
    }

    // Every model window's display has been initialised (its stored view
    // is applied then).
    void WaitForDisplays() {
        // Waits up to 5 seconds for each window to paint at least one frame. Reading or setting a
        // camera earlier would race with the stored view being applied. A timeout fails the test
        // but returns only from this helper, not from its caller.
        for (CModelWindow* w : frame->ModelWindows()) {
            ASSERT_TRUE(
                QTest::qWaitFor([w] { return w->View()->DisplayWidget()->FramesPainted() > 0; }, 5000));
        }
        Pump(50);
    }

    // Finds a layer's index by its name, so the tests don't depend on the order of layers in the
    // sample. An unknown name marks the test as failed and yields 0, and the caller carries on
    // with that index.
    static uint32_t LayerNamed(const char* name) {
        for (const LayerInfo* info : TheProject().layerInfos) {
            if (std::string(info->name.CStr()) == name) return info->layerIndex;
        }
        ADD_FAILURE() << "no layer " << name;
        return 0;
    }

    bool SaveTo(const std::string& path) { return TheProject().SaveDocument(String(path.c_str())); }

    // Closes the project and opens the given file in the same main frame. Window pointers fetched
    // before this call must not be used after it; callers ask the frame for them again. The check
    // for an empty list proves that later windows come from the file and are not leftovers.
    void Reopen(const std::string& path) {
        ASSERT_TRUE(frame->OnCommand(cmd::kCloseProject));
        Pump(50);
        ASSERT_TRUE(frame->ModelWindows().empty());
        ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(path)));
        Pump(100);
        WaitForDisplays();
    }

    // Borrowed from app in SetUp and never deleted here; null until then.
    CMainFrame* frame = nullptr;
};

}  // namespace

TEST_F(WindowLayoutTest, ModelAndTextureWindowsAndThePanelSurviveSaveAndReopen) {
    ASSERT_EQ(frame->ModelWindows().size(), 1u);
    // A project without a stored layout shows no texture window until asked.
    for (CTextureWindow* w : frame->TextureWindows()) EXPECT_TRUE(w->isHidden());
    const uint32_t texLayers[2] = {LayerNamed("Glow"), LayerNamed("Band")};
    const QRect texRects[2] = {QRect(420, 30, 330, 260), QRect(60, 330, 300, 240)};
    // Numerator and denominator for each window: 4:1 enlarges and 1:2 shrinks, so swapping the two
    // numbers on the way to or from the file would show.
    const int texZoom[2][2] = {{4, 1}, {1, 2}};
    int32_t texScroll[2][2];
    for (int i = 0; i < 2; ++i) {
        CTextureWindow* w = frame->OpenTextureWindow(texLayers[i], kDisplayColor);
        ASSERT_NE(w, nullptr);
        w->setGeometry(texRects[i]);
        // The new size has to reach the viewport before zoom and scroll are set, because the
        // scroll range depends on the viewport's size.
        Pump(20);
        w->Viewport().SetZoom(texZoom[i][0], texZoom[i][1], nullptr);
        w->Viewport().SetScrollOrigin(37, 21, true);
        // The origin is read back instead of expecting 37, 21, since the viewport may limit it: an
        // image smaller than its window has nowhere to scroll. What it settled on is what the file
        // must keep.
        texScroll[i][0] = w->Viewport().scrollX;
        texScroll[i][1] = w->Viewport().scrollY;
    }
    EXPECT_GT(texScroll[0][0], 0);  // at 4:1 the image is larger than the window

    frame->NewModelWindow();
    Pump(50);
    WaitForDisplays();
    std::vector<CModelWindow*> windows = frame->ModelWindows();
    ASSERT_EQ(windows.size(), 2u);
    const QRect rects[2] = {QRect(10, 12, 400, 300), QRect(180, 140, 420, 320)};
    Matrix3 cameras[2];
    for (int i = 0; i < 2; ++i) {
        windows[i]->setGeometry(rects[i]);
        cameras[i] = windows[i]->View()->Viewport()->camera;
        // Each window gets its own view: 20 degrees and no x shift for the first, 55 degrees and
        // 0.5 for the second. Records restored in the wrong order would therefore fail the
        // comparison.
        cameras[i].RotateY(20.0f + 35.0f * i);
        cameras[i].Translate(0.5f * i, -0.25f, -3.0f);
        windows[i]->View()->Viewport()->SetCamera(cameras[i], true);
    }
    ModelViewport* first = windows[0]->View()->Viewport();
    ModelViewport* second = windows[1]->View()->Viewport();
    // The two windows differ in every one of these settings, again to catch mixed-up records. 7.5
    // and 30 are exact in binary floating point, so the later checks can use plain equality.
    first->SetOrtho(true);
    first->SetFieldOfView(7.5f);
    first->SetRenderMode(kRenderWireframe);
    first->wireWhileMoving = 1;
    second->SetFieldOfView(30.0f);
    second->SetRenderMode(kRenderShadedWireframe);
    second->reserved = 1;
    QDockWidget* dock = frame->LayersDock();
    ASSERT_TRUE(dock->isFloating());
    // The panel's place is stored relative to the top left corner of the MDI area, while a
    // floating dock moves in screen coordinates. Moving it to the origin plus (300, 40) must thus
    // store 300 and 40 wherever the main window stands.
    const QPoint areaOrigin = frame->MdiArea()->viewport()->mapToGlobal(QPoint(0, 0));
    dock->move(areaOrigin + QPoint(300, 40));
    dock->resize(dock->width(), dock->height() + 40);
    Pump(50);
    const QRect panelFrame = dock->frameGeometry();

    const std::string path = temp.File("layout.ovp");
    ASSERT_TRUE(SaveTo(path));
    // A copy, because the project's own layout is replaced when the file is reopened and saved
    // again further down.
    const WindowLayout saved = TheProject().windowLayout;
    ASSERT_EQ(saved.modelWindows.size(), 2u);
    EXPECT_EQ(saved.maximised, 0);
    EXPECT_EQ(saved.panelStateFlag, kPanelFloating);
    EXPECT_EQ(saved.panelRect[0], 300);
    EXPECT_EQ(saved.panelRect[1], 40);
    for (int i = 0; i < 2; ++i) {
        const WindowPlacement& p = saved.modelWindows[i].placement;
        // The stored right and bottom edges lie one past the last pixel, while QRect built from
        // two points includes both. The first window, at (10, 12) and 400 by 300, is stored as 10,
        // 12, 410, 312; taking 1 from the last two gives the same QRect back.
        EXPECT_EQ(QRect(QPoint(p.rect[0], p.rect[1]), QPoint(p.rect[2] - 1, p.rect[3] - 1)), rects[i]) << i;
        EXPECT_EQ(p.minimised, 0);
        EXPECT_TRUE(SameCamera(saved.modelWindows[i].camera, cameras[i])) << i;
    }
    EXPECT_EQ(saved.modelWindows[0].setting0, 1);
    EXPECT_EQ(saved.modelWindows[0].setting1, 7.5f);
    EXPECT_EQ(saved.modelWindows[0].setting2, kRenderWireframe);
    EXPECT_EQ(saved.modelWindows[0].setting3, 1);
    EXPECT_EQ(saved.modelWindows[1].setting0, 0);
    EXPECT_EQ(saved.modelWindows[1].setting1, 30.0f);
    EXPECT_EQ(saved.modelWindows[1].setting2, kRenderShadedWireframe);
    EXPECT_EQ(saved.modelWindows[1].setting4, 1);

    // Every layer's window is recorded, the two shown ones as visible.
    ASSERT_EQ(saved.textureWindows.size(), TheProject().NumLayers());
    // Counts the records found for the two opened layers. Without it the loop would also pass if
    // one of them were missing or recorded twice.
    int shown = 0;
    for (const TextureWindowState& t : saved.textureWindows) {
        const auto layer = static_cast<uint32_t>(t.layer);
        if (layer != texLayers[0] && layer != texLayers[1]) {
            EXPECT_EQ(t.placement.visible, 0) << t.layer;
            continue;
        }
        ++shown;
        const int i = layer == texLayers[0] ? 0 : 1;
        EXPECT_EQ(static_cast<uint32_t>(t.layer), texLayers[i]);
        EXPECT_EQ(QRect(QPoint(t.placement.rect[0], t.placement.rect[1]),
                        QPoint(t.placement.rect[2] - 1, t.placement.rect[3] - 1)),
                  texRects[i]);
        EXPECT_EQ(t.placement.visible, 1);
        EXPECT_EQ(t.zoomNumerator, texZoom[i][0]);
        EXPECT_EQ(t.zoomDenominator, texZoom[i][1]);
        EXPECT_EQ(t.scrollX, texScroll[i][0]);
        EXPECT_EQ(t.scrollY, texScroll[i][1]);
    }
    EXPECT_EQ(shown, 2);

    Reopen(path);
    for (int i = 0; i < 2; ++i) {
        CTextureWindow* w = frame->TextureWindowFor(texLayers[i]);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible()) << i;
        EXPECT_EQ(w->geometry(), texRects[i]) << i;
        int32_t num = 0, den = 0;
        w->Viewport().ZoomFraction(num, den);
        EXPECT_EQ(num, texZoom[i][0]) << i;
        EXPECT_EQ(den, texZoom[i][1]) << i;
        EXPECT_EQ(w->Viewport().scrollX, texScroll[i][0]) << i;
        EXPECT_EQ(w->Viewport().scrollY, texScroll[i][1]) << i;
    }
    QDir().mkpath(OV_ARTIFACT_DIR);
    // The picture is for people to look at; no check compares it with anything.
    frame->grab().save(QString(OV_ARTIFACT_DIR) + "/window_layout.png");
    // The layers without a record keep their windows hidden.
    EXPECT_TRUE(frame->TextureWindowFor(LayerNamed("Decal"))->isHidden());
    // The old pointers belong to windows that Reopen closed, so the list is fetched afresh. The
    // index checks below also rely on the windows returning in the order they were saved.
    windows = frame->ModelWindows();
    ASSERT_EQ(windows.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(windows[i]->geometry(), rects[i]) << i;
        EXPECT_TRUE(SameCamera(windows[i]->View()->Viewport()->camera, cameras[i])) << i;
    }
    first = windows[0]->View()->Viewport();
    second = windows[1]->View()->Viewport();
    EXPECT_EQ(first->ortho, 1);
    EXPECT_EQ(first->fovOrHeight, 7.5f);
    EXPECT_EQ(first->renderMode, kRenderWireframe);
    EXPECT_EQ(first->wireWhileMoving, 1);
    EXPECT_EQ(second->ortho, 0);
    EXPECT_EQ(second->fovOrHeight, 30.0f);
    EXPECT_EQ(second->renderMode, kRenderShadedWireframe);
    EXPECT_EQ(second->reserved, 1);
    // The dock pointer from before the reopen is still used here: the panel belongs to the main
    // frame and outlives the project.
    EXPECT_EQ(dock->frameGeometry(), panelFrame);

    // The windows give back the record they were opened with.
    WindowLayout again;
    frame->FillWindowLayout(again);
    ASSERT_EQ(again.modelWindows.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const ModelWindowState& a = again.modelWindows[i];
        const ModelWindowState& b = saved.modelWindows[i];
        EXPECT_TRUE(SameCamera(a.camera, b.camera)) << i;
        EXPECT_EQ(a.setting0, b.setting0) << i;
        EXPECT_EQ(a.setting1, b.setting1) << i;
        EXPECT_EQ(a.setting2, b.setting2) << i;
        EXPECT_EQ(a.setting3, b.setting3) << i;
        EXPECT_EQ(a.setting4, b.setting4) << i;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a.placement.rect[k], b.placement.rect[k]) << i;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(again.panelRect[k], saved.panelRect[k]);
    ASSERT_EQ(again.textureWindows.size(), saved.textureWindows.size());
    for (const TextureWindowState& t : again.textureWindows) {
        // Records are paired by layer, so their order in the two lists doesn't matter.
        const auto same = std::find_if(saved.textureWindows.begin(), saved.textureWindows.end(),
                                       [&t](const TextureWindowState& s) { return s.layer == t.layer; });
        ASSERT_NE(same, saved.textureWindows.end());
        EXPECT_EQ(t.placement.visible, same->placement.visible) << t.layer;
        if (t.placement.visible == 0) continue;  // never shown: no place of its own
        for (int k = 0; k < 4; ++k) EXPECT_EQ(t.placement.rect[k], same->placement.rect[k]) << t.layer;
        EXPECT_EQ(t.zoomNumerator, same->zoomNumerator);
        EXPECT_EQ(t.zoomDenominator, same->zoomDenominator);
        EXPECT_EQ(t.scrollX, same->scrollX);
        EXPECT_EQ(t.scrollY, same->scrollY);
    }

    // A maximised active window comes back maximised, keeping its own place
    // for when it is restored.
    frame->MdiArea()->setActiveSubWindow(windows[0]);
    windows[0]->showMaximized();
    Pump(50);
    ASSERT_TRUE(SaveTo(path));
    EXPECT_EQ(TheProject().windowLayout.maximised, 1);
    Reopen(path);
    windows = frame->ModelWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), windows[0]);
    EXPECT_TRUE(windows[0]->isMaximized());
    // Restoring must bring back the rectangle set at the start, which shows that the file kept the
    // normal geometry and not the maximised one.
    windows[0]->showNormal();
    Pump(20);
    EXPECT_EQ(windows[0]->geometry(), rects[0]);
}

TEST_F(WindowLayoutTest, AbsurdRecordsAreFittedAndBadCamerasViewTheWholeModel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    WindowLayout layout;
    ModelWindowState bad;
    // One NaN element is enough to make the whole camera unusable.
    bad.camera.m[0][0] = nan;
    bad.setting1 = nan;
    bad.setting2 = 77;
    // The x edges run from INT_MIN to INT_MAX, so their difference doesn't fit in an int; the y
    // edges are reversed, which gives a negative height. Fitting has to survive both without
    // overflowing.
    bad.placement.rect[0] = INT_MIN;
    bad.placement.rect[1] = INT_MAX;
    bad.placement.rect[2] = INT_MAX;
    bad.placement.rect[3] = INT_MIN;
    // More records than the restore limit, so that the count checked below comes from the limit
    // and not from the list.
    layout.modelWindows.assign(40, bad);
    // Adding the x origin of the MDI area to this value overflows an int as soon as that origin is
    // greater than 5.
    layout.panelRect[0] = INT_MAX - 5;
    layout.panelRect[1] = INT_MIN;
    layout.panelRect[2] = INT_MIN;
    layout.panelRect[3] = INT_MAX;
    layout.panelStateFlag = 200;  // not a state the panel has: floating
    // Texture windows: zoom 0/0 and an origin far beyond the image for a
    // layer that exists, records of layers that do not.
    TextureWindowState glow;
    glow.layer = static_cast<int32_t>(LayerNamed("Glow"));
    glow.placement.rect[0] = INT_MAX;
    glow.placement.rect[1] = -7;
    glow.placement.rect[2] = INT_MIN;
    glow.placement.rect[3] = 0;
    glow.zoomNumerator = 0;
    glow.zoomDenominator = 0;
    glow.scrollX = INT_MAX;
    glow.scrollY = INT_MIN;
    TextureWindowState missing = glow;
    missing.layer = 99;
    TextureWindowState negative = glow;
    // Cast to uint32_t, -5 becomes 4294967291, so a negative layer has to be turned away just like
    // one past the end.
    negative.layer = -5;
    TextureWindowState duplicate = glow;
    duplicate.zoomNumerator = 16;
    // The unknown layer stands first, so skipping it must not end the loop. The duplicate stands
    // last and differs only in its numerator of 16, which tells whether the first record of a
    // layer wins.
    layout.textureWindows = {missing, glow, negative, duplicate};
    // Applied as a reopened project applies it.
    for (CModelWindow* w : frame->ModelWindows()) w->close();
    Pump(20);
    // ApplyWindowLayout takes no argument and reads the layout from the project, so it must be set
    // before the call.
    TheProject().windowLayout = layout;
    frame->ApplyWindowLayout();
    Pump(100);
    WaitForDisplays();

    const std::vector<CModelWindow*> windows = frame->ModelWindows();
    EXPECT_EQ(windows.size(), kMaxRestoredModelWindows);
    const QRect area = frame->MdiArea()->viewport()->rect();
    for (CModelWindow* w : windows) {
        EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
        EXPECT_GE(w->width(), 160);
        const ModelViewport* v = w->View()->Viewport();
        EXPECT_TRUE(IsUsableStoredCamera(v->camera));
        EXPECT_TRUE(std::isfinite(v->fovOrHeight));
        // The stored mode 77 is no known render mode and falls back to shaded.
        EXPECT_EQ(v->renderMode, kRenderShaded);
    }
    CTextureWindow* glowWindow = frame->TextureWindowFor(LayerNamed("Glow"));
    ASSERT_NE(glowWindow, nullptr);
    EXPECT_TRUE(glowWindow->isVisible());
    EXPECT_TRUE(area.contains(glowWindow->geometry()));
    const TextureViewport& vp = glowWindow->Viewport();
    EXPECT_EQ(vp.zoom, 0);  // 1:1, the first record of the layer
    EXPECT_GE(vp.scrollX, 0);
    // The furthest origin is the zoomed image width less the viewport width, but never below 0: an
    // image 128 wide in a viewport 200 wide gives -72, hence 0.
    EXPECT_LE(vp.scrollX, std::max(0, vp.DisplayWidth() - vp.width));
    EXPECT_EQ(vp.scrollY, 0);
    for (CTextureWindow* w : frame->TextureWindows()) {
        if (w != glowWindow) EXPECT_TRUE(w->isHidden());
    }

    QDockWidget* dock = frame->LayersDock();
    EXPECT_TRUE(dock->isFloating());
    const QRect work = dock->screen()->availableGeometry();
    // The frame geometry includes the title bar, so this also proves that the user can still grab
    // the panel and move it.
    EXPECT_TRUE(work.contains(dock->frameGeometry()))
        << dock->frameGeometry().x() << "," << dock->frameGeometry().y() << " "
        << dock->frameGeometry().width() << "x" << dock->frameGeometry().height();
}
