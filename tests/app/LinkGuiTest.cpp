// The windowed program on the local channel: a second OVStudio process
// hands its project to the running one, and a host application's client
// drives a live link through to Zap, with the real frame and menus.

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <future>
#include <string>

#include "ShellTestSupport.h"
#include "app/MainFrame.h"
#include "app/OrvanaDoc.h"
#include "livelink/TestLinkControl.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/LocalChannel.h"
#include "project/Project.h"
#include "shell/ShellCommands.h"

namespace {

using namespace channel;

// Runs a program to its end; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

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

TEST_F(ShellTest, ASecondStartHandsItsProjectToTheRunningProgramAndEnds) {
    ASSERT_TRUE(Start());
    const std::string project = std::string(OV_SAMPLE_DIR) + "/vase.ovp";
    auto second = std::async(std::launch::async, [&] {
        return RunProgram({std::string(OV_BIN_DIR) + "/OVStudio", project});
    });
    ASSERT_TRUE(
        PumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(second.get(), 0) << "the second start ends once the running program took the path";
    ASSERT_TRUE(PumpUntil([&] { return app->Document().IsOpen(); }));
    EXPECT_EQ(QFileInfo(QString::fromUtf8(TheProject().projectPath.CStr())).fileName(), "vase.ovp");
    EXPECT_FALSE(app->MainFrame()->ModelWindows().empty());
    EXPECT_TRUE(app->MainFrame()->isVisible());
}

TEST_F(ShellTest, AHostStartedProgramTakesALinkedModelAndZapsItsLayers) {
    StartupConfig config;
    config.liveLink = true;
    ASSERT_TRUE(Start(config));
    CMainFrame* frame = app->MainFrame();
    EXPECT_FALSE(frame->isVisible()) << "hidden until a link sends a model";
    EXPECT_FALSE(LiveLinkHost::Get().UserInControl());

    // The test link, as the program folder would hold it.
    const std::string links = temp.File("links");
    mkdir(links.c_str(), 0700);
    const std::string lib = links + "/tl_link.so";
    ASSERT_EQ(symlink((std::string(OV_TEST_LINK_DIR) + "/tl_link.so").c_str(), lib.c_str()), 0);
    LiveLinkHost::Get().LoadLiveLinks(String(links.c_str()));
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    TestLinkControl* control = reinterpret_cast<TestLinkControlFn>(dlsym(handle, kTestLinkControlEntry))();
    control->Reset();
    control->supportGMG = false;  // layers only: Zap asks nothing

    std::string socket;
    std::string why;
    ASSERT_EQ(ResolveSocketPath(kTopicLiveLink, socket, why), ChannelError::kNone) << why;
    ChannelClient client;
    ASSERT_EQ(client.Connect(socket, why), ChannelError::kNone) << why;
    auto reply = [&](int millis) {
        Message m;
        std::string got = "none";
        PumpUntil(
            [&] {
                const ChannelClient::Received r = client.Receive(m, 0);
                if (r == ChannelClient::Received::kTimeout) return false;
                got = r != ChannelClient::Received::kMessage ? "closed"
                      : m.type == MsgType::kTerminate        ? "terminate"
                      : m.Status() == AckStatus::kPositive   ? "positive"
                                                             : "refused";
                return true;
            },
            millis);
        return got;
    };
    client.Send(Message::Initiate(1, kService, kTopicLiveLink));
    EXPECT_EQ(reply(3000), "positive");
    client.Send(Message::Execute(2, "[setlink(\"Test\")]"));
    EXPECT_EQ(reply(3000), "positive");
    client.Send(Message::Execute(3, "[texturize(\"grid:4\")]"));
    ASSERT_TRUE(PumpUntil([&] { return LiveLinkHost::Get().isLinkPending(); }));
    Pump(200);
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
    gizmo.SetType(Planar);
    Mapping().FitGizmo(gizmo, false);
    TheProject().RebuildLayerMapping(layer);
    TheProject().modified = 0;
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(cmd::kZap)->isEnabled());
    frame->grab().save(QString(OV_ARTIFACT_DIR) + "/livelink-before-zap.png");

    ASSERT_TRUE(LiveLinkHost::Get().isLinkPending());
    frame->Action(cmd::kZap)->trigger();
    ASSERT_EQ(control->layers.size(), 1u);
    EXPECT_EQ(control->layers[0].texFile, image);
    EXPECT_EQ(control->layers[0].uvFaces, 32u);
    EXPECT_EQ(std::count(control->layers[0].faces.begin(), control->layers[0].faces.end(), true), 32);
    EXPECT_EQ(reply(3000), "positive") << "the texturize request is answered";
    EXPECT_EQ(reply(3000), "terminate");
    EXPECT_FALSE(frame->isVisible()) << "the program hides and ends";
    EXPECT_FALSE(app->Document().IsOpen() && TheProject().HasModel()) << "closed without questions";
    dlclose(handle);
}
