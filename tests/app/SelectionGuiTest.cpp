// Face selection in a model window of the running program: a box dragged
// with real mouse events shows the rubber band while the button is held and
// selects the faces inside it, which the wireframe then draws in the
// "Wireframe Sel Unaff" colour; the Select menu's face items and its
// "Ac&quire from" sub-menu act on the same model.

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "ShellTestSupport.h"
#include "app/AcquireSelectionDlg.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/TextureWindow.h"
#include "app/ToolPalette.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "mapping/Gizmo.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"
#include "shell/ShellCommands.h"
#include "tools/Commands.h"
#include "tools/FaceCommands.h"
#include "tools/RubberBand.h"
#include "tools/SelectTools.h"
#include "tools/ToolManager.h"

namespace {

// A 4 x 4 grid of squares over [-1, 1]^2 facing +Z (two faces each) with two
// planar layers of a grey image, saved as a project in the folder. With
// groups, the left and the right half are the OBJ groups "left" and "right"
// (a hierarchical model of two parts).
std::string WriteGridProject(const testutil::TempDir& folder, bool groups = false) {
    std::ostringstream out;
    for (int y = 0; y <= 4; ++y)
        for (int x = 0; x <= 4; ++x) out << "v " << (x * 0.5 - 1) << " " << (y * 0.5 - 1) << " 0\n";
    out << "vn 0 0 1\n";
    for (int half = 0; half < 2; ++half) {
        if (groups) out << (half == 0 ? "g left\n" : "g right\n");
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                if (groups && (x < 2) != (half == 0)) continue;
                if (!groups && half == 1) continue;
                const int a = y * 5 + x + 1, b = a + 1, c = a + 6, d = a + 5;
                out << "f " << a << "//1 " << b << "//1 " << c << "//1\n";
                out << "f " << a << "//1 " << c << "//1 " << d << "//1\n";
            }
    }
    const uint8_t grey[3] = {128, 128, 128};
    return WritePlanarProject(folder, "grid", out.str(), grey, 8, {"Grey", "Second"});
}

QRgb ToRgb(const Point3f& c) {
    return qRgb(static_cast<int>(std::lround(c.x * 255)), static_cast<int>(std::lround(c.y * 255)),
                static_cast<int>(std::lround(c.z * 255)));
}

// True when a pixel within 2 of p has the colour (tolerance 8 per channel).
bool ColourNear(const QImage& image, QPoint p, QRgb want) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb got = image.pixel(p + QPoint(dx, dy));
            if (std::abs(qRed(got) - qRed(want)) <= 8 && std::abs(qGreen(got) - qGreen(want)) <= 8 &&
                std::abs(qBlue(got) - qBlue(want)) <= 8)
                return true;
        }
    return false;
}

std::vector<uint32_t> Selected() {
    const TriMesh& mesh = *static_cast<TriObject*>(TheProject().model)->mesh;
    std::vector<uint32_t> out;
    for (uint32_t f = 0; f < mesh.numFaces; ++f)
        if (mesh.faceSel[f]) out.push_back(f);
    return out;
}

class SelectionGuiTest : public ShellTest {
  protected:
    void OpenGrid(bool groups = false) {
        ASSERT_TRUE(Start());
        const std::string ovp = WriteGridProject(temp, groups);
        ASSERT_FALSE(ovp.empty());
        Stop();
        ASSERT_TRUE(Start({}, {QString::fromStdString(ovp)}));
        frame = app->MainFrame();
        ASSERT_EQ(frame->ModelWindows().size(), 1u);
        window = frame->ModelWindows().front();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        if (frame->LayersDock()->isVisible()) frame->OnCommand(cmd::kViewLayers);
        display = window->View()->DisplayWidget();
        window->showMaximized();
        for (int i = 0; i < 250 && display->FramesPainted() == 0; ++i) Pump(20);
        Pump(200);
        ASSERT_GT(display->FramesPainted(), 0u);
    }

    // The display pixel of a model point in z = 0.
    QPoint Pixel(float x, float y) const { return ModelPlanePixel(display->Viewport(), x, y); }

