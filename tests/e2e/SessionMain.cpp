// One user session from a new project to a reopened one, driven only by real
// mouse and key events on the program's widgets (see Session.h). Run as two
// processes by run-session:
//   e2e_session --phase 1 FOLDER   builds the project and saves it
//   e2e_session --phase 2 FOLDER   starts again and checks what was kept
// FOLDER holds the fixtures (e2e_fixtures) and receives the project; the
// captures go to $OV_ARTIFACTS (default: the build's artifacts/e2e).

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPolygonF>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTransform>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "Fixtures.h"
#include "Session.h"
#include "app/BrushOptionsBar.h"
#include "app/CModelDisplay.h"
#include "app/ColorSwatchButton.h"
#include "app/GlobalMapDialog.h"
#include "app/LayersPanel.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/OrvanaApp.h"
#include "app/PreferencesDialog.h"
#include "app/TextureWindow.h"
#include "app/ToolPalette.h"
#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/TriMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "tools/Commands.h"
#include "tools/FaceCommands.h"
#include "tools/TextureViewport.h"
#include "tools/ToolManager.h"

namespace {

using e2e::Describe;
using e2e::Near;
using e2e::Session;

// Shared by both phases: phase 1 types its name(), "#3060a0", into the colour dialog and looks for
// it on the screen, and phase 2, a new process, compares the stored preference with it. Both must
// be built with the same value.
const QColor kBackground(48, 96, 160);

// Channels from 0 to 255, held as ints because Near takes ints and the lighting arithmetic in the
// checks subtracts and scales them; bytes would need a cast at each use.
struct Rgb8 {
    int r, g, b;
};

Rgb8 ToRgb8(const Point3f& c) {
    return {int(std::lround(c.x * 255)), int(std::lround(c.y * 255)), int(std::lround(c.z * 255))};
}

// Compares the bytes, with no tolerance: undo has to restore the very same floats, not values
// close to them. The same strictness means that the smallest change counts as "moved" or "turned".
bool SameMatrix(const Matrix3& a, const Matrix3& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Holds the program under test and the session that drives it. Each phase is one long run of steps
// on a single project, so a step relies on what the earlier ones left behind. A failed check is
// recorded and the run goes on; a phase returns early through Finish() where the rest could not
// work without the missing thing. The phases share no memory: phase 1 leaves session.ovp,
// state.txt, model-window.png and map-gui.png in the folder, and phase 2 reads them.
class Scenario {
  public:
    // Inside the initialisers the names on the right are the parameters, which hide the member
    // folder. They are moved from there, so a body added to this constructor would have to say
    // this->folder to reach the value.
    Scenario(QString folder, QString artifacts, QString phase)
        : folder(std::move(folder)), s(std::move(artifacts), std::move(phase)) {}

    // Has to succeed before anything else is called, since the other methods go through frame. On
    // false the failure is already recorded and the caller needs only to return Finish().
    bool Start() {
        StartupConfig config;
        config.programFolder = QString::fromUtf8(OV_BIN_DIR);
        config.programName = "OVStudio";
        app = std::make_unique<COrvanaApp>(config);
        if (!app->InitInstance()) return s.Check(false, "the program starts");
        // A borrowed pointer: the frame goes away with app, so it must not be used after Exit()
        // has reset app.
        frame = app->MainFrame();
        if (!s.WaitFor([this] { return frame->isVisible(); }, 20000, "the main window shown")) return false;
        // There is no window manager to hand the new window the focus, as
        // one would on a desktop: the session asks for it as that would.
        frame->activateWindow();
        return s.WaitFor([this] { return frame->isActiveWindow(); }, 20000, "the main window active");
    }

    // Brings an MDI window to the front through its entry in the Window menu.
    bool BringToFront(QMdiSubWindow* window, const std::string& what) {
        // Finds the entry by title and then clicks it, so the menu is opened twice: once by
        // MenuItems to read it and once by Menu. The result of Menu is not looked at here, because
        // the wait for the active sub-window decides the outcome.
        QString entry;
        // section(' ', 1) is the text from the first space on, so "&2 My model" is compared as "My
        // model" and a title with spaces stays whole. The '&' test passes over entries that do not
        // begin with a mnemonic. With two windows of the same title the later entry wins.
        for (const QString& item : s.MenuItems("&Window"))
            if (item.startsWith('&') && item.section(' ', 1) == window->windowTitle()) entry = item;
        if (!s.Check(!entry.isEmpty(), "the Window menu lists " + what)) return false;
        s.Menu({"&Window", entry});
        return s.WaitFor([this, window] { return frame->MdiArea()->activeSubWindow() == window; }, 5000,
                         what + " in front");
    }

    // Leaves the program through File > Exit.
    int Exit() {
        // The order matters: the window must have closed before ExitInstance, and app must still
        // exist for that call. After the reset frame dangles, which is why nothing but Finish(),
        // which needs the session alone, follows.
        s.Step("exit");
        s.Menu({"&File", "E&xit"});
        s.WaitFor([this] { return !frame->isVisible(); }, 20000, "the main window closed");
        app->ExitInstance();
        app.reset();
        return Finish();
    }

    // The step's capture, once the model window's latest frame is on the
    // screen (a closed dialog leaves its pixels until the frame repaints).
    void CaptureStep() {
        // frame is tested first because Display() goes through it. Before the first model window
        // exists there is no frame to wait for, and the screen is captured at once.
        if (frame != nullptr && Display() != nullptr) s.WaitForFrame(Display(), "for the capture");
        s.Capture();
    }

    // Gives the exit code of the process: 0 when no check failed, otherwise 1. It is the way out
    // for early returns as well, so the summary is printed there too. main uses 2 for wrong
    // arguments.
    int Finish() {
        s.Summary();
        return s.Failures() == 0 ? 0 : 1;
    }

    // The one model window's display.
    CModelDisplay* Display() {
        // Looks the window up at each call instead of keeping a pointer, so it follows windows
        // that come and go. It is null while no model window exists; the helpers that take pixels
        // do not test for that and may be called only after a step has waited for the display.
        const auto windows = frame->ModelWindows();
        return windows.empty() ? nullptr : windows.front()->View()->DisplayWidget();
    }
    // Null without a model window, like Display(). State() handles that case; the steps that use
    // the camera rely on the window having been waited for.
    ModelViewport* Viewport() {
        const auto windows = frame->ModelWindows();
        return windows.empty() ? nullptr : windows.front()->View()->Viewport();
    }
    // The most frequent colour in a 9 x 9 box around the point, so that a
    // wireframe line through it does not decide the check.
    QRgb DisplayPixel(QPoint local) {
        // Reads the screen and not the widget, so anything that lies over the display is seen as
        // well. A caller therefore brings the model window to the front first.
        const QImage screen = Session::Screen();
        const QPoint at = Display()->mapToGlobal(local);
        std::map<QRgb, int> counts;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                // Points beyond the screen are skipped. The alpha byte is forced to opaque so that
                // equal colours fall on one key. A one-pixel line straight through the box takes 9
                // of the 81 votes and leaves 72 for the surface.
                if (screen.rect().contains(p)) ++counts[screen.pixel(p) | 0xff000000u];
            }
        // If no point was on the screen the result stays 0, which Quadrant() reports as -1. On a
        // tie the lower colour value wins, because the map runs in ascending order and a later
        // colour needs more votes, so the result is repeatable.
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
    bool PlaneToScreen(QTransform& map) {
        // The map holds for the camera of this moment: after a drag, View All or a change of size
        // it has to be worked out again. On false it is not usable.
        ModelViewport* vp = Viewport();
        const double w = vp->Width(), h = vp->Height();
        QPolygonF screen, plane;
        // The four pixels sit at 20 % and 80 % of the view, and both polygons are filled in the
        // same order, because quadToQuad pairs the corners by position.
        for (const QPointF p : {QPointF(w * 0.2, h * 0.2), QPointF(w * 0.8, h * 0.2),
                                QPointF(w * 0.8, h * 0.8), QPointF(w * 0.2, h * 0.8)}) {
            Point3f o, d;
            vp->ScreenToRay(float(p.x()), float(p.y()), o, d);
            // A ray almost parallel to the plane has no usable meeting point, and the division
            // below would blow up.
            if (std::abs(d.z) < 1e-6f) return false;
            // Solves o.z + t * d.z = 0. A ray from (0, 0, 5) in the direction (0.1, 0, -1) gives t
            // = 5 and meets the plane at (0.5, 0).
            const float t = -o.z / d.z;
            plane << QPointF(o.x + d.x * t, o.y + d.y * t);
            screen << p;
        }
        return QTransform::quadToQuad(plane, screen, map);
    }
    // Gives whole pixels in the display's own coordinates, rounded to the nearest; PixelAt and
    // DisplayPixel take such points and add the widget's place on the screen themselves.
    QPoint ScreenOf(const QTransform& map, double x, double y) { return map.map(QPointF(x, y)).toPoint(); }

    // The quadrant whose colour the pixel shows (0..3: right | top << 1), -1
    // for none. The grid is lit, so a colour is compared by its direction in
    // RGB, not its brightness.
    static int Quadrant(QRgb p) {
        const double r = qRed(p), g = qGreen(p), b = qBlue(p);
        const double len = std::sqrt(r * r + g * g + b * b);
        // In a very dark pixel the direction depends mostly on rounding, so it counts as no
        // quadrant. This also keeps a black pixel, with length 0, out of the division below.
        if (len < 40) return -1;
        for (int q = 0; q < 4; ++q) {
            const e2e::Rgb c = e2e::QuadrantColour(q & 1, q & 2);
            const double cl = std::sqrt(double(c.r * c.r + c.g * c.g + c.b * c.b));
            // The cosine of the angle between the two colours; 0.995 allows a little under 6
            // degrees. A pixel (20, 90, 30) matches a quadrant colour (40, 180, 60) with cosine 1
            // although it is half as bright, while a blend with another colour turns away from it
            // and drops below the limit.
            if ((r * c.r + g * c.g + b * c.b) / (len * cl) > 0.995) return q;
        }
        return -1;
    }

    // Along a display row from x0 to x1: where the colour changes from
    // quadrant a to quadrant b (the middle between the last a and the first b
    // pixel), NaN when it does not.
    double Boundary(const QImage& screen, int y, int x0, int x1, int a, int b) {
        // Works on a screenshot the caller took, so the picture and the moment are the caller's
        // choice, but the row is turned into screen coordinates through the display as it lies
        // now. The window must not have moved in between. x0 must not exceed x1, or no pixel is
        // read and the result is NaN.
        int lastA = -1, firstB = -1;
        for (int x = x0; x <= x1; ++x) {
            const int q = Quadrant(screen.pixel(Display()->mapToGlobal(QPoint(x, y))));
            // lastA stops moving once b has been seen, and b is ignored until an a has come.
            // Blended or wireframe pixels in between are neither: with a up to 200 and b from 202
            // the boundary is 201.
            if (q == a && firstB < 0) lastA = x;
            if (q == b && lastA >= 0 && firstB < 0) firstB = x;
        }
        // NaN makes each comparison with it false, so a caller that tests a distance against a
        // limit fails without a special case.
        return lastA >= 0 && firstB >= 0 ? (lastA + firstB) / 2.0 : std::nan("");
    }

    // Each quadrant of the grid shows its quadrant of the image (the model's
    // own coordinates, or a planar projection along the grid's normal).
    void ExpectQuadrants(const std::string& when, int first = 0) {
        // Works out a fresh map at each call, so it can be used after the camera has moved. first
        // = 1 leaves out quadrant 0, which shows no image once its faces have been removed from
        // the layer.
        QTransform map;
        if (!s.Check(PlaneToScreen(map), "the grid's plane faces the camera " + when)) return;
        for (int q = first; q < 4; ++q) {
            // The grid runs from -1 to 1, so the samples at plus and minus 0.5 are the middles of
            // the quadrants. Quadrant 2, for example, has bit 0 clear and bit 1 set and is read at
            // (-0.5, 0.5), top left. Being far from the seams, the samples bear a small shift of
            // the image.
            const QPoint at = ScreenOf(map, (q & 1) ? 0.5 : -0.5, (q & 2) ? 0.5 : -0.5);
            const QRgb p = DisplayPixel(at);
            s.Check(Quadrant(p) == q, "quadrant " + std::to_string(q) + " " + when + ": pixel " +
                                          Describe(p) + " shows quadrant " + std::to_string(Quadrant(p)));
        }
    }

    // Judges the box's most frequent colour and not one pixel. The tolerance depends on what is
    // read: the calls here use 2 for the flat background and 40 for the lit model.
    bool ExpectColour(QPoint local, Rgb8 c, int tolerance, const std::string& what) {
        const QRgb p = DisplayPixel(local);
        return s.Check(Near(p, c.r, c.g, c.b, tolerance),
                       what + ": pixel " + Describe(p) + ", expected " + std::to_string(c.r) + "," +
                           std::to_string(c.g) + "," + std::to_string(c.b));
    }

    // The widget's own rendering is what the screen shows where it lies (it
    // is not covered by another window), within 1 % of its pixels.
    void ExpectOnScreen(QWidget* widget, const std::string& what) {
        // grab() has the widget paint itself into a picture, whatever lies over it, while the
        // other picture is cut out of the real screen at the same place. Where they differ,
        // something else is showing.
        auto differing = [widget] {
            const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage screen = Session::Screen()
                                      .copy(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()))
                                      .convertToFormat(QImage::Format_RGB32);
            // Pictures of different size count as wholly different, which also keeps the loop
            // below from reading outside one of them.
            if (own.size() != screen.size()) return own.width() * own.height();
            int n = 0;
            for (int y = 0; y < own.height(); ++y)
                for (int x = 0; x < own.width(); ++x) n += own.pixel(x, y) != screen.pixel(x, y);
            return n;
        };
        // Integer division: a widget of 200 x 150 pixels may differ in 300 of them. One with fewer
        // than 100 pixels must match exactly.
        const int limit = widget->width() * widget->height() / 100;
        Settle([&] { return differing() <= limit; });
        // Counted once more after the wait, so that the verdict and the number in the message come
        // from the same pair of pictures.
        const int n = differing();
        s.Check(n <= limit, what + " shows on the screen: " + std::to_string(n) + " of " +
                                std::to_string(widget->width() * widget->height()) + " pixels differ");
    }

    // Runs events until the condition holds or 5 s have passed; the caller
    // checks (and names) the outcome.
    static bool Settle(const std::function<bool()>& cond) {
        // Unlike WaitFor this records no failure. The condition is tested before the first events
        // are run and once more at the end, so it is evaluated at least twice and must bear being
        // repeated.
        QElapsedTimer timer;
        timer.start();
        while (!cond() && timer.elapsed() < 5000) Session::Pump(20);
        return cond();
    }

    // The texture window's views of the painted mask: the alpha toggle on
    // shows the colour over the model colour by alpha, the colour toggle then
    // off shows the mask in grey; back to the colour image at the end.
    void CheckAlphaViews(CTextureWindow* texture, const TextureImage* alpha) {
        // Needs the texture window in front, since the pixels come from the screen, and the plain
        // colour view at the start: each click below flips one toggle and the expected modes
        // follow from that sequence.
        QToolButton* colour = texture->View()->Toggle(textureform::kColorToggle);
        QToolButton* mask = texture->View()->Toggle(textureform::kAlphaToggle);
        if (!s.Check(colour != nullptr && mask != nullptr && mask->isEnabled(),
                     "the texture window's colour and alpha toggles"))
            return;
        QWidget* client = texture->Display()->Client();
        TextureViewport& vp = texture->Viewport();
        // Goes from the texture coordinate to a window pixel and from that pixel back to the
        // image, so the alpha read is the one of the image pixel shown there and not of a
        // neighbour lost to rounding.
        auto sample = [&](const Point2f& uv, QPoint& window, int& a) {
            Point2i p;
            vp.UVToScreen(uv, p);
            window = QPoint(p.x, p.y);
            const Point2i image = vp.ScreenToImage(p);
            // The image point counts rows from the top, the raster from the bottom: in an image
            // 256 high, y = 64 is row 191. Rows are AlphaRowBytes apart, which need not be the
            // width.
            const int row = alpha->height - 1 - image.y;
            a = alpha->alphaRaster[size_t(row) * TextureImage::AlphaRowBytes(alpha->width) + size_t(image.x)];
        };
        QPoint stroke, away;
        int strokeAlpha = 0, awayAlpha = 0;
        // The first point lies on the painted stroke, which runs from u = 0.62 to 0.88 at v =
        // 0.75; the second is in the opposite quadrant, where nothing was painted.
        sample(Point2f(0.8f, 0.75f), stroke, strokeAlpha);
        sample(Point2f(0.25f, 0.25f), away, awayAlpha);
        const e2e::Rgb green = e2e::QuadrantColour(true, true);
        const Point3f& m = ThePreferences().model;
        // Truncated here, while ToRgb8 rounds: 0.5 gives 127 and not 128. With a tolerance of 1 in
        // the check below, such a step counts.
        const int model[3] = {int(m.x * 255), int(m.y * 255), int(m.z * 255)};
        // Adding 1 turns the alpha range 0 to 255 into weights 1 to 256, so that full alpha gives
        // the pure layer colour after the shift by 8. With alpha 128, k is 129: a channel of 200
        // over a model value of 100 gives (200 * 129 + 100 * 127) >> 8 = 150.
        const int k = strokeAlpha + 1;
        const int want[3] = {(green.r * k + model[0] * (256 - k)) >> 8,
                             (green.g * k + model[1] * (256 - k)) >> 8,
                             (green.b * k + model[2] * (256 - k)) >> 8};
        QTest::mouseClick(mask, Qt::LeftButton);
        s.Check(vp.displayMode == kDisplayColorOverModel, "the alpha toggle gives the colour over the model");
        s.Check(Settle([&] { return Near(Session::PixelAt(client, stroke), want[0], want[1], want[2], 1); }),
                "the stroke shown over the model colour by its alpha " + std::to_string(strokeAlpha) + ": " +
                    Describe(Session::PixelAt(client, stroke)));
        QTest::mouseClick(colour, Qt::LeftButton);
        s.Check(vp.displayMode == kDisplayAlpha, "the colour toggle off leaves the mask alone");
        // Tolerance 0: in this view a pixel's red, green and blue must be the mask's value itself,
        // with no blending or rounding to allow for.
        s.Check(Settle([&] {
                    return Near(Session::PixelAt(client, stroke), strokeAlpha, strokeAlpha, strokeAlpha, 0) &&
                           Near(Session::PixelAt(client, away), awayAlpha, awayAlpha, awayAlpha, 0);
                }),
                "the mask in grey: " + Describe(Session::PixelAt(client, stroke)) + " at the stroke (alpha " +
                    std::to_string(strokeAlpha) + "), " + Describe(Session::PixelAt(client, away)) +
                    " away (alpha " + std::to_string(awayAlpha) + ")");
        s.Capture("alpha-view");
        // Brings the toggles back to where they began, colour on and mask off.
        QTest::mouseClick(colour, Qt::LeftButton);
        QTest::mouseClick(mask, Qt::LeftButton);
        s.Check(vp.displayMode == kDisplayColor, "the toggles bring the colour image back");
    }

    // --- Phase 1 ------------------------------------------------------------

    int Phase1() {
        // The order of the steps is part of the expectations. Remove Faces takes quadrant 0 off
        // the layer, so later quadrant checks begin at 1, and the paint stroke covers the middle
        // of quadrant 3, so ExpectQuadrants is not used after it.
        s.Step("start");
        if (!Start()) return Finish();
        // Without a project the frame shows the short menu: no Import there.
        bool hasImport = false;
        // Looks at the menu bar's menus one level deep. The item is matched by its beginning
        // because an item's text may go on with its shortcut.
        for (QAction* a : frame->menuBar()->actions())
            if (a->menu() != nullptr)
                for (QAction* item : a->menu()->actions())
                    if (item->text().startsWith("Import &Model...")) hasImport = true;
        s.Check(!hasImport, "the menu without a project has no Import Model");
        CaptureStep();

        s.Step("new-project");
        if (!s.Menu({"&File", "&New Project"})) return Finish();
        s.WaitFor([this] { return frame->LayersDock()->isVisible(); }, 10000, "the Layers panel");
        s.Check(!TheProject().HasModel() && TheProject().NumLayers() == 0, "an empty project");
        CaptureStep();

        s.Step("import-model");
        const QString obj = folder + "/grid.obj";
        // The answers are registered before the menu is clicked. The dialog runs its own event
        // loop inside that click, so a handler added afterwards would come too late.
        s.WhenModal([obj](QWidget* m) { return Session::AnswerFileDialog(m, obj); });
        // The model has texture coordinates: the program offers layers for
        // them; this session makes its own.
        QString offer;
        // Returns false while the active modal is not a message box, so the file dialog is left to
        // its own handler. offer is filled through a reference and has to outlive the handler.
        s.WhenModal([&offer](QWidget* m) {
            return qobject_cast<QMessageBox*>(m) != nullptr && Session::AnswerMessageBox(m, "&No", &offer);
        });
        if (!s.Menu({"&File", "Import &Model..."})) return Finish();
        if (!s.WaitFor([] { return TheProject().HasModel(); }, 30000, "the model imported")) return Finish();
        s.Check(s.ModalsAnswered(), "the file dialog and the layer offer were answered");
        s.Check(offer.contains("contains texture information"), "the layer offer: " + offer.toStdString());
        if (!s.WaitFor([this] { return Display() != nullptr; }, 10000, "a model window")) return Finish();
        // Gives the display the whole document area. Phase 2 does not maximise the window again,
        // yet compares its picture with this one, so the state has to come back with the project.
        frame->ModelWindows().front()->showMaximized();
        s.WaitForFrame(Display(), "of the imported model");
        {
            const Rgb8 model = ToRgb8(ThePreferences().model);
            const Rgb8 background = ToRgb8(ThePreferences().background);
            // The grid is lit, so its colour may lie well off the preference; the background is
            // not, and 2 is enough there.
            ExpectColour(DisplayCentre(), model, 40, "model colour at the centre");
            // The 9 x 9 box around (3, 3) reaches one pixel past the display's edge on two sides.
            // 64 of its 81 pixels still lie inside, so the background outvotes whatever borders
            // the window.
            ExpectColour(QPoint(3, 3), background, 2, "background at the top left corner");
        }
        CaptureStep();

        s.Step("new-layer");
        QTest::mouseClick(frame->LayersPanel()->NewButton(), Qt::LeftButton);
        s.WaitFor([] { return TheProject().NumLayers() == 1; }, 5000, "one layer");
        // The model window works on the layer its list shows.
        {
            QComboBox* layers = frame->ModelWindows().front()->View()->LayerList();
            // layerInfos[0] is a place in the list; layerIndex is the number by which Layer() and
            // the viewport know the layer. The two are not interchangeable, and the wait below
            // compares the latter.
            const QString name = QString::fromUtf8(TheProject().layerInfos[0]->name.CStr());
            // The list is touched only when it does not show the layer already. Either way the
            // wait that follows checks the viewport itself and not the text of the list.
            if (layers->currentText() != name) s.ChooseInCombo(layers, name);
            s.WaitFor([this] { return Viewport()->CurrentLayer() == TheProject().layerInfos[0]->layerIndex; },
                      5000, "the model window on the new layer");
        }
        // The floating panel stays above the frame, whose window was made
        // anew for the model window's OpenGL view.
        ExpectOnScreen(frame->LayersPanel()->List()->viewport(), "the Layers panel's list");
        CaptureStep();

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
            BringToFront(frame->ModelWindows().front(), "the model window");
            s.WaitForFrame(Display(), "with the image");
            // The layer maps by the model's own coordinates.
            ExpectQuadrants("with the image on");
        }
        CaptureStep();

        s.Step("rotate-view-all");
        {
            ModelViewport* vp = Viewport();
            // A copy, since vp->camera is changed in place by the drag and is compared with it
            // afterwards.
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
            // The quadrants must still match from the turned camera. ExpectQuadrants builds its
            // map from the new view, so this also shows that the image is fixed to the model and
            // not to the screen.
            ExpectQuadrants("after View All");
            ExpectColour(QPoint(3, 3), ToRgb8(ThePreferences().background), 2, "background at a corner");
        }
        CaptureStep();

        s.Step("planar-projection");
        {
            // The projection button of the palette opens its strip; Planar is
            // its first choice.
            CToolPalette* palette = frame->ToolPalette();
            // The button is recognised by its commandId property, which must lie in 0x9120 to
            // 0x9126: seven values, as many as the strip has choices. A button without the
            // property reads as 0 and is passed over.
            QToolButton* projection = nullptr;
            for (QToolButton* button : palette->Buttons()) {
                const uint32_t id = button->property("commandId").toUInt();
                if (id >= 0x9120 && id <= 0x9126) projection = button;
            }
            if (s.Check(projection != nullptr, "the palette's projection button")) {
                QTest::mouseClick(projection, Qt::LeftButton);
                if (s.WaitFor([palette] { return palette->OpenFlyout() != nullptr; }, 5000,
                              "the projection strip")) {
                    // findChildren returns the buttons in the order in which they were added to
                    // the strip. Choosing by position relies on that order, and the count is
                    // checked first so that a changed strip is reported and not clicked blindly.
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
        CaptureStep();

        s.Step("gizmo-move-undo-redo");
        {
            QToolButton* move = frame->ToolPalette()->ButtonFor(kToolMoveGizmo);
            if (s.Check(move != nullptr && move->isEnabled(), "the palette's Move Gizmo button")) {
                QTest::mouseClick(move, Qt::LeftButton);
                s.Check(TheToolManager().FindToolId(TheToolManager().CurrentTool()) == kToolMoveGizmo,
                        "Move Gizmo is the current tool");
                const uint32_t layer = TheProject().layerInfos[0]->layerIndex;
                // The pointer is kept across the drag, undo and redo, and the matrix is read
                // through it each time; before and moved are copies. This relies on undo writing
                // into the same Gizmo and not replacing it.
                Gizmo* gizmo = TheProject().Layer(layer).gizmo;
                const Matrix3 before = gizmo->xform;
                CModelDisplay* d = Display();
                const QPoint c = DisplayCentre();
                // The boundary between the top quadrants along the display row
                // through the grid's y = 0.5, before and after.
                QTransform map;
                s.Check(PlaneToScreen(map), "the grid's plane faces the camera");
                // The top quadrants 2 and 3 meet at x = 0 on this row. The scan from -0.9 to 0.9
                // stays inside the grid, so no background enters it.
                const int row = ScreenOf(map, 0.0, 0.5).y();
                const int x0 = ScreenOf(map, -0.9, 0.5).x(), x1 = ScreenOf(map, 0.9, 0.5).x();
                // Used twice: for the boundary before the drag and, after undo, for the comparison
                // pixel by pixel. It has to be taken before the mouse touches the display.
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
                    // The last row of the matrix, m[3], holds the position. Just its x and y
                    // matter, since a shift along the grid's normal does not move a planar
                    // projection on it.
                    const QPointF shifted =
                        start + QPointF(moved.m[3][0] - before.m[3][0], moved.m[3][1] - before.m[3][1]);
                    const double predicted = map.map(shifted).x();
                    const double measured = Boundary(Session::Screen(), row, x0, x1, 2, 3);
                    // Boundary() can return half pixels, hence a limit of one whole pixel. If
                    // either scan found no boundary the distance is NaN and the check fails.
                    s.Check(std::abs(measured - predicted) <= 1.0,
                            "the image moved with the gizmo: boundary at " + std::to_string(measured) +
                                ", predicted " + std::to_string(predicted) + " (from " +
                                std::to_string(boundaryBefore) + ")");
                }
                // The key comes right after the drag, as a user's would: the
                // frame brings Undo's enabling up to date before the shortcut.
                QTest::keyClick(d, Qt::Key_Z, Qt::ControlModifier);
                s.WaitForFrame(d, "after undo");
                s.Check(SameMatrix(before, gizmo->xform),
                        std::string("Ctrl+Z put the gizmo back exactly (") +
                            (SameMatrix(moved, gizmo->xform) ? "it stayed where the drag left it"
                                                             : "it moved elsewhere") +
                            ", undo: " + TheUndoManager().GetMenuText(kCmdUndo).CStr() + ")");
                {
                    const QRect area(d->mapToGlobal(QPoint(0, 0)), d->size());
                    // No tolerance at all: undo must bring back the same picture, not merely the
                    // same matrix.
                    s.Check(Session::Screen().copy(area) == screenBefore.copy(area),
                            "the model window shows exactly what it showed before the drag");
                }
                // The redo leaves the gizmo moved, and the later steps work with it that way.
                // Their quadrant samples lie half a unit from the seams and so still fall in the
                // right colour, as long as this drag stays small. The moved matrix is also what
                // state.txt records.
                QTest::keyClick(d, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                s.WaitForFrame(d, "after redo");
                s.Check(SameMatrix(moved, gizmo->xform), "Ctrl+Shift+Z moved it forward again");
            }
        }
        CaptureStep();

        s.Step("select-remove-faces");
        {
            const uint32_t layer = TheProject().layerInfos[0]->layerIndex;
            BitArray affected;
            TheProject().GetLayerFaces(layer, affected, 0);
            // Kept as a number because affected is filled again after the removal. What remains
            // plus what was selected must add up to it: 512 faces of a 16 x 16 grid, less 98
            // selected, leaves 414.
            const uint32_t affectedBefore = affected.NumberSet();
            QToolButton* select = frame->ToolPalette()->ButtonFor(kToolSelectFaces);
            if (s.Check(select != nullptr && select->isEnabled(), "the palette's Select Faces button")) {
                QTest::mouseClick(select, Qt::LeftButton);
                // A box around the grid's bottom-left quadrant (8 x 8 quads,
                // two triangles each) takes its faces.
                QTransform map;
                s.Check(PlaneToScreen(map), "the grid's plane faces the camera");
                // A box over the grid's bottom-left quadrant, as it shows on
                // screen.
                const QPoint a = ScreenOf(map, -1.05, -1.05), b = ScreenOf(map, -0.02, -0.02);
                // Plane y grows upward and screen y downward, so a lies below b on the screen.
                // Without normalized() the rectangle would have a negative height.
                const QRect box = QRect(a, b).normalized();
                Session::Drag(Display(), Qt::LeftButton, box.topLeft(), box.bottomRight());
                s.WaitForFrame(Display(), "after the box");
                // The faces the box takes, from the fixture's layout: with
                // "Inside" every corner in the box, without it any. A face
                // with a corner within 2 pixels of the box's edge may go
                // either way and is not compared.
                const int n = e2e::kGridQuads;
                const QRectF area(box);
                // Turns a grid corner's index into its screen position: with n = 16, index 0 is at
                // -1, 8 at 0 and 16 at 1.
                auto at = [&](int x, int y) { return map.map(QPointF(2.0 * x / n - 1, 2.0 * y / n - 1)); };
                auto in = [&](int x, int y) { return area.contains(at(x, y)); };
                // True in a band 2 pixels to either side of the box's outline: within the box
                // enlarged by 2 but not within the box shrunk by 2.
                auto nearEdge = [&](int x, int y) {
                    const QPointF p = at(x, y);
                    return area.adjusted(-2, -2, 2, 2).contains(p) &&
                           !area.adjusted(2, 2, -2, -2).contains(p);
                };
                // A reference to the live selection, not a copy. The count is therefore taken into
                // selected before Remove Faces is clicked.
                const BitArray& sel = TheProject().model->GetRenderMesh()->faceSel;
                int expected = 0, wrong = 0;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const bool pa = in(x, y), pb = in(x + 1, y), pc = in(x + 1, y + 1), pd = in(x, y + 1);
                        const bool inside = ThePreferences().selectInside != 0;
                        // Each quad is cut from corner a (x, y) to corner c (x + 1, y + 1): the
                        // first triangle is a, b, c and the second a, c, d. This has to agree with
                        // how the fixture writes its faces.
                        const bool t0 = inside ? pa && pb && pc : pa || pb || pc;
                        const bool t1 = inside ? pa && pc && pd : pa || pc || pd;
                        // Two faces per quad, row by row: the quad x = 3, y = 2 of a grid 16 wide
                        // has the faces 70 and 71.
                        const uint32_t f = 2 * uint32_t(y * n + x);
                        const bool e0 = nearEdge(x, y) || nearEdge(x + 1, y) || nearEdge(x + 1, y + 1);
                        const bool e1 = nearEdge(x, y) || nearEdge(x + 1, y + 1) || nearEdge(x, y + 1);
                        // expected counts the faces near the outline too, so it serves the message
                        // and the test against an empty box. The verdict itself comes from wrong.
                        expected += t0 + t1;
                        if (!e0) wrong += (sel[f] != 0) != t0;
                        if (!e1) wrong += (sel[f + 1] != 0) != t1;
                    }
                const uint32_t selected = sel.NumberSet();
                s.Check(expected > 0 && wrong == 0, "the box selected the " + std::to_string(expected) +
                                                        " faces within it (" + std::to_string(wrong) +
                                                        " differ)");
                QToolButton* remove = frame->ToolPalette()->ButtonFor(kCmdRemoveFaces);
                if (s.Check(remove != nullptr && remove->isEnabled(), "the palette's Remove Faces button")) {
                    QTest::mouseClick(remove, Qt::LeftButton);
                    s.WaitForFrame(Display(), "after Remove Faces");
                    TheProject().GetLayerFaces(layer, affected, 0);
                    s.Check(affected.NumberSet() + selected == affectedBefore,
                            "the layer no longer affects the selected faces");
                    // The removed quadrant shows the model's own colour; the
                    // others keep the image.
                    QTransform now;
                    PlaneToScreen(now);
                    const QRgb removed = DisplayPixel(ScreenOf(now, -0.5, -0.5));
                    const Rgb8 model = ToRgb8(ThePreferences().model);
                    // Takes the lighting from the red channel and demands that green and blue are
                    // dimmed by the same factor. With a model colour of (160, 160, 160) and a
                    // pixel of (120, 122, 119), k is 0.75 and both others are expected near 120.
                    // The max avoids a division by zero for a model colour without red.
                    const double k = qRed(removed) / double(std::max(1, model.r));
                    s.Check(Quadrant(removed) < 0 && std::abs(qGreen(removed) - k * model.g) < 12 &&
                                std::abs(qBlue(removed) - k * model.b) < 12,
                            "the removed faces in the model colour (lit): " + Describe(removed));
                    const QRgb kept = DisplayPixel(ScreenOf(now, 0.5, 0.5));
                    s.Check(Quadrant(kept) == 3, "the top right quadrant keeps the image: " + Describe(kept));
                }
            }
        }
        CaptureStep();

        s.Step("dual-create");
        {
            const uint32_t layer = TheProject().layerInfos[0]->layerIndex;
            // The layer's own list, held by pointer so that the waits below see it grow as the
            // clicks are handled.
            ControlPointList* points = TheProject().Layer(layer).controlPoints;
            const Rgb8 sel = ToRgb8(ThePreferences().ctrlPtSel);
            const Rgb8 unsel = ToRgb8(ThePreferences().ctrlPtUnsel);
            // Dual Create is the second choice of the Create button's strip.
            CToolPalette* palette = frame->ToolPalette();
            // Looks for the button under both tools of the strip, as it may be registered with
            // either of them.
            QToolButton* create = palette->ButtonFor(kToolCreateCtrlPts);
            if (create == nullptr) create = palette->ButtonFor(kToolDualCreateCtrlPts);
            if (s.Check(create != nullptr && create->isEnabled(), "the palette's Create button")) {
                QTest::mouseClick(create, Qt::LeftButton);
                if (s.WaitFor([palette] { return palette->OpenFlyout() != nullptr; }, 5000,
                              "the Create strip")) {
                    const QList<QToolButton*> choices = palette->OpenFlyout()->findChildren<QToolButton*>();
                    if (s.Check(choices.size() == 2, "two choices in the Create strip"))
                        QTest::mouseClick(choices[1], Qt::LeftButton);
                }
                s.Check(TheToolManager().FindToolId(TheToolManager().CurrentTool()) == kToolDualCreateCtrlPts,
                        "Dual Create is the current tool");
                // A pair from the model window, on the top right quadrant.
                QTransform map;
                PlaneToScreen(map);
                // Inside the top right quadrant but away from its middle, so the marker does not
                // cover the place where ExpectQuadrants reads the image.
                const QPoint onModel = ScreenOf(map, 0.4, 0.6);
                QTest::mouseClick(Display(), Qt::LeftButton, {}, onModel);
                s.WaitFor([points] { return points->Count() == 1; }, 5000,
                          "a control point from the model window");
                s.WaitForFrame(Display(), "with the first pair");
                // A wait that times out records the failure and goes on, so the count is tested
                // again before At(0) is used.
                if (points->Count() == 1)
                    s.Check(points->At(0).IsComplete(), "the first pair has both halves");
                // One pixel is read here and not the box's most frequent colour: the marker may be
                // smaller than the box and would then lose the vote to the image around it.
                const QRgb marker = Session::PixelAt(Display(), onModel);
                s.Check(Near(marker, sel.r, sel.g, sel.b, 8),
                        "the new pair's marker in CtrlPt Sel at the click: " + Describe(marker));
                // One pair cannot warp: the option stays off and the layer
                // keeps its projection on the screen.
                s.Check((TheProject().Layer(layer).flags & kLayerUseControlPoints) == 0,
                        "one pair leaves Use Control Points off");
                ExpectQuadrants("after the first pair", 1);  // quadrant 0's faces were removed
            }
            // The second pair from the texture window, over the image's top
            // left quadrant.
            CTextureWindow* texture = frame->TextureWindowFor(layer);
            // The tests run from left to right: the window is brought forward only if it exists,
            // and the block reads the first pair, which must exist too.
            if (s.Check(texture != nullptr && points->Count() == 1, "the layer's texture window") &&
                BringToFront(texture, "the texture window")) {
                QWidget* client = texture->Display()->Client();
                auto pixelOf = [texture](const Point2f& uv) {
                    Point2i p;
                    texture->Viewport().UVToScreen(uv, p);
                    return QPoint(p.x, p.y);
                };
                // Worked out once and used again after the second click, which is right as long as
                // the texture window is neither scrolled nor zoomed in between.
                const QPoint firstOnTexture = pixelOf(points->At(0).texturePoint);
                // The first marker has to be seen in the selected colour before the second click,
                // because that click passes the selection on and the chance is gone.
                s.WaitFor(
                    [client, firstOnTexture, sel] {
                        return Near(Session::PixelAt(client, firstOnTexture), sel.r, sel.g, sel.b, 8);
                    },
                    5000, "the first pair's texture marker in CtrlPt Sel");
                const QPoint onTexture = pixelOf(Point2f(0.3f, 0.7f));
                QTest::mouseClick(client, Qt::LeftButton, {}, onTexture);
                s.WaitFor([points] { return points->Count() == 2; }, 5000,
                          "a control point from the texture window");
                if (points->Count() == 2) {
                    s.Check(points->At(1).IsComplete(), "the second pair has both halves");
                    // The texture half lies on the clicked pixel.
                    s.Check(pixelOf(points->At(1).texturePoint) == onTexture,
                            "the second pair's texture half at the click");
                }
                // The markers: the new one selected, the first one no longer.
                s.WaitFor(
                    [client, onTexture, firstOnTexture, sel, unsel] {
                        return Near(Session::PixelAt(client, onTexture), sel.r, sel.g, sel.b, 8) &&
                               Near(Session::PixelAt(client, firstOnTexture), unsel.r, unsel.g, unsel.b, 8);
                    },
                    5000, "the texture markers in CtrlPt Sel (new) and CtrlPt Unsel (first)");
                s.Check((TheProject().Layer(layer).flags & kLayerUseControlPoints) != 0,
                        "the second pair switched Use Control Points on");
                QCheckBox* use = frame->LayersPanel()->ControlPointsBox();
                s.Check(use->isChecked(), "the panel's Use Control Points box shows it");
            }
            // Back to the model window, with the gizmo tool: the warp through
            // the two pairs leaves the image where it was, and both markers
            // show.
            if (QToolButton* move = frame->ToolPalette()->ButtonFor(kToolMoveGizmo))
                QTest::mouseClick(move, Qt::LeftButton);
            BringToFront(frame->ModelWindows().front(), "the model window");
            s.WaitForFrame(Display(), "with both pairs");
            ExpectQuadrants("with the control points on", 1);
            QTransform map;
            if (points->Count() == 2 && PlaneToScreen(map)) {
                // Read at the stored model points and not at a clicked pixel, since the second
                // pair was made in the texture window and its model half was never clicked. x and
                // y are enough because the grid lies in the plane z = 0.
                const QRgb first = Session::PixelAt(
                    Display(), ScreenOf(map, points->At(0).modelPoint.x, points->At(0).modelPoint.y));
                const QRgb second = Session::PixelAt(
                    Display(), ScreenOf(map, points->At(1).modelPoint.x, points->At(1).modelPoint.y));
                s.Check(Near(first, unsel.r, unsel.g, unsel.b, 8),
                        "the first pair's model marker in CtrlPt Unsel: " + Describe(first));
                s.Check(Near(second, sel.r, sel.g, sel.b, 8),
                        "the second pair's model marker in CtrlPt Sel: " + Describe(second));
            }
        }
        CaptureStep();

        s.Step("paint-alpha");
        {
            // The layer's texture window to the front (Window menu), the
            // Paintbrush, level 50 % typed into the brush bar, one stroke
            // across the image's top right quadrant.
            const uint32_t layer = TheProject().layerInfos[0]->layerIndex;
            CTextureWindow* texture = frame->TextureWindowFor(layer);
            // Ends the phase here, since the rest of the step works through this window.
            if (!s.Check(texture != nullptr, "the layer's texture window")) return Finish();
            BringToFront(texture, "the texture window");
            QToolButton* brush = frame->ToolPalette()->ButtonFor(kToolPaintbrush);
            if (s.Check(brush != nullptr && brush->isEnabled(), "the palette's Paintbrush button")) {
                QTest::mouseClick(brush, Qt::LeftButton);
                BrushOptionsBar* bar = frame->BrushOptionsDock()->findChild<BrushOptionsBar*>();
                if (s.Check(bar != nullptr &&
                                s.WaitFor([bar] { return bar->isVisible(); }, 5000, "the brush bar"),
                            "the brush options bar")) {
                    // The bar floats below the layers panel, clear of the
                    // document area's left, where the palette is.
                    const QRect barRect = frame->BrushOptionsDock()->frameGeometry();
                    const QRect paletteRect(frame->ToolPaletteDock()->mapToGlobal(QPoint(0, 0)),
                                            frame->ToolPaletteDock()->size());
                    s.Check(!barRect.intersects(paletteRect),
                            "the brush bar does not cover the tool palette");
                    QLineEdit* level = bar->LevelField();
                    level->setFocus();
                    // The old text is selected so that the typed digits replace it; otherwise they
                    // would be added to it. Tab then leaves the field, which ends the editing. The
                    // size field below is handled in the same way.
                    level->selectAll();
                    QTest::keyClicks(level, "50");
                    QTest::keyClick(level, Qt::Key_Tab);
                    // A small brush keeps the stroke inside its quadrant.
                    QAbstractSpinBox* size = bar->SizeSpin();
                    size->setFocus();
                    size->selectAll();
                    QTest::keyClicks(size, "8");
                    QTest::keyClick(size, Qt::Key_Tab);
                    s.Check(ThePreferences().brushSize[0] == 8,
                            "the brush size typed into the bar: " +
                                std::to_string(ThePreferences().brushSize[0]));
                }
                QWidget* client = texture->Display()->Client();
                Point2i a, b;
                // Both ends lie in the top right quadrant, where u and v are above 0.5, with room
                // for the brush around them. The points are turned into window pixels because the
                // drag is made of mouse events on the client widget.
                texture->Viewport().UVToScreen(Point2f(0.62f, 0.75f), a);
                texture->Viewport().UVToScreen(Point2f(0.88f, 0.75f), b);
                Session::Drag(client, Qt::LeftButton, QPoint(a.x, a.y), QPoint(b.x, b.y), 12);
                // The layer had no alpha image of its own until now. The stroke is what makes the
                // program prepare one, so the wait looks at the layer and not at the image's
                // pixels.
                s.WaitFor(
                    [layer] {
                        const LayerInfo* info = TheProject().FindLayerInfo(layer);
                        return info->alphaSource == kAlphaFile && info->alphaImage != nullptr;
                    },
                    5000, "the layer prepared with an alpha image");
                const LayerInfo* info = TheProject().FindLayerInfo(layer);
                if (info->alphaImage != nullptr) {
                    const TextureImage* alpha = info->alphaImage;
                    auto at = [alpha](float u, float v) {
                        // Texture v grows upward, while the row is first counted from the top and
                        // then turned over for the raster, which starts at the bottom. With 256
                        // rows, v = 0.75 is row 64 from the top and row 191 in the raster. u must
                        // stay below 1, or x would fall past the end of the row.
                        const int x = int(u * alpha->width), rowFromTop = int((1.0f - v) * alpha->height);
                        const int row = alpha->height - 1 - rowFromTop;
                        return alpha->alphaRaster[size_t(row) * TextureImage::AlphaRowBytes(alpha->width) +
                                                  size_t(x)];
                    };
                    const int painted = at(0.75f, 0.75f), untouched = at(0.25f, 0.25f);
                    // Half of 255 is 127.5, so 126 to 130 are accepted. The next check wants
                    // exactly 255, since the stroke must not touch that part at all.
                    s.Check(std::abs(painted - 128) <= 2,
                            "the stroke's alpha is half: " + std::to_string(painted));
                    s.Check(untouched == 255,
                            "the alpha away from the stroke is opaque: " + std::to_string(untouched));
                    s.Check(alpha->IsModified(), "the painted alpha is modified");
                    // Called while the texture window is still in front, because its checks read
                    // the screen.
                    CheckAlphaViews(texture, alpha);
                }
            }
            // Back to the gizmo tool.
            if (QToolButton* move = frame->ToolPalette()->ButtonFor(kToolMoveGizmo))
                QTest::mouseClick(move, Qt::LeftButton);
            // The model shows the stroke blended over the model colour.
            BringToFront(frame->ModelWindows().front(), "the model window");
            s.WaitForFrame(Display(), "after the stroke");
            QTransform map;
            if (PlaneToScreen(map)) {
                // The stroke's texture height 0.75 is y = 0.5 on the grid, so this reads the
                // stroke itself; the second point, 0.3 lower, is in the same quadrant but clear of
                // the narrow brush.
                const QRgb stroke = DisplayPixel(ScreenOf(map, 0.5, 0.5));
                const QRgb beside = DisplayPixel(ScreenOf(map, 0.5, 0.2));
                // Half the green quadrant's colour over half the grey model.
                s.Check(Quadrant(beside) == 3,
                        "the quadrant beside the stroke keeps its colour: " + Describe(beside));
                // Blending with grey turns the colour's direction away from pure green. Say the
                // quadrant is (0, 200, 0) and the model (160, 160, 160): half of each is (80, 180,
                // 80), with a cosine of about 0.85, well under Quadrant's limit, yet green is
                // still the largest channel.
                s.Check(
                    Quadrant(stroke) != 3 && qGreen(stroke) > qRed(stroke) && qGreen(stroke) > qBlue(stroke),
                    "the stroke shows half green over the model: " + Describe(stroke));
            }
        }
        CaptureStep();

        s.Step("background-colour");
        {
            // Edit > Preferences > Colors > Background: a colour typed into
            // the colour dialog's HTML field, OK, OK.
            bool colourAnswered = false;
            // Registered before the handler of the Preferences dialog although its dialog opens
            // second: the colour dialog runs inside that other handler's click on the swatch.
            // Until then this one meets the Preferences dialog, does not know it and returns
            // false.
            s.WhenModal([&colourAnswered](QWidget* m) {
                auto* dialog = qobject_cast<QColorDialog*>(m);
                if (dialog == nullptr) return false;
                for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
                    // The HTML field is the one whose text starts with '#', so the search does not
                    // depend on the names or the order of the dialog's fields.
                    if (!edit->text().startsWith('#')) continue;
                    edit->selectAll();
                    QTest::keyClicks(edit, kBackground.name());
                    QTest::keyClick(edit, Qt::Key_Tab);
                    auto* box = dialog->findChild<QDialogButtonBox*>();
                    if (box == nullptr) return false;
                    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
                    colourAnswered = true;
                    return true;
                }
                return false;
            });
            s.WhenModal([this, &colourAnswered](QWidget* m) {
                auto* dialog = qobject_cast<CPreferencesDlg*>(m);
                if (dialog == nullptr) return false;
                QTreeWidget* tree = dialog->Categories();
                const QList<QTreeWidgetItem*> items =
                    tree->findItems("Colors", Qt::MatchExactly | Qt::MatchRecursive);
                if (!s.Check(!items.isEmpty(), "the Colors category")) return false;
                // The click below needs the item's rectangle inside the visible part of the list,
                // so it is scrolled into view first.
                tree->scrollToItem(items.front());
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->visualItemRect(items.front()).center());
                // Lets the page change take effect; the searches below take visible widgets only,
                // and that is how they tell this page from the others.
                Session::Pump(50);
                // The swatch on the row of the "Background:" label.
                QLabel* label = nullptr;
                for (QLabel* l : dialog->findChildren<QLabel*>())
                    if (l->text() == "Background:" && l->isVisible()) label = l;
                if (!s.Check(label != nullptr, "the Background: label")) return false;
                ColorSwatchButton* swatch = nullptr;
                // Label and swatch are matched by the height of their middles, both measured in
                // the dialog's coordinates. A label at 120 finds a swatch at 123, but not one in a
                // row 25 pixels further down.
                const int y = label->mapTo(dialog, label->rect().center()).y();
                for (ColorSwatchButton* b : dialog->findChildren<ColorSwatchButton*>())
                    if (b->isVisible() && std::abs(b->mapTo(dialog, b->rect().center()).y() - y) < 8)
                        swatch = b;
                if (!s.Check(swatch != nullptr, "the Background: swatch")) return false;
                QTest::mouseClick(swatch, Qt::LeftButton);  // the colour dialog runs here
                // The click on the swatch has returned, so the colour dialog is closed by now. The
                // flag shows whether its handler closed it with OK.
                s.Check(colourAnswered, "the colour dialog was answered");
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == "OK") {
                        QTest::mouseClick(b, Qt::LeftButton);
                        return true;
                    }
                return s.Check(false, "the Preferences dialog's OK button");
            });
            s.Menu({"&Edit", "Pre&ferences..."});
            s.WaitFor([this] { return s.ModalsAnswered(); }, 20000, "the preferences answered");
            s.WaitForFrame(Display(), "with the new background");
            ExpectColour(QPoint(3, 3), {kBackground.red(), kBackground.green(), kBackground.blue()}, 2,
                         "the chosen background at the model window's corner");
            // Mirrors the first corner: the box reaches one pixel past the right and bottom edges,
            // and again 64 of 81 pixels lie inside.
            ExpectColour(QPoint(Display()->width() - 4, Display()->height() - 4),
                         {kBackground.red(), kBackground.green(), kBackground.blue()}, 2,
                         "the chosen background at the opposite corner");
        }
        CaptureStep();

