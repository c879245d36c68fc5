// The windowed program on the local channel: a second OVStudio process
// hands its project to the running one, and a host application's client
// drives a live link through to Zap, with the real frame and menus.

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <future>
#include <string>

#include "ShellTestSupport.h"
#include "app/GlobalMapDialog.h"
#include "app/MainFrame.h"
#include "app/OrvanaDoc.h"
#include "livelink/TestLinkControl.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "platform/ProgramChannels.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/LocalChannel.h"
#include "plugin/host/PluginHost.h"
#include "project/Project.h"
#include "shell/ShellCommands.h"

namespace {

using namespace channel;

// Runs a program to its end; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args) {
    // The child leaves through _exit, not exit, so the exit handlers and unflushed stdio buffers
    // it copied from the test process do not run a second time. A program that cannot be executed
    // therefore shows as status 127, not as -1.
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // The order of the tests matters: a failed fork leaves child at -1, and waitpid(-1) would wait
    // for any child instead. A program killed by a signal has no exit status and also gives -1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs the event loop on the calling thread until done() holds or the time is up. The condition is
// asked before the clock is read, so it is tried at least once even with millis 0, and once more
// after the last round of events. processEvents returns early when nothing is pending, so this
// polls rather than sleeps.
template <class Done>
bool PumpUntil(Done done, int millis = 10000) {
    // done is asked once per round: it may consume what it waits for.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done()) return true;
        if (timer.elapsed() >= millis) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

}  // namespace

// Needs the built OVStudio binary. The second process can only finish if this one answers it, so
// both waits here keep the event loop turning.
TEST_F(ShellTest, ASecondStartHandsItsProjectToTheRunningProgramAndEnds) {
    ASSERT_TRUE(Start());
    const std::string project = std::string(OV_SAMPLE_DIR) + "/vase.ovp";
    // RunProgram blocks in waitpid, so it runs on a worker thread; on this thread it would stop
    // the events through which the running program takes the path.
    auto second = std::async(std::launch::async, [&] {
        return RunProgram({std::string(OV_BIN_DIR) + "/OVStudio", project});
    });
    ASSERT_TRUE(
        PumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), 0) << "the second start ends once the running program took the path";
    // The exit of the second process only shows that the path was taken. The opening may come
    // later, so it gets a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return app->Document().IsOpen(); }));
    EXPECT_EQ(QFileInfo(QString::fromUtf8(TheProject().projectPath.CStr())).fileName(), "vase.ovp");
    EXPECT_FALSE(app->MainFrame()->ModelWindows().empty());
    EXPECT_TRUE(app->MainFrame()->isVisible());
}

// A program the host application started, with the test link loaded, a
// client in conversation and a pending texturize request whose model (a
// 4 x 4 grid) the link has installed.
class LinkGuiTest : public ShellTest {
  protected:
    // Brings the program to the state the link tests begin from, in a fixed order: hidden start,
    // link library loaded, its capabilities set, client connected, link chosen, model requested.
    // The two flags decide what Zap can offer: with layers alone it goes straight ahead, with both
    // it first asks for the output.
    void StartLinked(bool layers, bool maps) {
        StartupConfig config;
        config.liveLink = true;
        ASSERT_TRUE(Start(config));
        frame = app->MainFrame();
        EXPECT_FALSE(frame->isVisible()) << "hidden until a link sends a model";
        EXPECT_FALSE(LiveLinkHost::Get().UserInControl());

        // The test link, as the program folder would hold it.
        const std::string links = temp.File("links");
        mkdir(links.c_str(), 0700);
        const std::string lib = links + "/tl_link.so";
        // The library is linked into a folder of its own, so the folder handed to LoadLiveLinks
        // holds this one link and nothing else from the build directory.
        ASSERT_EQ(symlink((std::string(OV_TEST_LINK_DIR) + "/tl_link.so").c_str(), lib.c_str()), 0);
        LiveLinkHost::Get().LoadLiveLinks(String(links.c_str()));
        // Opening a library that is already loaded yields the same instance with one more
        // reference. The control structure found through this handle is therefore the one the
        // host's link works on, which is how the tests can read what Zap sent.
        handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr);
        control = reinterpret_cast<TestLinkControlFn>(dlsym(handle, kTestLinkControlEntry))();
        // Reset comes before the flags so that it cannot undo them, and both come before the
        // client selects the link.
        control->Reset();
        control->supportLayers = layers;
        control->supportGMG = maps;