    QImage Capture(const char* name) {
        const uint64_t before = display->FramesPainted();
        for (int i = 0; i < 100 && display->FramesPainted() == before; ++i) Pump(20);
        Pump(300);
        return GrabScreen(name);
    }

    static bool WaitForVisible(QWidget* w) {
        for (int i = 0; i < 100 && !w->isVisible(); ++i) Pump(20);
        return w->isVisible();
    }

    CMainFrame* frame = nullptr;
    CModelWindow* window = nullptr;
    CModelDisplay* display = nullptr;
};

TEST_F(SelectionGuiTest, ABoxDragShowsTheBandAndDrawsTheSelectedFacesInTheirColour) {
    OpenGrid();
    Preferences& prefs = ThePreferences();
    prefs.selectInside = 1;  // whole faces only: the top left quarter
    prefs.wireUnselUnaff = Point3f(0.0f, 0.0f, 1.0f);
    prefs.wireSelUnaff = Point3f(1.0f, 1.0f, 0.0f);
    prefs.wireThickness = 3.0f;
    // The layer affects no face, so every wireframe is "unaffected".
    GeomObject& model = *TheProject().model;
    BitArray none(32);
    model.SetAffectedFaces(0, none);
    Views().InvalidateLists(kListsAll, kNoLayerForLists);
    ASSERT_TRUE(window->View()->OnRenderCommand(cmd::kWireframe));
    display->Viewport().SetCurrentLayer(0, true);
    ASSERT_TRUE(ExecuteCommand(kToolSelectFaces));
    Pump(100);

    // Dragged from below right to above left: the band shows the sorted
    // corners while the button is held.
    const QPoint from = Pixel(0.15f, -0.15f), to = Pixel(-1.15f, 1.15f);
    QTest::mousePress(display, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(display, (from + to) / 2);
    QTest::mouseMove(display, to);
    Pump(50);
    QRubberBand* band = display->Display().RubberBandWidget();
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(band->isVisible());
    EXPECT_EQ(band->geometry(), QRect(QPoint(to.x(), to.y()), QPoint(from.x() - 1, from.y() - 1)));
    Capture("selection_band.png");
    QTest::mouseRelease(display, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(band->isVisible());

    // Faces of the top left quarter: squares x in [0, 1], y in [2, 3].
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{16, 17, 18, 19, 24, 25, 26, 27}));
    EXPECT_STREQ(TheUndoManager().GroupAt(TheUndoManager().GroupCount() - 1)->name, "Select Faces");

    const QImage screen = Capture("selection_wireframe.png");
    const QPoint origin = display->mapToGlobal(QPoint(0, 0));
    const QRgb sel = ToRgb(prefs.wireSelUnaff), unsel = ToRgb(prefs.wireUnselUnaff);
    // Edges inside the box, on its outline (beside an unselected face too)
    // and outside it.
    for (const Point2f& p : {Point2f(-0.5f, 0.25f), Point2f(-0.75f, 0.5f), Point2f(-0.5f, 0.75f),
                             Point2f(0.0f, 0.25f), Point2f(-0.25f, 0.0f), Point2f(0.0f, 0.75f)})
        EXPECT_TRUE(ColourNear(screen, origin + Pixel(p.x, p.y), sel)) << p.x << "," << p.y;
    for (const Point2f& p : {Point2f(0.5f, -0.25f), Point2f(0.75f, -0.5f), Point2f(0.5f, 0.75f)}) {
        EXPECT_TRUE(ColourNear(screen, origin + Pixel(p.x, p.y), unsel)) << p.x << "," << p.y;
        EXPECT_FALSE(ColourNear(screen, origin + Pixel(p.x, p.y), sel)) << p.x << "," << p.y;
    }
}