        s.Step("global-map");
        {
            const QString map = folder + "/map.png";
            // As with the colour dialog, the inner dialog's answer is registered first, because
            // the file dialog opens during the click that the next handler makes on the "..."
            // button.
            s.WhenModal([map](QWidget* m) { return Session::AnswerFileDialog(m, map, "PNG"); });
            s.WhenModal(
                [this](QWidget* m) {
                    auto* dialog = qobject_cast<GlobalMapDialog*>(m);
                    if (dialog == nullptr) return false;
                    if (!s.ChooseInCombo(dialog->TargetList(), "(model's UV coordinates)")) return false;
                    // The size is fixed at 512 x 512: the pixel positions read below are worked
                    // out for it, and phase 2 passes the same size to ovbake.
                    for (QLineEdit* field : {dialog->WidthField(), dialog->HeightField()}) {
                        field->selectAll();
                        QTest::keyClicks(field, "512");
                    }
                    QPushButton* file = nullptr;
                    for (QPushButton* b : dialog->findChildren<QPushButton*>())
                        if (b->text() == "...") file = b;
                    if (!s.Check(file != nullptr, "the Save to File button")) return false;
                    QTest::mouseClick(file, Qt::LeftButton);  // the file dialog runs here
                    auto* box = dialog->findChild<QDialogButtonBox*>();
                    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
                    return true;
                },
                60000);
            s.Menu({"&Action", "&Generate Global Map..."});
            s.WaitFor([this] { return s.ModalsAnswered(); }, 60000, "the global map dialog answered");
            // The QFileInfo is made anew at each test because an existing one keeps the size it
            // first read and would not see the file grow.
            s.WaitFor([map] { return QFileInfo(map).size() > 0; }, 60000, "the map written");
            QImage image(map);
            if (s.Check(image.width() == 512 && image.height() == 512, "a 512 x 512 map")) {
                // The model's texture coordinates run across the whole map:
                // the removed quadrant (bottom left) in the base colour, the
                // others in their image quadrant.
                const QRgb removed = image.pixel(128, 384);
                s.Check(Quadrant(removed) < 0, "the removed faces in the base colour: " + Describe(removed));
                for (int q : {1, 2, 3}) {
                    // Quadrant 3 is read away from the stroke.
                    const QRgb p = image.pixel((q & 1) ? 384 : 128, (q & 2) ? 230 : 384);
                    const e2e::Rgb c = e2e::QuadrantColour(q & 1, q & 2);
                    s.Check(Near(p, c.r, c.g, c.b, 2),
                            "quadrant " + std::to_string(q) + " of the map: " + Describe(p));
                }
                // The stroke's half alpha lays the layer half over the base
                // colour, which the removed quadrant shows.
                const e2e::Rgb green = e2e::QuadrantColour(true, true);
                const QRgb stroke = image.pixel(384, 128);
                // How far the pixel has gone from the base colour to green, measured in red and
                // again in blue. With a base red of 160, a green quadrant's red of 40 and a stroke
                // of 100 it is 60 / 120 = 0.5. Both channels must agree, as one blend factor
                // applies to both. The max keeps the divisor above zero.
                const double ar = double(qRed(removed) - qRed(stroke)) / std::max(1, qRed(removed) - green.r);
                const double ab =
                    double(qBlue(removed) - qBlue(stroke)) / std::max(1, qBlue(removed) - green.b);
                s.Check(ar > 0.3 && ar < 0.7 && std::abs(ar - ab) < 0.1,
                        "the stroke in the map: the layer half over the base colour: " + Describe(stroke));
                // Phase 2 sets ovbake's map against this copy.
                QFile::copy(map, folder + "/map-gui.png");
            }
        }
        CaptureStep();

