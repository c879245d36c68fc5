/*
 * Starts the shell on a sample project and works its tool palette with real mouse clicks. The
 * first test checks the dock, the buttons and how one tool replaces another; the second picks a
 * projection from the flyout and expects both the button's command and the layer's gizmo to
 * follow. A button is known by its commandId property, and events are pumped after a click before
 * the result is read.
 */
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include "ShellTestSupport.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/ToolPalette.h"
#include "mapping/Gizmo.h"
#include "mapping/ProjectionType.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "tools/Commands.h"

namespace {

QString Sample() {
    return QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp";
}

}  // namespace

TEST_F(ShellTest, PaletteHasItsSixRowsAndFollowsTheCommandLayer) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CMainFrame* frame = app->MainFrame();
    CToolPalette* palette = frame->ToolPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(frame->ToolPaletteDock()->windowTitle(), QString("Tools"));
    EXPECT_EQ(frame->ToolPaletteDock()->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // One term per row, 29 buttons in all, so a button added to a row has to change its term here.
    ASSERT_EQ(palette->Buttons().size(), 8u + 6u + 1u + 6u + 6u + 2u);
    for (QToolButton* button : palette->Buttons()) {
        const uint32_t id = button->property("commandId").toUInt();
        EXPECT_EQ(button->size(), id == 0x9120 ? QSize(46, 44) : QSize(23, 22)) << std::hex << id;
        EXPECT_FALSE(button->icon().isNull()) << std::hex << id;
    }
    palette->UpdateButtons();
    // With a model window open the camera and paint tools work.
    QToolButton* rotate = palette->ButtonFor(0x9012);
    ASSERT_NE(rotate, nullptr);
    EXPECT_TRUE(rotate->isEnabled());
    EXPECT_TRUE(palette->ButtonFor(0x9150)->isEnabled());
    QTest::mouseClick(rotate, Qt::LeftButton);
    Pump();
    EXPECT_TRUE(IsCommandChecked(0x9012));
    EXPECT_TRUE(rotate->isChecked());
    QToolButton* pan = palette->ButtonFor(0x9011);
    QTest::mouseClick(pan, Qt::LeftButton);
    Pump();
    EXPECT_TRUE(pan->isChecked());
    // The tools exclude each other: checking pan has to release rotate.
    EXPECT_FALSE(rotate->isChecked());
    EXPECT_FALSE(rotate->toolTip().isEmpty());

    QDir().mkpath(OV_ARTIFACT_DIR);
    // Window id 0 grabs the whole screen, not only the frame. The folder is made first because
    // save() does not create it.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(OV_ARTIFACT_DIR) + "/shell_vase.png");
}

TEST_F(ShellTest, ProjectionFlyoutSwitchesTheButtonAndTheLayersProjection) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CMainFrame* frame = app->MainFrame();
    CModelWindow* window = frame->ModelWindows().front();
    CModelView* view = window->View();
    // The window maps with the first layer; its display takes the focus, so
    // its viewport is the active one.
    view->LayerList()->setCurrentIndex(1);
    // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the test
    // emits it to take the path of a real pick.
    emit view->LayerList()->activated(1);
    frame->activateWindow();
    view->DisplayWidget()->setFocus();
    Pump(100);
    const uint32_t layer = view->Viewport()->CurrentLayer();
    ASSERT_TRUE(TheProject().IsLayer(layer));
    const ProjectionType before = TheProject().Layer(layer).gizmo->type;

    CToolPalette* palette = frame->ToolPalette();
    palette->UpdateButtons();
    QToolButton* projection = nullptr;
    for (QToolButton* button : palette->Buttons()) {
        const uint32_t id = button->property("commandId").toUInt();
        // This button's command changes with the projection, so it is found by range and not with
        // ButtonFor().
        if (id >= 0x9120 && id <= 0x9126) projection = button;
    }
    ASSERT_NE(projection, nullptr);
    // The button shows the layer's projection.
    EXPECT_EQ(projection->property("commandId").toUInt(), CommandOfProjectionType(before));
    QTest::mouseClick(projection, Qt::LeftButton);
    Pump();
    QWidget* strip = palette->OpenFlyout();
    ASSERT_NE(strip, nullptr);
    const QList<QToolButton*> choices = strip->findChildren<QToolButton*>();
    ASSERT_EQ(choices.size(), 7);
    // Always differs from the current type: Spherical goes to Cylindrical, anything else to
    // Spherical. With the same type the last checks would pass without a switch.
    const ProjectionType wanted = before == Spherical ? Cylindrical : Spherical;
    const uint32_t wantedCommand = CommandOfProjectionType(wanted);
    // The flyout holds its buttons in command order, so the distance from the planar command is
    // the index.
    QToolButton* choice = choices[static_cast<int>(wantedCommand - kCmdPlanarProjection)];
    ASSERT_TRUE(choice->isEnabled());
    QTest::mouseClick(choice, Qt::LeftButton);
    Pump();
    EXPECT_EQ(palette->OpenFlyout(), nullptr);
    EXPECT_EQ(projection->property("commandId").toUInt(), wantedCommand);
    EXPECT_EQ(TheProject().Layer(layer).gizmo->type, wanted);
}
