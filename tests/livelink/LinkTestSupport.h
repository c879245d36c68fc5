#pragma once

// The live-link tests' common ground: the program's texts and mapping
// engine, a private socket served by the real host, a client playing the
// host application's plug-in, the test link with its control, a shell that
// records what the host asks of the program, and scripted link dialogs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "common/ScriptedUI.h"
#include "common/TempDir.h"
#include "kernel/GeomObject.h"
#include "kernel/UVMesh.h"
#include "livelink/TestLinkControl.h"
#include "mapping/LayerMapping.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/LocalChannel.h"
#include "plugin/host/PluginHost.h"
#include "project/LinkZap.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"

namespace linktest {

using namespace channel;

// What the program does for the host, recorded.
struct RecordingShell : LiveLinkHost::Shell {
    bool projectOpen = false;
    int modelsInstalled = 0;
    bool ended = false;
    bool IsProjectOpen() override { return projectOpen; }
    void InstallModel(GeomObject* model, UVMesh* uvs) override {
        Project& p = TheProject();
        p.keepModel = 0;
        p.NewDocument();
        p.ReplaceModel(String(), 0, model, uvs);
        projectOpen = true;
        ++modelsInstalled;
    }
    void EndProgram() override { ended = true; }
};

// Link dialogs answered from a script; every question asked is recorded.
struct ScriptedLinkUI : LinkUI {
    std::deque<Output> outputs;
    std::deque<Replace> replaces;
    bool mapOK = true;
    int32_t mapTarget = kLinkModelTarget;
    std::vector<String> mapFiles{String("/tmp/map.png")};
    std::vector<std::string> asked;
    LinkMapOptions lastOptions;
    bool hidden = false;
    bool ended = false;