        s.Step("save-as");
        {
            const QString ovp = folder + "/session.ovp";
            const QString alphaFile = folder + "/stroke-alpha.png";
            // The painted alpha is offered first (Yes, a new name), then the
            // project's own name.
            QString question;
            s.WhenModal([&question](QWidget* m) {
                return qobject_cast<QMessageBox*>(m) != nullptr &&
                       Session::AnswerMessageBox(m, "&Yes", &question);
            });
            // Two file dialogs follow each other here. The filters tell them apart: the project's
            // dialog offers "*.ovp" and the alpha image's does not, so each handler takes its own
            // and declines the other.
            auto isProjectDialog = [](QWidget* m) {
                auto* d = qobject_cast<QFileDialog*>(m);
                return d != nullptr && d->nameFilters().join(' ').contains("*.ovp");
            };
            s.WhenModal([alphaFile, isProjectDialog](QWidget* m) {
                return qobject_cast<QFileDialog*>(m) != nullptr && !isProjectDialog(m) &&
                       Session::AnswerFileDialog(m, alphaFile, "PNG");
            });
            s.WhenModal([ovp, isProjectDialog](QWidget* m) {
                return isProjectDialog(m) && Session::AnswerFileDialog(m, ovp);
            });
            s.Menu({"&File", "Save Project &As..."});
            s.WaitFor([alphaFile] { return QFileInfo(alphaFile).size() > 0; }, 30000,
                      "the alpha image written");
            s.Check(question.startsWith("Save changes to"),
                    "the alpha's save question: " + question.toStdString());
            s.WaitFor([ovp] { return QFileInfo(ovp).size() > 0; }, 30000, "the project written");
            s.WaitFor([this] { return s.ModalsAnswered(); }, 5000, "the save dialog answered");
            s.Check(TheProject().modified == 0, "the project is no longer modified");
            // Written after the project, so that it describes what the file holds. Phase 2 calls
            // State() again and compares the lines by position.
            QFile state(folder + "/state.txt");
            if (state.open(QIODevice::WriteOnly)) state.write(State().join('\n').toUtf8());
            s.WaitForFrame(Display(), "after the save dialog");
            // Taken after a frame has been painted, so that no remains of the save dialog end up
            // in the picture phase 2 compares with.
            DisplayCapture().save(folder + "/model-window.png");
        }
        CaptureStep();

