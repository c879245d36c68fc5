/*
 * Checks the path of window and bar placement through the settings file in both directions. One
 * test stores a rectangle, starts the program and compares the frame with the fitted result; the
 * other closes the frame and reads back what was written, then repeats this with a maximised
 * frame. Both use the fixture's settings file, which survives Stop, so a second Start sees what
 * the first run stored.
 */
#include <QDockWidget>
#include <QScreen>
#include <QTest>

#include "ShellTestSupport.h"
#include "app/MainFrame.h"
#include "platform/QtSettingsStore.h"
#include "shell/Placement.h"

namespace {

QRect ToQRect(const PlacementRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

PlacementRect WorkArea() {
    // The right and bottom edges lie one past the last pixel, while QRect::right() is left + width
    // - 1. A 1920 wide area at 0 therefore has to give 1920, not 1919.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    return {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
}

}  // namespace

TEST_F(ShellTest, StoredFramePlacementIsFittedToTheScreen) {
    const PlacementRect stored[] = {
        {-500, -400, 5000, 4000},  // larger than the screen
        {3000, 2500, 3700, 3000},  // off-screen
        {100, 80, 900, 700},       // as it was
    };
    for (const PlacementRect& rect : stored) {
        SCOPED_TRACE(rect.left);
        {
            // The store is synced and gone before Start, so the program finds the finished file.
            QtSettingsStore store(QString::fromStdString(SettingsFile()));
            ASSERT_TRUE(WriteMainWindowRect(store, rect));
            ASSERT_TRUE(store.Sync());
        }
        ASSERT_TRUE(Start());
        CMainFrame* frame = app->MainFrame();
        // The fitted rectangle, unless the frame's own minimum size is larger;
        // inside the work area either way.
        const QRect fitted = ToQRect(FitMainWindowRect(rect, WorkArea()));
        // expandedTo takes the larger value for width and height separately.
        EXPECT_EQ(frame->geometry().size(), fitted.size().expandedTo(frame->minimumSizeHint()));
        EXPECT_TRUE(ToQRect(WorkArea()).contains(frame->geometry())) << frame->geometry().y();
        // A frame grown to its minimum size may have been moved to stay inside the work area, so
        // the position is compared just when the fitted size was used.
        if (frame->geometry().size() == fitted.size()) {
            EXPECT_EQ(frame->geometry(), fitted);
        }
        Stop();
    }
}

TEST_F(ShellTest, FrameAndBarsAreWrittenAtCloseButNotTheBarsWhenMaximised) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    frame->setGeometry(120, 90, 800, 600);
    frame->BrushOptionsDock()->show();
    Pump();
    frame->close();
    Pump();
    {
        QtSettingsStore store(QString::fromStdString(SettingsFile()));
        PlacementRect rect;
        ASSERT_TRUE(ReadMainWindowRect(store, rect));
        EXPECT_EQ(ToQRect(rect), QRect(120, 90, 800, 600));
        // The default passed in says docked and hidden, the opposite of what is expected, so a
        // missing entry cannot pass. The toolbar below is read the same way, with a floating,
        // hidden default.
        const BarPlacement brush =
            ReadBarPlacement(store, "Brush Options", BarPlacement{false, 0, 0, 0, false});
        EXPECT_TRUE(brush.floating);
        EXPECT_TRUE(brush.visible);
        const BarPlacement tools = ReadBarPlacement(store, "Toolbar", BarPlacement{true, 0, 7, 7, false});
        EXPECT_FALSE(tools.floating);
        EXPECT_EQ(tools.style, kDockLeft);
        EXPECT_TRUE(tools.visible);
    }
    Stop();

    // Maximised at close: the bars keep what was stored, the frame its
    // restored rectangle.
    ASSERT_TRUE(Start());
    frame = app->MainFrame();
    EXPECT_TRUE(frame->BrushOptionsDock()->isVisible());
    // The first run stored this bar as visible. If the maximised close wrote the bars, the hidden
    // state would replace that and the last check would fail.
    frame->ToolPaletteDock()->hide();
    frame->showMaximized();
    Pump(200);
    frame->close();
    Pump();
    QtSettingsStore store(QString::fromStdString(SettingsFile()));
    EXPECT_TRUE(ReadBarPlacement(store, "Toolbar", BarPlacement{}).visible);
}