    ScriptedLinkUI() { SetLinkUI(this); }
    ~ScriptedLinkUI() override { SetLinkUI(nullptr); }
    Output AskOutput(const String& host) override {
        asked.push_back(std::string("output:") + host.CStr());
        if (outputs.empty()) {
            ADD_FAILURE() << "unexpected output question";
            return Output::kCancel;
        }
        const Output o = outputs.front();
        outputs.pop_front();
        return o;
    }
    Replace AskReplace(const String& host) override {
        asked.push_back(std::string("replace:") + host.CStr());
        if (replaces.empty()) {
            ADD_FAILURE() << "unexpected replace question";
            return Replace::kCancel;
        }
        const Replace r = replaces.front();
        replaces.pop_front();
        return r;
    }
    bool RunMapDialog(const LinkMapOptions& options, int32_t& target, std::vector<String>& files) override {
        asked.push_back("map");
        lastOptions = options;
        target = mapTarget;
        files = mapFiles;
        return mapOK;
    }
    void HideApplication() override { hidden = true; }
    void EndProgram() override { ended = true; }
};

// The reply a client saw to one step.
enum class Reply { kNone, kNegative, kPositive, kBusy, kClosed };

inline const char* ReplyName(Reply r) {
    switch (r) {
        case Reply::kNone:
            return "none";
        case Reply::kNegative:
            return "negative";
        case Reply::kPositive:
            return "positive";
        case Reply::kBusy:
            return "busy";
        case Reply::kClosed:
            return "closed";
    }
    return "?";
}

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool once = [] {
            RegisterProgramStrings();
            InstallMappingEngine();
            PluginHost::Get().LoadPlugins(String(OV_PLUGIN_DIR));
            return true;
        }();
        (void)once;
        TheUndoManager().Install();
        Project& p = TheProject();
        p.keepModel = 0;
        p.Clear();
        chmod(socketDir.path.c_str(), 0700);
        shell = RecordingShell();
        host().SetShell(&shell);
        host().SetUserInControl(true);
    }
    void TearDown() override {
        host().UnloadLiveLinks();
        host().SetShell(nullptr);
        host().SetUserInControl(true);
        server.reset();
        if (controlHandle != nullptr) dlclose(controlHandle);
        controlHandle = nullptr;
        control = nullptr;
        TheProject().keepModel = 0;
        TheProject().Clear();
    }

    static LiveLinkHost& host() { return LiveLinkHost::Get(); }

    // Loads the named test link libraries from a fresh folder (as the
    // program folder would hold them) and returns the control of the first.
    TestLinkControl* LoadLinks(std::initializer_list<const char*> names) {
        const std::string folder = linkDir.File("links" + std::to_string(folders++));
        mkdir(folder.c_str(), 0700);
        std::string first;
        for (const char* name : names) {
            const std::string target = std::string(OV_TEST_LINK_DIR) + "/" + name + ".so";
            const std::string link = folder + "/" + name + ".so";
            EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
            if (first.empty()) first = link;
        }
        host().LoadLiveLinks(String(folder.c_str()));
        if (controlHandle == nullptr && !first.empty()) {
            controlHandle = dlopen(first.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (controlHandle != nullptr) {
                auto fn = reinterpret_cast<TestLinkControlFn>(dlsym(controlHandle, kTestLinkControlEntry));
                if (fn != nullptr) {
                    control = fn();
                    control->Reset();
                }
            }
        }
        return control;
    }

    // The host serves the "LiveLink" socket; the client connects to it.
    void Serve() {
        server = std::make_unique<ChannelServer>(host());
        std::string why;
        ASSERT_EQ(server->Listen(socketDir.File("link.sock"), why), ChannelError::kNone) << why;
        server->SetWatch([this](int fd, bool on) {
            if (on) {
                fds.push_back(fd);
            } else {
                std::erase(fds, fd);
            }
        });
    }
    void Connect(ChannelClient& c) {
        std::string why;
        ASSERT_EQ(c.Connect(socketDir.File("link.sock"), why), ChannelError::kNone) << why;
    }

    // Serves whatever is waiting, for a short while.
    void Pump(int millis = 30) {
        const int64_t end = ChannelServer::NowMillis() + millis;
        while (ChannelServer::NowMillis() < end) {
            std::vector<pollfd> polls;
            for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
            if (poll(polls.data(), polls.size(), 5) <= 0) continue;
            for (const pollfd& p : polls) {
                if (p.revents != 0) server->OnReadable(p.fd);
            }
        }
    }

    // What the client gets next: an ack (by status), a terminate followed
    // by the end (kClosed), the end alone, or nothing.
    Reply Next(ChannelClient& c, uint32_t expectedId = 0, int millis = 100) {
        Message m;
        switch (c.Receive(m, millis)) {
            case ChannelClient::Received::kTimeout:
                return Reply::kNone;
            case ChannelClient::Received::kClosed:
            case ChannelClient::Received::kBadFrame:
                return Reply::kClosed;
            case ChannelClient::Received::kMessage:
                break;
        }
        if (m.type == MsgType::kTerminate) {
            Message after;
            EXPECT_EQ(c.Receive(after, millis), ChannelClient::Received::kClosed)
                << "terminate ends the connection";
            return Reply::kClosed;
        }
        EXPECT_EQ(m.type, MsgType::kAck);
        if (expectedId != 0) {
            EXPECT_EQ(m.id, expectedId) << "the ack carries the request's id";
        }
        switch (m.Status()) {
            case AckStatus::kNegative:
                return Reply::kNegative;
            case AckStatus::kPositive:
                return Reply::kPositive;
            case AckStatus::kBusy:
                return Reply::kBusy;
        }
        return Reply::kNone;
    }

    // Sends and serves, then reads the reply.
    Reply Step(ChannelClient& c, const Message& m) {
        c.Send(m);
        Pump();
        return Next(c, m.id);
    }

    // A conversation from initiate on, with the link "Test" set.
    void Converse(ChannelClient& c, bool withLink = true) {
        Connect(c);
        ASSERT_EQ(Step(c, Message::Initiate(1, kService, kTopicLiveLink)), Reply::kPositive);
        if (withLink) {
            ASSERT_EQ(Step(c, Message::Execute(2, "[setlink(\"Test\")]")), Reply::kPositive);
        }
    }
    // ... and a pending texturize request that installed the model.
    void MakePending(ChannelClient& c, const char* what = "(\"cube\")") {
        Converse(c);
        ASSERT_EQ(Step(c, Message::Execute(3, std::string("[texturize") + what + "]")), Reply::kNone);
        ASSERT_TRUE(host().isLinkPending());
    }

    ScriptedUI ui;
    RecordingShell shell;
    testutil::TempDir socketDir;
    testutil::TempDir linkDir;
    int folders = 0;
    std::vector<int> fds;  // outlives the server, which reports its descriptors closed
    std::unique_ptr<ChannelServer> server;
    void* controlHandle = nullptr;
    TestLinkControl* control = nullptr;
};

}  // namespace linktest