        return Exit();
    }

    // What phase 2 must find again, one line per item.
    QStringList State() {
        // Both phases produce this text with the same code and compare it line by line, so it must
        // depend on nothing but the project, the preferences and the camera. A value that changes
        // from run to run, such as an address or a time, has no place here.
        QStringList out;
        Project& project = TheProject();
        out << QString("layers %1").arg(project.NumLayers());
        for (LayerInfo* info : project.layerInfos) {
            const LayerRecord& layer = project.Layer(info->layerIndex);
            QString line = QString("layer %1 '%2' flags %3 projection %4 gizmo")
                               .arg(info->layerIndex)
                               .arg(QString::fromUtf8(info->name.CStr()))
                               .arg(layer.flags)
                               .arg(int(layer.gizmo->type));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    line += QString(" %1").arg(double(layer.gizmo->xform.m[r][c]), 0, 'g', 9);
            out << line;
            BitArray faces;
            project.GetLayerFaces(info->layerIndex, faces, 0);
            QString bits;
            // One character per face, in face order, so the comparison notices which faces the
            // layer has and not merely how many.
            for (uint32_t f = 0; f < faces.GetSize(); ++f) bits += faces[f] ? '1' : '0';
            out << QString("affected %1").arg(bits);
            const ControlPointList* points = layer.controlPoints;
            for (uint32_t i = 0; points != nullptr && i < points->Count(); ++i) {
                const ControlPoint& cp = points->At(i);
                out << QString("point '%1' flags %2 model %3 %4 %5 texture %6 %7")
                           .arg(QString::fromUtf8(cp.name.CStr()))
                           .arg(cp.flags & kCPComplete)
                           .arg(double(cp.modelPoint.x), 0, 'g', 9)
                           .arg(double(cp.modelPoint.y), 0, 'g', 9)
                           .arg(double(cp.modelPoint.z), 0, 'g', 9)
                           .arg(double(cp.texturePoint.x), 0, 'g', 9)
                           .arg(double(cp.texturePoint.y), 0, 'g', 9);
            }
            // The alpha mask's pixels, exactly.
            if (info->alphaImage != nullptr && info->alphaImage->alphaRaster != nullptr) {
                // A hash keeps the line short while a change to a single byte of the mask still
                // shows. The size is listed as well, since the hash alone does not tell how the
                // bytes are laid out in rows.
                const TextureImage* a = info->alphaImage;
                const QByteArray pixels(reinterpret_cast<const char*>(a->alphaRaster),
                                        qsizetype(TextureImage::AlphaRowBytes(a->width)) * a->height);
                out << QString("alpha %1 %2x%3 %4")
                           .arg(info->alphaSource)
                           .arg(a->width)
                           .arg(a->height)
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(pixels, QCryptographicHash::Sha1).toHex()));
            } else {
                out << QString("alpha %1 none").arg(info->alphaSource);
            }
        }
        const Point3f& bg = ThePreferences().background;
        out << QString("background %1 %2 %3").arg(bg.x).arg(bg.y).arg(bg.z);
        // Left out when there is no model window; if that happens in one phase alone, the number
        // of lines differs and the comparison reports it.
        if (ModelViewport* vp = Viewport()) {
            QString line = "camera";
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) line += QString(" %1").arg(double(vp->camera.m[r][c]), 0, 'g', 9);
            out << line;
        }
        return out;
    }

    // The model window's picture on the screen.
    QImage DisplayCapture() {
        // Cut from the screen, so panels floating over the window are in the picture. That is why
        // phase 2 compares the left half.
        const QRect area(Display()->mapToGlobal(QPoint(0, 0)), Display()->size());
        return Session::Screen().copy(area);
    }

    // --- Phase 2 ------------------------------------------------------------

    int Phase2() {
        // Starts with nothing but what phase 1 left on disk. The damaged file is opened before the
        // good one, so the later steps also show that the failed attempt harmed neither the
        // running program nor the list of recent projects.
        s.Step("start");
        if (!Start()) return Finish();
        s.Check(ToRgb8(ThePreferences().background).r == kBackground.red() &&
                    ToRgb8(ThePreferences().background).b == kBackground.blue(),
                "the background preference was kept");

        s.Step("open-truncated");
        {
            // A copy of the project cut short: the program says so and stays usable.
            QFile whole(folder + "/session.ovp");
            QFile cut(folder + "/truncated.ovp");
            if (whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly))
                cut.write(whole.read(whole.size() / 2));
            // Closing writes out what the file object still buffers; the program must find the
            // half file complete on disk when the dialog names it.
            cut.close();
            const QString path = folder + "/truncated.ovp";
            QString message;
            s.WhenModal([path](QWidget* m) { return Session::AnswerFileDialog(m, path); });
            s.WhenModal([&message](QWidget* m) {
                return qobject_cast<QMessageBox*>(m) != nullptr &&
                       Session::AnswerMessageBox(m, "OK", &message);
            });
            s.Menu({"&File", "&Open Project..."});
            s.WaitFor([this] { return s.ModalsAnswered(); }, 20000,
                      "the open dialog and the message answered");
            s.Check(!message.isEmpty(), "a message about the damaged file: " + message.toStdString());
            std::printf("the damaged file's message: %s\n", message.toUtf8().constData());
            s.Check(frame->isVisible(), "the program is still there");
        }
        CaptureStep();

        s.Step("open-recent");
        {
            const QStringList items = s.MenuItems("&File");
            QString entry;
            for (const QString& item : items)
                if (item.startsWith("&1 ")) entry = item;
            // The damaged file was opened last, so this also checks that it did not take the first
            // place in the list.
            if (!s.Check(entry == "&1 session.ovp",
                         "recent entry 1 is the saved project: " + items.join(" | ").toStdString()))
                return Finish();
            s.Menu({"&File", entry});
            s.WaitFor([] { return TheProject().HasModel() && TheProject().NumLayers() == 1; }, 30000,
                      "the project opened");
            if (!s.WaitFor([this] { return Display() != nullptr; }, 10000, "its model window"))
                return Finish();
            // The project opens on its layer: selected in the panel, with its
            // settings shown, and the model window maps with it.
            QListWidget* list = frame->LayersPanel()->List();
            if (s.Check(list->count() == 1, "the panel lists the layer")) {
                s.Check(list->item(0)->isSelected() &&
                            frame->LayersPanel()->Current() == TheProject().layerInfos[0],
                        "the panel's layer row is selected");
                s.Check(frame->LayersPanel()->ImageButton()->isVisible() &&
                            frame->LayersPanel()->ImageButton()->text() == "quadrants.png",
                        "the panel shows the layer's settings");
                const QString name = QString::fromUtf8(TheProject().layerInfos[0]->name.CStr());
                QComboBox* layers = frame->ModelWindows().front()->View()->LayerList();
                s.Check(layers->currentText() == name, "the model window's Texture list shows the layer: " +
                                                           layers->currentText().toStdString());
                s.Check(Viewport()->CurrentLayer() == TheProject().layerInfos[0]->layerIndex,
                        "the model window maps with the layer");
                ExpectOnScreen(list->viewport(), "the Layers panel's list");
            }
            s.WaitForFrame(Display(), "of the reopened project");
            // Lets repaints that follow the opening come through; the second wait then makes sure
            // the picture compared in the next step is the settled one.
            Session::Pump(300);
            s.WaitForFrame(Display(), "of the reopened project, settled");
        }
        CaptureStep();

        s.Step("compare");
        {
            QFile file(folder + "/state.txt");
            QStringList saved;
            // If the file cannot be read, saved stays empty: the size check fails and the loop has
            // nothing to compare.
            if (file.open(QIODevice::ReadOnly)) saved = QString::fromUtf8(file.readAll()).split('\n');
            const QStringList now = State();
            s.Check(saved.size() == now.size(), "as many state lines as saved");
            // Runs to the end of the shorter list, so differing lengths are reported above and do
            // not read past an end. Whole lines are compared; the message shows their first 120
            // characters, as a line of face bits is long.
            for (int i = 0; i < saved.size() && i < now.size(); ++i)
                s.Check(saved[i] == now[i], "kept: " + saved[i].left(120).toStdString() +
                                                " | now: " + now[i].left(120).toStdString());
            // The model window's picture, within a small tolerance for the
            // frame's edges; its left half, where no floating panel lies.
            const QImage whole(folder + "/model-window.png");
            const QImage before = whole.copy(0, 0, whole.width() / 2, whole.height());
            const QImage after = DisplayCapture().copy(0, 0, whole.width() / 2, whole.height());
            if (s.Check(before.size() == after.size(), "the model window has its size again")) {
                int differ = 0;
                for (int y = 0; y < before.height(); ++y)
                    for (int x = 0; x < before.width(); ++x) {
                        const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
                        if (!Near(a, qRed(b), qGreen(b), qBlue(b), 8)) ++differ;
                    }
                // At most 0.2 % of the pixels may differ: 1440 in a half picture of 800 x 900.
                s.Check(differ <= before.width() * before.height() / 500,
                        "the model window looks as it did: " + std::to_string(differ) + " pixels differ");
            }
            // The headless bake of the saved project makes the same map.
            QProcess bake;
            // Runs the separate ovbake program on the saved file, so it sees what was written to
            // disk and nothing of this process.
            bake.start(QString::fromUtf8(OV_BIN_DIR) + "/ovbake",
                       {folder + "/session.ovp", "-o", folder + "/map-ovbake.png", "--size", "512"});
            s.Check(bake.waitForFinished(60000) && bake.exitCode() == 0,
                    "ovbake ran: " + bake.readAllStandardError().toStdString());
            const QImage gui(folder + "/map-gui.png"), headless(folder + "/map-ovbake.png");
            // Two images that failed to load compare as equal, hence the test that the first one
            // exists. The maps must then match in each pixel.
            s.Check(!gui.isNull() && gui == headless, "ovbake's map equals the program's");
        }
        CaptureStep();

        return Exit();
    }

  private:
    QString folder;
    // Declared before app, so on an early return the program is destroyed first and the session is
    // still there meanwhile.
    Session s;
    // Made in Start(). Exit() releases it at a chosen moment; if a phase returns early, the
    // Scenario's destructor does.
    std::unique_ptr<COrvanaApp> app;
    // Owned by the program, not by this class. Null until Start() has read it, and invalid once
    // app is gone.
    CMainFrame* frame = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    int phase = 0;
    QString folder;
    // The loop stops one short of the end so that argv[i + 1] exists. atoi gives 0 for text that
    // is no number, which the range test below turns down.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--phase") == 0) phase = std::atoi(argv[i + 1]);
    }
    // The folder is the last argument, whatever stands before it. Called with just "--phase 1",
    // the folder would be "1" and, unless such a directory exists, the usage line is printed.
    if (argc > 0) folder = QString::fromLocal8Bit(argv[argc - 1]);
    if (phase < 1 || phase > 2 || !QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "usage: e2e_session --phase 1|2 FOLDER\n");
        return 2;
    }
    // Each locale variant keeps its own captures (the variants run side by
    // side), and a phase drops its captures of an earlier run first, so a
    // stale "-FAILED" capture never sits beside a passing run.
    QString artifacts = qEnvironmentVariable("OV_ARTIFACTS");
    if (artifacts.isEmpty()) {
        artifacts = QString::fromUtf8(OV_ARTIFACT_DIR) + "/e2e";
        // Cuts the encoding off: "de_DE.UTF-8" gives "de_DE" and the folder "e2e-de_DE". This
        // applies only when OV_ARTIFACTS does not name a folder.
        const QString locale = qEnvironmentVariable("OV_E2E_LOCALE").section('.', 0, 0);
        if (!locale.isEmpty()) artifacts += "-" + locale;
    }
    QDir captures(artifacts);
    // The pattern holds the phase's number, so phase 2 leaves the captures of phase 1 alone. It
    // has to match the prefix handed to Scenario below.
    for (const QString& name : captures.entryList({QString("phase%1-*.png").arg(phase)}, QDir::Files))
        captures.remove(name);
    CModelDisplay::PrepareApplication();
    // Declared before scenario and therefore destroyed after it: the program's widgets, which
    // Scenario owns through app, must go while the QApplication still exists.
    QApplication application(argc, argv);
    Scenario scenario(folder, artifacts, QString("phase%1").arg(phase));
    return phase == 1 ? scenario.Phase1() : scenario.Phase2();
}