        std::string socket;
        std::string why;
        ASSERT_EQ(ResolveSocketPath(kTopicLiveLink, socket, why), ChannelError::kNone) << why;
        ASSERT_EQ(client.Connect(socket, why), ChannelError::kNone) << why;
        client.Send(Message::Initiate(1, kService, kTopicLiveLink));
        EXPECT_EQ(Reply(3000), "positive");
        client.Send(Message::Execute(2, "[setlink(\"Test\")]"));
        EXPECT_EQ(Reply(3000), "positive");
        // No reply is read here on purpose: the request stays open until Zap or the end of the
        // link answers it. The tests read that answer later as the client's next message, so an
        // extra Reply call in between would shift what they see.
        client.Send(Message::Execute(3, "[texturize(\"grid:4\")]"));
        ASSERT_TRUE(PumpUntil([&] { return LiveLinkHost::Get().isLinkPending(); }));
        Pump(200);
    }
    void TearDown() override {
        // The base class tears down first, while this handle still keeps the library mapped. After
        // dlclose, control must not be used, since it points into the library.
        ShellTest::TearDown();
        if (handle != nullptr) dlclose(handle);
    }

    // The client's next message: "positive", "refused", "terminate",
    // "closed" or "none".
    std::string Reply(int millis) {
        Message m;
        std::string got = "none";
        // Receive is polled with a zero timeout because this thread also runs the program's
        // events; a blocking wait would hold up the answer it waits for. The result of PumpUntil
        // can be ignored: on a timeout got is still "none".
        PumpUntil(
            [&] {
                const ChannelClient::Received r = client.Receive(m, 0);
                if (r == ChannelClient::Received::kTimeout) return false;
                // The cases are tried in order: no message at all, then the terminate message, and
                // only then the acknowledgement status. Whatever is left and not positive counts
                // as "refused". One call consumes one message, so the order of Reply calls in a
                // test is the order expected on the wire.
                got = r != ChannelClient::Received::kMessage ? "closed"
                      : m.type == MsgType::kTerminate        ? "terminate"
                      : m.Status() == AckStatus::kPositive   ? "positive"
                                                             : "refused";
                return true;
            },
            millis);
        return got;
    }

    CMainFrame* frame = nullptr;
    void* handle = nullptr;
    // Points into the library held by handle and is valid only until TearDown closes it.
    TestLinkControl* control = nullptr;
    ChannelClient client;
};

