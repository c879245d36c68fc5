// One user session from a new project to a reopened one, driven only by real
// mouse and key events on the program's widgets (see Session.h). Run as two
// processes by run-session:
//   e2e_session --phase 1 FOLDER   builds the project and saves it
//   e2e_session --phase 2 FOLDER   starts again and checks what was kept
// FOLDER holds the fixtures (e2e_fixtures) and receives the project; the
// captures go to $OV_ARTIFACTS (default: the build's artifacts/e2e).

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPolygonF>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "Fixtures.h"
#include "Session.h"
#include "app/CModelDisplay.h"
#include "app/LayersPanel.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/OrvanaApp.h"
#include "app/ToolPalette.h"
#include "mapping/Gizmo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "render/ModelViewport.h"
#include "tools/Commands.h"
#include "tools/ToolManager.h"

namespace {

using e2e::Describe;
using e2e::Near;
using e2e::Session;

struct Rgb8 {
    int r, g, b;
};

Rgb8 ToRgb8(const Point3f& c) {
    return {int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255))};
}

bool SameMatrix(const Matrix3& a, const Matrix3& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

class Scenario {
  public:
    Scenario(QString folder, QString artifacts, QString phase)
        : folder(std::move(folder)), s(std::move(artifacts), std::move(phase)) {}

    bool Start() {
        StartupConfig config;
        config.programFolder = QString::fromUtf8(OV_BIN_DIR);
        config.programName = "OVStudio";
        app = std::make_unique<COrvanaApp>(config);
        if (!app->InitInstance()) return s.Check(false, "the program starts");
        frame = app->MainFrame();
        if (!s.WaitFor([this] { return frame->isVisible(); }, 20000, "the main window shown")) return false;
        // There is no window manager to hand the new window the focus, as
        // one would on a desktop: the session asks for it as that would.
        frame->activateWindow();
        return s.WaitFor([this] { return frame->isActiveWindow(); }, 20000, "the main window active");
    }

    int Finish() {
        s.Summary();
        return s.Failures() == 0 ? 0 : 1;
    }

    // The one model window's display.
    CModelDisplay* Display() {
        const auto windows = frame->ModelWindows();
        return windows.empty() ? nullptr : windows.front()->View()->DisplayWidget();
    }
    ModelViewport* Viewport() {
        const auto windows = frame->ModelWindows();
        return windows.empty() ? nullptr : windows.front()->View()->Viewport();
    }
    // The most frequent colour in a 9 x 9 box around the point, so that a
    // wireframe line through it does not decide the check.
    QRgb DisplayPixel(QPoint local) {
        const QImage screen = Session::Screen();
        const QPoint at = Display()->mapToGlobal(local);
        std::map<QRgb, int> counts;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (screen.rect().contains(p)) ++counts[screen.pixel(p) | 0xff000000u];
            }
        QRgb best = 0;
        int bestCount = -1;
        for (const auto& [colour, n] : counts)
            if (n > bestCount) best = colour, bestCount = n;
        return best;
    }
    QPoint DisplayCentre() { return Display()->rect().center(); }

    // Model points on the grid's plane (z = 0) to display pixels: the
    // perspective image of a plane is a projective map, fixed by the rays of
    // four display pixels.
    // Whether the menu bar holds an enabled item whose text starts with
    // the word.
    bool MenuItemEnabled(const QString& word) {
        for (QAction* title : frame->menuBar()->actions()) {
            if (title->menu() == nullptr) continue;
            for (QAction* item : title->menu()->actions())
                if (!item->isSeparator() && item->text().remove('&').startsWith(word))
                    return item->isEnabled();
        }
        return false;
    }

    bool PlaneToScreen(QTransform& map) {
        ModelViewport* vp = Viewport();
        const double w = vp->Width(), h = vp->Height();
        QPolygonF screen, plane;
        for (const QPointF p : {QPointF(w * 0.2, h * 0.2), QPointF(w * 0.8, h * 0.2),
                                QPointF(w * 0.8, h * 0.8), QPointF(w * 0.2, h * 0.8)}) {
            Point3f o, d;
            vp->ScreenToRay(float(p.x()), float(p.y()), o, d);
            if (std::abs(d.z) < 1e-6f) return false;
            const float t = -o.z / d.z;
            plane << QPointF(o.x + d.x * t, o.y + d.y * t);
            screen << p;
        }
        return QTransform::quadToQuad(plane, screen, map);
    }
    QPoint ScreenOf(const QTransform& map, double x, double y) { return map.map(QPointF(x, y)).toPoint(); }

    // The quadrant whose colour the pixel shows (0..3: right | top << 1), -1
    // for none. The grid is lit, so a colour is compared by its direction in
    // RGB, not its brightness.
    static int Quadrant(QRgb p) {
        const double r = qRed(p), g = qGreen(p), b = qBlue(p);
        const double len = std::sqrt(r * r + g * g + b * b);
        if (len < 40) return -1;
        for (int q = 0; q < 4; ++q) {
            const e2e::Rgb c = e2e::QuadrantColour(q & 1, q & 2);
            const double cl = std::sqrt(double(c.r * c.r + c.g * c.g + c.b * c.b));
            if ((r * c.r + g * c.g + b * c.b) / (len * cl) > 0.995) return q;
        }
        return -1;
    }

    // Along a display row from x0 to x1: where the colour changes from
    // quadrant a to quadrant b (the middle between the last a and the first b
    // pixel), NaN when it does not.
    double Boundary(const QImage& screen, int y, int x0, int x1, int a, int b) {
        int lastA = -1, firstB = -1;
        for (int x = x0; x <= x1; ++x) {
            const int q = Quadrant(screen.pixel(Display()->mapToGlobal(QPoint(x, y))));
            if (q == a && firstB < 0) lastA = x;
            if (q == b && lastA >= 0 && firstB < 0) firstB = x;
        }
        return lastA >= 0 && firstB >= 0 ? (lastA + firstB) / 2.0 : std::nan("");
    }

    // Each quadrant of the grid shows its quadrant of the image (the model's
    // own coordinates, or a planar projection along the grid's normal).
    void ExpectQuadrants(const std::string& when) {
        QTransform map;
        if (!s.Check(PlaneToScreen(map), "the grid's plane faces the camera " + when)) return;
        for (int q = 0; q < 4; ++q) {
            const QPoint at = ScreenOf(map, (q & 1) ? 0.5 : -0.5, (q & 2) ? 0.5 : -0.5);
            const QRgb p = DisplayPixel(at);
            s.Check(Quadrant(p) == q, "quadrant " + std::to_string(q) + " " + when + ": pixel " +
                                          Describe(p) + " shows quadrant " + std::to_string(Quadrant(p)));
        }
    }

    bool ExpectColour(QPoint local, Rgb8 c, int tolerance, const std::string& what) {
        const QRgb p = DisplayPixel(local);
        return s.Check(Near(p, c.r, c.g, c.b, tolerance),
                       what + ": pixel " + Describe(p) + ", expected " + std::to_string(c.r) + "," +
                           std::to_string(c.g) + "," + std::to_string(c.b));
    }

    // --- Phase 1 ------------------------------------------------------------

    int Phase1() {
        s.Step("start");
        if (!Start()) return Finish();
        // Without a project the frame shows the short menu: no Import there.
        bool hasImport = false;
        for (QAction* a : frame->menuBar()->actions())
            if (a->menu() != nullptr)
                for (QAction* item : a->menu()->actions())
                    if (item->text().startsWith("Import &Model...")) hasImport = true;
        s.Check(!hasImport, "the menu without a project has no Import Model");
        s.Capture();

        s.Step("new-project");
        if (!s.Menu({"&File", "&New Project"})) return Finish();
        s.WaitFor([this] { return frame->LayersDock()->isVisible(); }, 10000, "the Layers panel");
        s.Check(!TheProject().HasModel() && TheProject().NumLayers() == 0, "an empty project");
        s.Capture();

        s.Step("import-model");
        const QString obj = folder + "/grid.obj";
        s.WhenModal([obj](QWidget* m) { return Session::AnswerFileDialog(m, obj); });
        // The model has texture coordinates: the program offers layers for
        // them; this session makes its own.
        QString offer;
        s.WhenModal([&offer](QWidget* m) {
            return qobject_cast<QMessageBox*>(m) != nullptr && Session::AnswerMessageBox(m, "&No", &offer);
        });
        if (!s.Menu({"&File", "Import &Model..."})) return Finish();
        if (!s.WaitFor([] { return TheProject().HasModel(); }, 30000, "the model imported")) return Finish();
        s.Check(s.ModalsAnswered(), "the file dialog and the layer offer were answered");
        s.Check(offer.contains("contains texture information"), "the layer offer: " + offer.toStdString());
        if (!s.WaitFor([this] { return Display() != nullptr; }, 10000, "a model window")) return Finish();
        frame->ModelWindows().front()->showMaximized();
        s.WaitForFrame(Display(), "of the imported model");
        {
            const Rgb8 model = ToRgb8(ThePreferences().model);
            const Rgb8 background = ToRgb8(ThePreferences().background);
            ExpectColour(DisplayCentre(), model, 40, "model colour at the centre");
            ExpectColour(QPoint(3, 3), background, 2, "background at the top left corner");
        }
        s.Capture();

        s.Step("new-layer");
        QTest::mouseClick(frame->LayersPanel()->NewButton(), Qt::LeftButton);
        s.WaitFor([] { return TheProject().NumLayers() == 1; }, 5000, "one layer");
        // The model window works on the layer its list shows.
        {
            QComboBox* layers = frame->ModelWindows().front()->View()->LayerList();
            const QString name = QString::fromUtf8(TheProject().layerInfos[0]->name.CStr());
            if (layers->currentText() != name) s.ChooseInCombo(layers, name);
            s.WaitFor([this] { return Viewport()->CurrentLayer() == TheProject().layerInfos[0]->layerIndex; },
                      5000, "the model window on the new layer");
        }
        s.Capture();

        s.Step("layer-image");
        {
            const QString png = folder + "/quadrants.png";
            s.WhenModal([png](QWidget* m) { return Session::AnswerFileDialog(m, png); });
            QTest::mouseClick(frame->LayersPanel()->ImageButton(), Qt::LeftButton);
            const uint32_t layer = TheProject().layerInfos[0]->layerIndex;
            s.WaitFor([layer] { return TheProject().Layer(layer).texture != nullptr; }, 30000,
                      "the layer's image");
            s.Check(s.ModalsAnswered(), "the image dialog was answered");
            // The image's texture window opens over the model window; the user
            // brings the model window back to the front.
            s.WaitFor([this] { return !frame->TextureWindows().empty(); }, 5000,
                      "the layer's texture window");
            CModelWindow* model = frame->ModelWindows().front();
            // The Window menu lists the open windows once it opens.
            const QString entry = "&1 " + model->windowTitle();
            s.Menu({"&Window", entry});
            s.WaitFor([this, model] { return frame->MdiArea()->activeSubWindow() == model; }, 5000,
                      "the model window in front");
            s.WaitForFrame(Display(), "with the image");
            // The layer maps by the model's own coordinates.
            ExpectQuadrants("with the image on");
        }
        s.Capture();

        s.Step("rotate-view-all");
        {
            ModelViewport* vp = Viewport();
            const Matrix3 before = vp->camera;
            CModelDisplay* d = Display();
            const QPoint c = DisplayCentre();
            Session::Drag(d, Qt::RightButton, c, c + QPoint(40, 25));
            s.WaitForFrame(d, "after the rotate drag");
            s.Check(!SameMatrix(before, vp->camera), "the right-button drag turned the camera");
            QToolButton* viewAll = frame->ToolPalette()->ButtonFor(kCmdViewAll);
            if (s.Check(viewAll != nullptr && viewAll->isEnabled(), "the palette's View All button")) {
                QTest::mouseClick(viewAll, Qt::LeftButton);
                s.WaitForFrame(d, "after View All");
            }
            ExpectQuadrants("after View All");
            ExpectColour(QPoint(3, 3), ToRgb8(ThePreferences().background), 2, "background at a corner");
        }
        s.Capture();

        s.Step("planar-projection");
        {
            // The projection button of the palette opens its strip; Planar is
            // its first choice.
            CToolPalette* palette = frame->ToolPalette();
            QToolButton* projection = nullptr;
            for (QToolButton* button : palette->Buttons()) {
                const uint32_t id = button->property("commandId").toUInt();
                if (id >= 0x9120 && id <= 0x9126) projection = button;
            }
            if (s.Check(projection != nullptr, "the palette's projection button")) {
                QTest::mouseClick(projection, Qt::LeftButton);
                if (s.WaitFor([palette] { return palette->OpenFlyout() != nullptr; }, 5000,
                              "the projection strip")) {
                    const QList<QToolButton*> choices = palette->OpenFlyout()->findChildren<QToolButton*>();
                    if (s.Check(choices.size() == 7, "seven projections in the strip"))
                        QTest::mouseClick(choices[0], Qt::LeftButton);
                }
                const uint32_t layer = TheProject().layerInfos[0]->layerIndex;
                s.WaitFor([layer] { return TheProject().Layer(layer).gizmo->type == Planar; }, 5000,
                          "the layer's projection planar");
                s.WaitForFrame(Display(), "with the planar projection");
                // A planar gizmo fitted to the flat grid maps the image as its
                // own coordinates do.
                ExpectQuadrants("with the planar projection");
            }
        }
        s.Capture();

        s.Step("gizmo-move-undo-redo");
        {
            QToolButton* move = frame->ToolPalette()->ButtonFor(kToolMoveGizmo);
            if (s.Check(move != nullptr && move->isEnabled(), "the palette's Move Gizmo button")) {
                QTest::mouseClick(move, Qt::LeftButton);
                s.Check(TheToolManager().FindToolId(TheToolManager().CurrentTool()) == kToolMoveGizmo,
                        "Move Gizmo is the current tool");
                const uint32_t layer = TheProject().layerInfos[0]->layerIndex;
                Gizmo* gizmo = TheProject().Layer(layer).gizmo;
                const Matrix3 before = gizmo->xform;
                CModelDisplay* d = Display();
                const QPoint c = DisplayCentre();
                // The boundary between the top quadrants along the display row
                // through the grid's y = 0.5, before and after.
                QTransform map;
                s.Check(PlaneToScreen(map), "the grid's plane faces the camera");
                const int row = ScreenOf(map, 0.0, 0.5).y();
                const int x0 = ScreenOf(map, -0.9, 0.5).x(), x1 = ScreenOf(map, 0.9, 0.5).x();
                const QImage screenBefore = Session::Screen();
                const double boundaryBefore = Boundary(screenBefore, row, x0, x1, 2, 3);
                Session::Drag(d, Qt::LeftButton, c, c + QPoint(30, 0));
                s.WaitForFrame(d, "after the gizmo drag");
                const Matrix3 moved = gizmo->xform;
                s.Check(!SameMatrix(before, moved), "the drag moved the gizmo");
                {
                    // The projection moves with the gizmo: the boundary moves by
                    // the gizmo's shift in the grid's plane, seen on screen.
                    const QPointF start = map.inverted().map(QPointF(boundaryBefore, row));
                    const QPointF shifted =
                        start + QPointF(moved.m[3][0] - before.m[3][0], moved.m[3][1] - before.m[3][1]);
                    const double predicted = map.map(shifted).x();
                    const double measured = Boundary(Session::Screen(), row, x0, x1, 2, 3);
                    s.Check(std::abs(measured - predicted) <= 1.0,
                            "the image moved with the gizmo: boundary at " + std::to_string(measured) +
                                ", predicted " + std::to_string(predicted) + " (from " +
                                std::to_string(boundaryBefore) + ")");
                }
                // The command states follow on the frame's idle update: the
                // key works once Undo is enabled.
                s.WaitFor([this] { return MenuItemEnabled("Undo"); }, 5000, "Undo enabled after the drag");
                QTest::keyClick(d, Qt::Key_Z, Qt::ControlModifier);
                s.WaitForFrame(d, "after undo");
                s.Check(SameMatrix(before, gizmo->xform), "Ctrl+Z put the gizmo back exactly");
                {
                    const QRect area(d->mapToGlobal(QPoint(0, 0)), d->size());
                    s.Check(Session::Screen().copy(area) == screenBefore.copy(area),
                            "the model window shows exactly what it showed before the drag");
                }
                s.WaitFor([this] { return MenuItemEnabled("Redo"); }, 5000, "Redo enabled after undo");
                QTest::keyClick(d, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                s.WaitForFrame(d, "after redo");
                s.Check(SameMatrix(moved, gizmo->xform), "Ctrl+Shift+Z moved it forward again");
            }
        }
        s.Capture();

        s.Step("exit");
        // Nothing else is kept yet: the project is not saved.
        s.WhenModal([](QWidget* m) { return Session::AnswerMessageBox(m, "&No"); });
        s.Menu({"&File", "E&xit"});
        s.WaitFor([this] { return !frame->isVisible(); }, 20000, "the main window closed");
        app->ExitInstance();
        app.reset();
        return Finish();
    }

  private:
    QString folder;
    Session s;
    std::unique_ptr<COrvanaApp> app;
    CMainFrame* frame = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    int phase = 0;
    QString folder;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--phase") == 0) phase = std::atoi(argv[i + 1]);
    }
    if (argc > 0) folder = QString::fromLocal8Bit(argv[argc - 1]);
    if (phase < 1 || phase > 2 || !QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "usage: e2e_session --phase 1|2 FOLDER\n");
        return 2;
    }
    QString artifacts = qEnvironmentVariable("OV_ARTIFACTS");
    if (artifacts.isEmpty()) artifacts = QString::fromUtf8(OV_ARTIFACT_DIR) + "/e2e";
    CModelDisplay::PrepareApplication();
    QApplication application(argc, argv);
    Scenario scenario(folder, artifacts, QString("phase%1").arg(phase));
    return phase == 1 ? scenario.Phase1() : scenario.Finish();
}
