// ovlinkhost: the program's live-link side without windows, for tests and
// for host applications' round trips. It runs the real live-link host on the
// channel's "LiveLink" socket, the real project and plug-ins, and answers the
// user's part from a script.
//
//   ovlinkhost [--links FOLDER]... [--socket PATH] [--livelink]
//              [--answer ok|cancel|yes|no]... [--script FILE]
//
// --links      folders scanned for link libraries (after the program's own
//              folder and its Plugins folder)
// --livelink   started by a host application: the user is not in control
//              until a link sends a model, and the end of the conversation
//              ends the program
// --answer     answers to message boxes, in order (then the safe answer)
// --script     the user's actions, one per line, run in order:
//                wait-model              serve until a link has sent a model
//                layer IMAGE [planar]    open an image into a new layer
//                                        (planar: a planar gizmo fitted to
//                                        the model)
//                alpha IMAGE             the last layer's alpha from that image
//                                        (the "File:" source)
//                opacity PERCENT         the last layer's opacity
//                output layers|map       the answer to the output question
//                map FILE [WIDTH HEIGHT [multi]]
//                                        the map dialog's file and size; multi:
//                                        one map per sub-object
//                zap                     the Zap command (fails the run when
//                                        Zap is disabled or the transfer fails)
//                close                   the Close Project command
//                quit                    the end of the program (EndLink(1))
//
// Without a script the program serves until the conversation ends it
// (--livelink) or it is interrupted. Exit status: 0 when every script line
// succeeded, 1 otherwise, 2 for bad arguments.

#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/LocalChannel.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/LayerPanelOps.h"
#include "project/LinkZap.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "render/GlobalMap.h"
#include "render/RenderViews.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;

// Message boxes answered from --answer, then with the safe answer.
class AnswerUI final : public UIServices {
  public:
    std::deque<uint16_t> answers;
    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override {
        uint16_t result = SafeDialogAnswer(flags);
        if (!answers.empty()) {
            result = answers.front();
            answers.pop_front();
        }
        std::fprintf(stderr, "ovlinkhost: %s: %s -> %u\n", caption.c_str(), text.c_str(), result);
        return result;
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
};

class Shell final : public LiveLinkHost::Shell, public LinkUI {
  public:
    bool ended = false;
    bool modelArrived = false;
    Output output = Output::kLayers;
    String mapFile;
    uint32_t mapWidth = 256;
    uint32_t mapHeight = 256;
    bool mapMulti = false;

    bool IsProjectOpen() override { return TheProject().HasModel(); }
    void InstallModel(GeomObject* model, UVMesh* uvs) override {
        Project& p = TheProject();
        p.keepModel = 0;
        p.NewDocument();
        p.ReplaceModel(String(), 0, model, uvs);
        modelArrived = true;
        std::fprintf(stderr, "ovlinkhost: model received\n");
    }
    void EndProgram() override { ended = true; }

    Output AskOutput(const String&) override { return output; }
    Replace AskReplace(const String&) override { return Replace::kPreserve; }
    bool RunMapDialog(const LinkMapOptions& options, int32_t& target, std::vector<String>& files) override {
        if (mapFile.IsEmpty()) return false;
        GlobalMapRequest request = DefaultGlobalMapRequest();
        request.target = TheProject().modelUVs != nullptr ? kModelUVTarget : 0;
        request.width = mapWidth;
        request.height = mapHeight;
        request.fileName = mapFile;
        request.multi = mapMulti;
        request.formatId = options.defImageType;
        request.forLiveLink = true;
        if (request.formatId == 0) {
            PluginHost& plugins = PluginHost::Get();
            for (uint32_t i = 0; i < plugins.NumImageFormats() && request.formatId == 0; ++i) {
                if (plugins.GetImageFormat(i)->CanWriteImage(kImgColor))
                    request.formatId = plugins.GetImageFormat(i)->GetFormatID();
            }
        }
        std::vector<String> written;
        if (!GenerateGlobalMap(request, &written)) return false;
        target = request.target;
        files = written;
        return true;
    }
    void HideApplication() override {}
};

struct Server {
    // Declared first, destroyed last: the server reports its descriptors
    // closed while it goes.
    std::vector<int> fds;
    channel::ChannelServer server;
    explicit Server(LiveLinkHost& host) : server(host) {
        server.SetWatch([this](int fd, bool on) {
            if (on) {
                fds.push_back(fd);
            } else {
                std::erase(fds, fd);
            }
        });
    }
    void Serve(int millis) {
        std::vector<pollfd> polls;
        for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), millis) > 0) {
            for (const pollfd& p : polls) {
                if (p.revents != 0) server.OnReadable(p.fd);
            }
        }
        server.Sweep(channel::ChannelServer::NowMillis());
    }
};

uint16_t ParseAnswer(const std::string& a) {
    if (a == "ok") return kDlgResultOK;
    if (a == "cancel") return kDlgResultCancel;
    if (a == "yes") return kDlgResultYes;
    if (a == "no") return kDlgResultNo;
    return kDlgResultInvalid;
}