TEST_F(LinkGuiTest, AHostStartedProgramTakesALinkedModelAndZapsItsLayers) {
    StartLinked(true, false);  // layers only: Zap asks nothing
    // The opposite of what StartLinked checked before the model came: the texturize request has
    // shown the window and given the user control.
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_TRUE(LiveLinkHost::Get().UserInControl());
    EXPECT_EQ(frame->ModelWindows().size(), 1u);
    ASSERT_TRUE(app->Document().IsOpen());

    // The Zap item is grey without a layer to send; a planar layer enables it.
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(cmd::kZap)->isEnabled());
    EXPECT_EQ(frame->Action(cmd::kZap)->text(), "&Zap to Test Host...");
    const std::string image = std::string(OV_SAMPLE_DIR) + "/tiles.png";
    const uint32_t layer =
        TheProject().OpenImageIntoLayer(String(image.c_str()), LayerObserver::kNoLayer, false);
    ASSERT_NE(layer, LayerObserver::kNoLayer);
    Gizmo& gizmo = *TheProject().Layer(layer).gizmo;
    // Type, fit, rebuild: the mapping is rebuilt last so that it is made from the fitted planar
    // gizmo.
    gizmo.SetType(Planar);
    Mapping().FitGizmo(gizmo, false);
    TheProject().RebuildLayerMapping(layer);
    // Adding the layer changed the project. Clearing the mark keeps a save question from
    // interrupting the close that follows Zap.
    TheProject().modified = 0;
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(cmd::kZap)->isEnabled());
    frame->grab().save(QString(OV_ARTIFACT_DIR) + "/livelink-before-zap.png");

    frame->Action(cmd::kZap)->trigger();
    // No pumping is needed before this check, because trigger() runs the whole command before it
    // returns.
    ASSERT_EQ(control->layers.size(), 1u);
    EXPECT_EQ(control->layers[0].texFile, image);
    // The 4 x 4 grid has 16 cells of two triangles each, so 32 faces; the next check wants all 32
    // flagged as well.
    EXPECT_EQ(control->layers[0].uvFaces, 32u);
    EXPECT_EQ(std::count(control->layers[0].faces.begin(), control->layers[0].faces.end(), true), 32);
    EXPECT_EQ(Reply(3000), "positive") << "the texturize request is answered";
    EXPECT_EQ(Reply(3000), "terminate");
    EXPECT_FALSE(frame->isVisible()) << "the program hides and ends";
    EXPECT_FALSE(app->Document().IsOpen() && TheProject().HasModel()) << "closed without questions";
}

TEST_F(LinkGuiTest, ZapAsksForTheOutputAndSendsAMapFromTheLinkModeDialog) {
    StartLinked(true, true);
    control->defImageType = 0;
    const std::string image = std::string(OV_SAMPLE_DIR) + "/tiles.png";
    ASSERT_NE(TheProject().OpenImageIntoLayer(String(image.c_str()), LayerObserver::kNoLayer, false),
              LayerObserver::kNoLayer);
    TheProject().modified = 0;
    const QString mapFile = QString::fromStdString(temp.File("map.bmp"));
    std::vector<std::string> seen;
    // The output question, answered "GMG" with the mouse; then the map
    // dialog, checked for link mode and confirmed.
    std::function<void()> answer = [&] {
        // The dialogs run their own event loops inside trigger(), so the test cannot act after
        // that call; a timer queued beforehand does it. Until a modal widget is up, the function
        // queues itself again every 50 ms. It refers to itself and to locals by reference, so it
        // must be a named std::function that outlives its last timer.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            QTimer::singleShot(50, answer);
            return;
        }
        seen.push_back(modal->windowTitle().toStdString());
        if (auto* map = qobject_cast<GlobalMapDialog*>(modal)) {
            map->grab().save(QString(OV_ARTIFACT_DIR) + "/livelink-map-dialog.png");
            EXPECT_FALSE(map->CollapseBox()->isEnabled());
            EXPECT_FALSE(map->MultiBox()->isEnabled());
            EXPECT_EQ(map->TargetList()->count(), 1) << "no layer targets for a link without AllowAnyUV";
            map->TargetList()->setCurrentIndex(0);
            map->WidthField()->setText("32");
            map->HeightField()->setText("32");
            // The format is found by its file pattern, as its ID depends on the plugins present.
            // If several patterns contain "bmp" the last one wins; without a match the ID stays 0.
            uint32_t bmp = 0;
            for (uint32_t i = 0; i < PluginHost::Get().NumImageFormats(); ++i) {
                String pattern;
                PluginHost::Get().GetImageFormat(i)->GetFilePattern(pattern);
                if (QString::fromUtf8(pattern.CStr()).contains("bmp", Qt::CaseInsensitive))
                    bmp = PluginHost::Get().GetImageFormat(i)->GetFormatID();
            }
            map->SetOutputFile(mapFile, bmp);
            map->accept();
            return;
        }
        modal->grab().save(QString(OV_ARTIFACT_DIR) + "/livelink-output-dialog.png");
        auto* gmg = modal->findChild<QRadioButton*>("second");
        ASSERT_NE(gmg, nullptr);
        EXPECT_TRUE(modal->findChild<QRadioButton*>("first")->isChecked()) << "layers preselected";
        QTest::mouseClick(gmg, Qt::LeftButton);
        EXPECT_TRUE(gmg->isChecked());
        auto* box = modal->findChild<QDialogButtonBox*>();
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Zap opens the map dialog once this one has closed, so the same function is queued again
        // to meet it. The map branch returns without queueing, which ends the chain.
        QTimer::singleShot(50, answer);
    };
    QTimer::singleShot(50, answer);
    frame->UpdateCommandUI();
    frame->Action(cmd::kZap)->trigger();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "TolvikLink Output");
    EXPECT_EQ(seen[1], "Generate Global Map");
    ASSERT_EQ(control->maps.size(), 1u);
    EXPECT_EQ(control->maps[0], mapFile.toStdString());
    EXPECT_TRUE(QFileInfo::exists(mapFile));
    // Choosing the map replaces the layers rather than adding to them, although the link supports
    // both.
    EXPECT_TRUE(control->layers.empty());
    EXPECT_EQ(Reply(3000), "positive");
}