TEST_F(SelectionGuiTest, SelectSubObjectsTakesWholePartsOfAHierarchicalModel) {
    OpenGrid(true);
    Preferences& prefs = ThePreferences();
    prefs.wireUnselUnaff = Point3f(0.0f, 0.0f, 1.0f);
    prefs.wireSelUnaff = Point3f(1.0f, 1.0f, 0.0f);
    prefs.wireThickness = 3.0f;
    GeomObject& model = *TheProject().model;
    ASSERT_TRUE(model.SupportsSubSel());
    BitArray none(32);
    model.SetAffectedFaces(window->View()->Viewport()->CurrentLayer(), none);
    Views().InvalidateLists(kListsAll, kNoLayerForLists);
    ASSERT_TRUE(window->View()->OnRenderCommand(cmd::kWireframe));
    // The faces of each part, by where they lie.
    const TriMesh& mesh = *static_cast<TriObject*>(TheProject().model)->mesh;
    std::vector<uint32_t> left, right;
    for (uint32_t f = 0; f < mesh.numFaces; ++f) {
        float x = 0;
        for (int k = 0; k < 3; ++k) x += mesh.verts[mesh.faces[f].v[k]].x;
        (x < 0 ? left : right).push_back(f);
    }
    ASSERT_EQ(left.size(), 16u);

    QToolButton* tool = frame->ToolPalette()->ButtonFor(kToolSelectSubObjects);
    ASSERT_NE(tool, nullptr);
    frame->UpdateCommandUI();
    ASSERT_TRUE(tool->isEnabled());
    QTest::mouseClick(tool, Qt::LeftButton);
    ASSERT_EQ(TheToolManager().FindToolId(TheToolManager().CurrentTool()), uint32_t(kToolSelectSubObjects));

    // A click on one face of the left part selects the whole part.
    QTest::mouseClick(display, Qt::LeftButton, Qt::NoModifier, Pixel(-0.6f, 0.35f));
    Pump(20);
    EXPECT_EQ(Selected(), left);
    EXPECT_STREQ(TheUndoManager().GroupAt(TheUndoManager().GroupCount() - 1)->name, "Select Sub-objects");
    const QImage screen = Capture("selection_subobjects.png");
    const QPoint origin = display->mapToGlobal(QPoint(0, 0));
    const QRgb sel = ToRgb(prefs.wireSelUnaff), unsel = ToRgb(prefs.wireUnselUnaff);
    // Edges of the part far from the click are drawn selected; the other
    // part's are not.
    for (const Point2f& p : {Point2f(-0.5f, -0.75f), Point2f(-0.75f, -0.5f)})
        EXPECT_TRUE(ColourNear(screen, origin + Pixel(p.x, p.y), sel)) << p.x << "," << p.y;
    for (const Point2f& p : {Point2f(0.5f, -0.75f), Point2f(0.75f, 0.5f)}) {
        EXPECT_TRUE(ColourNear(screen, origin + Pixel(p.x, p.y), unsel)) << p.x << "," << p.y;
        EXPECT_FALSE(ColourNear(screen, origin + Pixel(p.x, p.y), sel)) << p.x << "," << p.y;
    }

    // A box over part of the right half: whole faces only ("Inside") takes
    // nothing of a part it does not hold whole; crossing takes all of it.
    // Ctrl adds to the selection.
    const QPoint a = Pixel(0.3f, 0.3f), b = Pixel(0.7f, -0.3f);
    for (const uint8_t inside : {uint8_t(1), uint8_t(0)}) {
        prefs.selectInside = inside;
        QTest::mousePress(display, Qt::LeftButton, Qt::ControlModifier, a);
        QTest::mouseMove(display, (a + b) / 2);
        QTest::mouseMove(display, b);
        QTest::mouseRelease(display, Qt::LeftButton, Qt::ControlModifier, b);
        Pump(20);
        std::vector<uint32_t> want = left;
        if (inside == 0) want.insert(want.end(), right.begin(), right.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Selected(), want) << "inside " << int(inside);
    }
    // Undo gives back the part the click took.
    ASSERT_TRUE(frame->OnCommand(kCmdUndo));
    EXPECT_EQ(Selected(), left);
}

