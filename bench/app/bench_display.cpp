// A rotate drag in a model display whose moves outrun its frames: 200 mouse
// moves are queued at once on a 1M-triangle model, and the display must
// apply every move's step and paint the final camera within two frames of
// the last move. Prints the frames painted while the moves were handled,
// how many frames after the last move the final camera was on screen, and
// the time for the whole burst beside the time of one frame (the peer: what
// the burst costs if every move's step is applied and painted only once).
//
// Run under a display: tests/app/run-under-xvfb bin/bench_display

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "RenderBenchProject.h"
#include "RenderBenchScene.h"
#include "app/CModelDisplay.h"
#include "tools/ToolManager.h"

namespace {

constexpr int kMoves = 200;

// Remembers the camera of every frame it paints.
class RecordingDisplay : public CModelDisplay {
  public:
    using CModelDisplay::CModelDisplay;
    std::vector<Matrix3> painted;

  protected:
    void paintGL() override {
        CModelDisplay::paintGL();
        painted.push_back(Viewport().camera);
    }
};

// Counts the moves as the display receives them.
class MoveCounter : public QObject {
  public:
    int moves = 0;
    size_t framesAtLastMove = 0;
    RecordingDisplay* display = nullptr;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove && ++moves == kMoves) framesAtLastMove = display->painted.size();
        return false;
    }
};

void Idle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    CModelDisplay::PrepareApplication();
    QApplication app(argc, argv);
    benchscene::InstallServices();
    static const benchscene::Torus torus = benchscene::MakeTorus();
    benchscene::LoadModel(torus);

    RecordingDisplay display;
    display.resize(640, 480);
    display.show();
    Idle(3000);  // first frames, lists recorded
    TheToolManager().SetCurrentTool(TheToolManager().FindTool(kToolRotate));

    // One frame of the warm scene.
    QElapsedTimer timer;
    const size_t before = display.painted.size();
    timer.start();
    display.update();
    while (display.painted.size() == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double frameMs = timer.nsecsElapsed() / 1e6;

    MoveCounter counter;
    counter.display = &display;
    display.installEventFilter(&counter);
    const QPointF start(320, 240);
    QMouseEvent press(QEvent::MouseButtonPress, start, display.mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &press);
    const size_t framesBefore = display.painted.size();
    timer.restart();
    for (int i = 1; i <= kMoves; ++i) {
        const QPointF p(320 + i % 60, 240 + i / 4);
        QApplication::postEvent(&display, new QMouseEvent(QEvent::MouseMove, p, display.mapToGlobal(p),
                                                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
    }
    const Matrix3* finalCamera = nullptr;
    Matrix3 expected;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (counter.moves < kMoves) continue;
        if (finalCamera == nullptr) {
            expected = display.Viewport().camera;
            finalCamera = &expected;
        }
        if (!display.painted.empty() && display.painted.back() == expected &&
            display.painted.size() > counter.framesAtLastMove)
            break;
    }
    const double burstMs = timer.nsecsElapsed() / 1e6;
    const size_t during = counter.framesAtLastMove - framesBefore;
    size_t after = 0;
    for (size_t i = counter.framesAtLastMove; i < display.painted.size(); ++i) {
        ++after;
        if (display.painted[i] == expected) break;
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, display.mapToGlobal(start), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &release);

    std::printf(
        "%d queued rotate moves, %u triangles: %zu frame(s) painted while they were handled, the final "
        "camera painted %zu frame(s) after the last move (goal <= 2)\n",
        kMoves, benchscene::kNumFaces, during, after);
    std::printf("burst handled and shown in %.1f ms, one frame %.1f ms: %.2fx one frame\n", burstMs, frameMs,
                burstMs / frameMs);
    return after <= 2 ? 0 : 1;
}