TEST_F(LinkGuiTest, NewProjectKeepsTheLinkedModelAndCloseProjectEndsTheLink) {
    StartLinked(true, false);
    TheProject().modified = 0;
    // "TolvikLink" before New: Preserve is preselected; OK keeps the model.
    std::string asked;
    std::function<void()> answer = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            QTimer::singleShot(50, answer);
            return;
        }
        asked = modal->windowTitle().toStdString();
        modal->grab().save(QString(OV_ARTIFACT_DIR) + "/livelink-new-project-dialog.png");
        EXPECT_TRUE(modal->findChild<QRadioButton*>("second")->isChecked()) << "preserve preselected";
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    };
    QTimer::singleShot(50, answer);
    frame->Action(cmd::kNewProject)->trigger();
    EXPECT_EQ(asked, "TolvikLink");
    EXPECT_TRUE(TheProject().HasModel());
    EXPECT_TRUE(LiveLinkHost::Get().isLinkPending());
    // Silence is the expected result: the texturize request is still unanswered, so the link has
    // survived the new project.
    EXPECT_EQ(Reply(300), "none");

    // "TolvikLink Status" lists the registered links' hosts.
    std::vector<std::string> hosts;
    std::function<void()> status = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            QTimer::singleShot(50, status);
            return;
        }
        modal->grab().save(QString(OV_ARTIFACT_DIR) + "/livelink-status-dialog.png");
        auto* list = modal->findChild<QTreeWidget*>();
        // If the dialog has no tree, hosts stays empty and the comparison after the trigger fails
        // instead of the loop crashing.
        for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i)
            hosts.push_back(list->topLevelItem(i)->text(0).toStdString());
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->buttons().front(), Qt::LeftButton);
    };
    QTimer::singleShot(50, status);
    frame->Action(cmd::kLinkInfo)->trigger();
    // The program's own Plugins folder comes first: the Blender link.
    EXPECT_EQ(hosts, (std::vector<std::string>{"Blender", "Test Host"}));

    // Close Project: the terminate question (Cancel keeps all), then OK ends it.
    ui->AnswerMessage(kDlgResultCancel);
    frame->Action(cmd::kCloseProject)->trigger();
    EXPECT_TRUE(app->Document().IsOpen());
    EXPECT_TRUE(LiveLinkHost::Get().isLinkPending());
    ui->AnswerMessage(kDlgResultOK);
    frame->Action(cmd::kCloseProject)->trigger();
    EXPECT_FALSE(app->Document().IsOpen());
    EXPECT_FALSE(LiveLinkHost::Get().isLinkPending());
    // Ending the link without a Zap refuses the open texturize request first and then terminates
    // the conversation.
    EXPECT_EQ(Reply(3000), "refused");
    EXPECT_EQ(Reply(3000), "terminate");
    ASSERT_EQ(ui->Prompts().size(), 2u);
    EXPECT_EQ(ui->Prompts()[0].text,
              "This action will terminate the TolvikLink with Test Host. Do you wish to continue anyway?");
}