bool RunLine(const std::string& line, Shell& shell, Server& server) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb.empty() || verb[0] == '#') return true;
    if (verb == "wait-model") {
        while (!shell.modelArrived && !shell.ended && !gInterrupted) server.Serve(50);
        return shell.modelArrived;
    }
    if (verb == "layer") {
        std::string path;
        std::string how;
        in >> path >> how;
        const uint32_t layer =
            TheProject().OpenImageIntoLayer(String(path.c_str()), LayerObserver::kNoLayer, false);
        if (layer == LayerObserver::kNoLayer) return false;
        if (how == "planar") {
            Gizmo& gizmo = *TheProject().Layer(layer).gizmo;
            if (gizmo.type != Planar) gizmo.SetType(Planar);
            Mapping().FitGizmo(gizmo, false);
            TheProject().RebuildLayerMapping(layer);
        }
        return true;
    }
    if (verb == "alpha" || verb == "opacity") {
        Project& project = TheProject();
        if (project.NumLayers() == 0) return false;
        const uint32_t layer = project.NumLayers() - 1;
        if (verb == "opacity") {
            int32_t percent = -1;
            in >> percent;
            return layerpanel::SetLayerOpacity(project, layer, percent);
        }
        std::string path;
        in >> path;
        try {
            project.LoadAlphaFile(layer, String(path.c_str()));
        } catch (const FException&) {
            return false;
        }
        return layerpanel::SwitchAlphaSource(project, layer, kAlphaFile) == layerpanel::AlphaSwitch::kChanged;
    }
    if (verb == "output") {
        std::string which;
        in >> which;
        shell.output = which == "map" ? LinkUI::Output::kMap : LinkUI::Output::kLayers;
        return which == "map" || which == "layers";
    }
    if (verb == "map") {
        std::string file;
        std::string multi;
        in >> file >> shell.mapWidth >> shell.mapHeight >> multi;
        shell.mapMulti = multi == "multi";
        shell.mapFile = file.c_str();
        return !file.empty();
    }
    if (verb == "zap") {
        if (!ZapEnabled()) {
            std::fprintf(stderr, "ovlinkhost: Zap is not enabled\n");
            return false;
        }
        return ZapCommand();
    }
    if (verb == "close") {
        if (!CloseProjectQuestions()) return false;
        TheProject().Clear();
        return true;
    }
    if (verb == "quit") {
        LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
        shell.ended = true;
        return true;
    }
    std::fprintf(stderr, "ovlinkhost: unknown script line: %s\n", line.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> linkFolders;
    std::string socketPath;
    std::string scriptPath;
    bool livelink = false;
    AnswerUI ui;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ovlinkhost: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--links") {
            linkFolders.push_back(value());
        } else if (a == "--socket") {
            socketPath = value();
        } else if (a == "--script") {
            scriptPath = value();
        } else if (a == "--answer") {
            const uint16_t answer = ParseAnswer(value());
            if (answer == kDlgResultInvalid) return 2;
            ui.answers.push_back(answer);
        } else if (a == "--livelink") {
            livelink = true;
        } else {
            std::fprintf(stderr, "ovlinkhost: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    signal(SIGINT, [](int) { gInterrupted = 1; });
    signal(SIGTERM, [](int) { gInterrupted = 1; });

    SetUIServices(&ui);
    RegisterProgramStrings();
    InstallMappingEngine();
    RenderViews views;
    SetProjectViews(&views);
    TheUndoManager().Install();
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    LiveLinkHost& host = LiveLinkHost::Get();
    PluginHost::Get().LoadPlugins(String(exe.c_str()));
    host.LoadLiveLinks(String(exe.c_str()));
    PluginHost::Get().LoadPlugins(String((exe + "/Plugins").c_str()));
    host.LoadLiveLinks(String((exe + "/Plugins").c_str()));
    for (const std::string& folder : linkFolders) host.LoadLiveLinks(String(folder.c_str()));

    Shell shell;
    host.SetShell(&shell);
    SetLinkUI(&shell);
    host.SetUserInControl(!livelink);

    int rc = 0;
    {
        Server server(host);
        std::string why;
        if (socketPath.empty() && channel::ResolveSocketPath(channel::kTopicLiveLink, socketPath, why) !=
                                      channel::ChannelError::kNone) {
            std::fprintf(stderr, "ovlinkhost: %s\n", why.c_str());
            rc = 1;
        } else if (server.server.Listen(socketPath, why) != channel::ChannelError::kNone) {
            std::fprintf(stderr, "ovlinkhost: %s\n", why.c_str());
            rc = 1;
        }
        if (rc == 0) {
            std::fprintf(stderr, "ovlinkhost: serving %s with %u link(s)\n", socketPath.c_str(),
                         host.NumLinks());
            if (!scriptPath.empty()) {
                std::ifstream script(scriptPath);
                if (!script) {
                    std::fprintf(stderr, "ovlinkhost: cannot read %s\n", scriptPath.c_str());
                    rc = 2;
                }
                std::string line;
                while (rc == 0 && !shell.ended && std::getline(script, line)) {
                    if (!RunLine(line, shell, server)) {
                        std::fprintf(stderr, "ovlinkhost: failed: %s\n", line.c_str());
                        rc = 1;
                    }
                }
            } else {
                while (!shell.ended && !gInterrupted) server.Serve(50);
            }
        }
        // Exit: a link still pending is answered and ended.
        host.EndLink(LiveLinkHost::kAnswerPending);
    }
    TheProject().keepModel = 0;
    TheProject().Clear();
    host.SetShell(nullptr);
    SetLinkUI(nullptr);
    host.UnloadLiveLinks();
    SetProjectViews(nullptr);
    PluginHost::Get().UnloadPlugins();
    SetUIServices(nullptr);
    return rc;
}