TEST_F(SelectionGuiTest, TheSelectMenuSelectsAllNoneAndFromALayer) {
    OpenGrid();
    window->activateWindow();
    display->setFocus();
    Pump(100);
    // Select > All by real clicks: the menu keeps the model window active.
    QMenu* select = nullptr;
    for (QAction* a : frame->menuBar()->actions())
        if (a->text() == "&Select") select = a->menu();
    ASSERT_NE(select, nullptr);
    QTest::mouseClick(frame->menuBar(), Qt::LeftButton, Qt::NoModifier,
                      frame->menuBar()->actionGeometry(select->menuAction()).center());
    ASSERT_TRUE(WaitForVisible(select));
    QAction* all = nullptr;
    for (QAction* a : select->actions())
        if (a->text().section('\t', 0, 0) == "A&ll") all = a;
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isEnabled());
    QTest::mouseClick(select, Qt::LeftButton, Qt::NoModifier, select->actionGeometry(all).center());
    Pump(100);
    EXPECT_EQ(Selected().size(), 32u);
    ASSERT_TRUE(frame->OnCommand(cmd::kSelectNoFaces));
    EXPECT_TRUE(Selected().empty());

    // The sub-menu lists the layers before "&Texture...".
    BitArray some(32);
    some.Set(3);
    some.Set(30);
    TheProject().model->SetAffectedFaces(1, some);
    frame->UpdateCommandUI();
    QMenu* sub = nullptr;
    for (QMenu* m : frame->menuBar()->findChildren<QMenu*>())
        if (m->title() == "Ac&quire from") sub = m;
    ASSERT_NE(sub, nullptr);
    QStringList texts;
    for (QAction* a : sub->actions())
        texts << (a->isSeparator() ? QString("-") : a->text().section('\t', 0, 0));
    EXPECT_EQ(texts, (QStringList{"Grey", "Second", "-", "&Texture..."}));
    ASSERT_TRUE(frame->OnCommand(cmd::kAcquireFromLayer0 + 1));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{3, 30}));

    // "&Texture..." asks; Cancel records nothing.
    const uint32_t groups = TheUndoManager().GroupCount();
    // The reopened project's window maps with the top layer, "Second".
    const int windowLayer = static_cast<int>(window->View()->Viewport()->CurrentLayer());
    EXPECT_EQ(windowLayer, 1);
    QTimer::singleShot(200, [windowLayer] {
        auto* dialog = dynamic_cast<AcquireSelectionDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        EXPECT_EQ(dialog->windowTitle(), "Acquire Selection");
        EXPECT_EQ(dialog->LayerList()->count(), 2);
        EXPECT_EQ(dialog->LayerList()->currentRow(), windowLayer);  // the window's layer
        dialog->reject();
    });
    ASSERT_TRUE(frame->OnCommand(cmd::kAcquireFromTexture));
    EXPECT_EQ(TheUndoManager().GroupCount(), groups);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{3, 30}));
}

TEST_F(SelectionGuiTest, ATextureWindowShowsTheRubberBandItIsSent) {
    OpenGrid();
    CTextureWindow* texture = frame->OpenTextureWindow(0);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(texture));
    Pump(100);
    TextureViewport& viewport = texture->Viewport();
    CDisplayWnd& wnd = texture->Display()->Display();
    // Inverted corners show sorted; the same rectangle again erases it.
    DrawRubberBand(&viewport, Point2i(60, 50), Point2i(10, 20));
    QRubberBand* band = wnd.RubberBandWidget();
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->parentWidget(), texture->Display()->Client());
    EXPECT_TRUE(band->isVisible());
    EXPECT_EQ(band->geometry(), QRect(10, 20, 50, 30));
    DrawRubberBand(&viewport, Point2i(10, 50), Point2i(60, 20));
    EXPECT_FALSE(band->isVisible());
    // A drag step, then a repaint of the window takes it away.
    RubberBandDrag drag;
    drag.Start(&viewport, Point2i(5, 5));
    drag.Move(Point2i(140, 90));
    drag.Move(Point2i(40, 30));
    EXPECT_TRUE(band->isVisible());
    Pump(200);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(OV_ARTIFACT_DIR) +
                                                         "/selection_texture_band.png");
    EXPECT_EQ(band->geometry(), QRect(5, 5, 35, 25));
    InvalidateViewport(&viewport);
    EXPECT_FALSE(band->isVisible());
    // An empty rectangle draws nothing.
    DrawRubberBand(&viewport, Point2i(7, 7), Point2i(7, 70));
    EXPECT_FALSE(band->isVisible());
    // The face tools are not for texture windows.
    EXPECT_FALSE(TheToolManager().FindTool(kToolSelectFaces)->CanUse(&viewport));
}

}  // namespace