TEST_F(ShellTest, AHandedOverPathOpensAsFromTheCommandLine) {
    const std::string project = std::string(OV_SAMPLE_DIR) + "/vase.ovp";
    ASSERT_TRUE(Start({}, {QString::fromStdString(project)}));
    ASSERT_TRUE(app->Document().IsOpen());
    auto handOff = [&](const std::string& path) {
        // HandOff is called inside this same process, so it needs a worker thread while this one
        // pumps the events that serve it.
        auto second = std::async(std::launch::async, [path] { return ProgramChannels::HandOff(path); });
        EXPECT_TRUE(
            PumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const bool handed = second.get();
        // The hand-off returns once the path is taken; the extra pumping lets the program act on
        // it before the caller looks at prompts and document. True therefore does not mean that
        // the project opened, as both uses below show.
        Pump(300);
        return handed;
    };

    // A modified project is offered for saving first; Cancel keeps it.
    TheProject().modified = 1;
    ui->AnswerMessage(kDlgResultCancel);
    // This file is not created: Cancel stops the opening before the path matters, hence a single
    // prompt and no open error.
    EXPECT_TRUE(handOff(temp.File("other.ovp")));
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_EQ(ui->Prompts()[0].flags & 0x0F, kDlgYesNoCancel) << ui->Prompts()[0].text;
    EXPECT_EQ(QFileInfo(QString::fromUtf8(TheProject().projectPath.CStr())).fileName(), "vase.ovp");

    // A pipe is refused with the open message; the program stays up.
    ui->ClearPrompts();
    TheProject().modified = 0;
    const std::string pipe = temp.File("pipe.ovp");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ui->AnswerMessage(kDlgResultOK);
    // A plain blocking open of a pipe for reading waits for a writer, and there is none here, so a
    // program that simply opened it would hang.
    EXPECT_TRUE(handOff(pipe));
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_NE(ui->Prompts()[0].text.find("pipe.ovp"), std::string::npos) << ui->Prompts()[0].text;
    // The unmodified vase project was closed before the open failed, so no document is left.
    EXPECT_FALSE(app->Document().IsOpen());
    EXPECT_TRUE(app->MainFrame()->isVisible());
}

TEST_F(LinkGuiTest, OpeningAProjectWhilePendingCanTerminateTheLink) {
    StartLinked(true, false);
    TheProject().modified = 0;
    std::function<void()> answer = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            QTimer::singleShot(50, answer);
            return;
        }
        EXPECT_EQ(modal->windowTitle(), "TolvikLink");
        // The dialog must be on screen before it is grabbed and clicked at a fixed point.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
        modal->grab().save(QString(OV_ARTIFACT_DIR) + "/livelink-open-project-dialog.png");
        auto* terminate = modal->findChild<QRadioButton*>("first");
        // On its indicator: a radio button takes clicks on its indicator and text only.
        QTest::mouseClick(terminate, Qt::LeftButton, {}, QPoint(8, terminate->height() / 2));
        EXPECT_TRUE(terminate->isChecked());
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    };
    QTimer::singleShot(50, answer);
    const std::string project = std::string(OV_SAMPLE_DIR) + "/vase.ovp";
    // The call returns only after the timer has answered the link question, so the end of the link
    // can be checked at once.
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(project)));
    EXPECT_FALSE(LiveLinkHost::Get().isLinkPending());
    EXPECT_EQ(Reply(3000), "refused");
    EXPECT_EQ(Reply(3000), "terminate");
    EXPECT_EQ(QFileInfo(QString::fromUtf8(TheProject().projectPath.CStr())).fileName(), "vase.ovp");
    // The linked grid had no layers, so a count of four can only come from the sample.
    EXPECT_EQ(TheProject().NumLayers(), 4u) << "the sample's own model and layers";
}
