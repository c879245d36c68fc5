/*
 * Loads live-link libraries and runs the conversation in which an outside application drives one
 * of their links. Loading fills a registry of links; OnMessage then admits a single client,
 * ExecuteCommand selects a link by name and hands it requests, and EndLink drops link and client
 * together. At most one link, one client and one unanswered request exist at a time. Models sent
 * by a link come back through a static hook and go to the shell. Exceptions from link code are
 * caught here and count as a refusal or are ignored.
 */
#include "plugin/host/LiveLinkHost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <string_view>
#include <vector>

#include "kernel/GeomObject.h"
#include "kernel/MessageFormat.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugin/LiveLinkIds.h"
#include "plugin/host/HostText.h"
#include "plugin/host/SystemHandoff.h"

namespace {

// Several of these texts are not for display: the entry point names, command words, service and
// topic are matched exactly, so changing such an entry stops libraries from loading or clients
// from being understood.
constexpr uint16_t kStrZapMenu = 2052;
constexpr uint16_t kStrGetLiveLinkDesc = 12800;
constexpr uint16_t kStrGetLiveLinkVersion = 12801;
constexpr uint16_t kStrConfirmEndLink = 12802;
constexpr uint16_t kStrLinkCaption = 12803;
constexpr uint16_t kStrService = 15360;
constexpr uint16_t kStrTexturize = 15361;
constexpr uint16_t kStrTopic = 15362;
constexpr uint16_t kStrSetLink = 15363;

// Names a link gives, or false when it gives none or throws.
bool LinkName(LiveLink* link, bool host, String& name) {
    try {
        return host ? link->GetHostName(name) : link->GetLinkName(name);
    } catch (...) {
        return false;
    }
}

}  // namespace

LiveLinkHost::LiveLinkHost() {
    SetLiveLinkLoadModelHook(&LiveLinkHost::LoadModelHook);
}

LiveLinkHost::~LiveLinkHost() {
    // The hook goes first because it reaches this object through Get(). A model sent while the
    // links are being shut down is then released by LiveLink::LoadModel.
    SetLiveLinkLoadModelHook(nullptr);
    UnloadLiveLinks();
}

LiveLinkHost& LiveLinkHost::Get() {
    static LiveLinkHost host;
    return host;
}

// --- libraries -----------------------------------------------------------------

void LiveLinkHost::LoadLiveLinks(const String& folder) {
    // The added slash matters twice: back() needs a non-empty string, and dlopen searches the
    // system's library folders for a name without a slash.
    std::string dir = folder.IsEmpty() ? std::string("./") : std::string(folder.CStr());
    if (dir.back() != '/') dir.push_back('/');
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string_view name = entry->d_name;
            if (name.size() > 3 && name.substr(name.size() - 3) == ".so") names.emplace_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order. Sorting makes it predictable which library wins when two offer
    // the same link identifier.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + name;
        struct stat info;
        // stat follows symbolic links, so a link to a regular file is loaded, while a folder named
        // "x.so" is skipped.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        LoadLibrary(path.c_str());
    }
}

// Adds a link only after every check has passed, so a refusal or a throw leaves the registry as it
// was.
bool LiveLinkHost::TryRegister(LiveLink* link) {
    if (link == nullptr) return false;
    try {
        const uint32_t id = link->GetLinkID();
        if (!IsAcceptedLinkId(id)) return false;
        for (const Registered& r : registry) {
            if (r.link->GetLinkID() == id) return false;
        }
        // A link without names could neither be chosen nor shown.
        String name;
        String hostName;
        if (!link->GetLinkName(name) || name.IsEmpty() || !link->GetHostName(hostName)) return false;
        if (!link->SupportGMG() && !link->SupportLayers()) return false;
    } catch (...) {
        return false;
    }
    // The version can be written as a constant because LoadLibrary asks for links only after the
    // library has reported kLibVersion.
    registry.Append(Registered{kLibVersion, link});
    return true;
}

void LiveLinkHost::LoadLibrary(const char* file) {
    // RTLD_NOW makes a library with unresolved functions fail here rather than in the middle of a
    // later call. RTLD_LOCAL keeps the identically named entry points of different libraries
    // apart.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    const auto getVersion =
        reinterpret_cast<GetLiveLinkVersionFn>(dlsym(handle, LoadHostText(kStrGetLiveLinkVersion).c_str()));
    const auto getDesc =
        reinterpret_cast<GetLiveLinkDescFn>(dlsym(handle, LoadHostText(kStrGetLiveLinkDesc).c_str()));
    bool added = false;
    try {
        LiveLinkDesc* desc = nullptr;
        if (getVersion != nullptr && getDesc != nullptr && getVersion() == kLibVersion) desc = getDesc();
        if (desc != nullptr) {
            const uint32_t count = desc->GetNumLiveLink();
            // TryRegister stands before the "or" so that it runs for each link; the other way
            // round, the first success would skip the rest.
            for (uint32_t i = 0; i < count; ++i) added = TryRegister(desc->GetLiveLink(i)) || added;
        }
    } catch (...) {
        // What registered before the throw stays; the rest of the library is not asked.
    }
    // The registry points into the library, so it must stay open once a single link was taken.
    // With none taken, nothing refers to it and it can be closed.
    if (added) {
        modules.Append(handle);
    } else {
        dlclose(handle);
    }
}

void LiveLinkHost::UnloadLiveLinks() {
    // Order matters: Disconnect runs code inside a library, and the registry points into it, so
    // both are dealt with before any dlclose. A request still pending gets a negative answer, as
    // kAnswerPositive is not passed.
    if (currentLink != nullptr || hasClient) EndLink(kAnswerPending);
    registry.Free();
    for (uint32_t i = modules.Count(); i-- > 0;) dlclose(modules[i]);
    modules.Free();
}

// --- the link --------------------------------------------------------------------

bool LiveLinkHost::SetLink(const String& name) {
    // A second selection is refused until EndLink has cleared the first.
    if (currentLink != nullptr) return false;
    for (const Registered& r : registry) {
        String linkName;
        if (!LinkName(r.link, false, linkName) || std::string_view(linkName.CStr()) != name.CStr()) continue;
        bool connected = false;
        try {
            connected = r.link->Connect();
        } catch (...) {
            connected = false;
        }
        // The first link with the name decides; if it cannot connect, later ones of the same name
        // are not tried.
        if (!connected) return false;
        currentLink = r.link;
        currentVersion = r.version;
        return true;
    }
    return false;
}

// Ends link and conversation together, and may be called when either is already gone. Without
// kAnswerPending an unanswered request is dropped silently; with it, kAnswerPositive chooses
// between a positive and a negative ack.
void LiveLinkHost::EndLink(uint32_t flags) {
    if (currentLink != nullptr) {
        try {
            currentLink->Disconnect();
        } catch (...) {
        }
    }
    currentLink = nullptr;
    currentVersion = 0;
    // These copies are taken because the fields are reset below, before anything is sent.
    const bool talk = hasClient && server != nullptr;
    const uint32_t connection = client;
    const bool answer = hasPending && (flags & kAnswerPending) != 0;
    const uint32_t answerId = pendingId;
    // Forget the conversation first: a send that fails reports the peer gone,
    // which must not end the link a second time.
    hasClient = false;
    hasPending = false;
    pendingId = 0;
    if (!talk) return;
    if (answer) {
        server->Send(connection, channel::Message::Ack(answerId, (flags & kAnswerPositive) != 0
                                                                     ? channel::AckStatus::kPositive
                                                                     : channel::AckStatus::kNegative));
    }
    // Checked again because sending the ack may have found the peer gone.
    if (server->IsOpen(connection)) {
        server->Send(connection, channel::Message::Terminate());
        server->Close(connection);
    }
}

String LiveLinkHost::HostName() const {
    String name;
    // The local name is discarded on failure, since the link may have written part of it before
    // failing.
    if (currentLink == nullptr || !LinkName(currentLink, true, name)) return String();
    return name;
}

bool LiveLinkHost::ConfirmEndLink() {
    const std::string text = FormatMessageText(LoadHostText(kStrConfirmEndLink), {HostName().CStr()});
    return ShowDialogBox(String(text.c_str()), String(LoadHostText(kStrLinkCaption).c_str()),
                         kDlgOKCancel | kDlgIconQuestion) == kDlgResultOK;
}

String LiveLinkHost::MenuText() const {
    return String(FormatMessageText(LoadHostText(kStrZapMenu), {HostName().CStr()}).c_str());
}

void LiveLinkHost::LoadModelHook(GeomObject* model, UVMesh* uvs) {
    LiveLinkHost& host = Get();
    // Ownership has already passed to the program, so with no shell to take the objects they are
    // deleted here.
    if (host.shell == nullptr) {
        delete model;
        delete uvs;
        return;
    }
    host.shell->InstallModel(model, uvs);
    // From now on EndIfNotInControl leaves the program running, so the end of the conversation
    // does not take the installed model away.
    host.userInControl = true;
}

// --- commands ----------------------------------------------------------------------

int LiveLinkHost::ExecuteCommand(const std::string& command, uint32_t requestId) {
    // Tested before any parsing, so even a malformed command is answered busy while a request is
    // pending.
    if (hasPending) return kBusy;
    if (command.size() < 3 || command.front() != '[' || command.back() != ']') return kRefused;
    if (!channel::IsValidUtf8(command) || command.find('\0') != std::string::npos) return kRefused;
    // The search always succeeds, because the closing bracket is itself in the set. For
    // [name("abc")] it stops at 5, giving "name" and the rest ("abc").
    const size_t nameEnd = command.find_first_of(" ,\"()[]", 1);
    const std::string name = command.substr(1, nameEnd - 1);
    // Everything between the name and the final "]".
    const std::string rest = command.substr(nameEnd, command.size() - 1 - nameEnd);

    if (name == LoadHostText(kStrSetLink)) {
        // The rest must be (" then at least nothing more than the name, then "). Four characters
        // are the least that hold both pairs, and cutting two from each end of ("abc") leaves abc.
        if (rest.size() < 4 || rest.front() != '(' || rest[1] != '"' || rest.back() != ')' ||
            rest[rest.size() - 2] != '"') {
            return kRefused;
        }
        const std::string linkName = rest.substr(2, rest.size() - 4);
        if (linkName.find('"') != std::string::npos) return kRefused;
        // An unknown name and a failed connection are not told apart; both give kFatal.
        return SetLink(String(linkName.c_str())) ? kDone : kFatal;
    }
    if (name == LoadHostText(kStrTexturize)) {
        if (currentLink == nullptr) return kRefused;
        bool accepted = false;
        try {
            accepted = currentLink->Texturize(String(rest.c_str()));
        } catch (...) {
            accepted = false;
        }
        if (!accepted) return kRefused;
        // The id is kept because the answer comes later, when EndLink is called with
        // kAnswerPending. Until it is cleared, further commands are busy.
        hasPending = true;
        pendingId = requestId;
        return kPending;
    }
    return kRefused;
}

void LiveLinkHost::Reply(int code, uint32_t requestId) {
    // The code is a set of bits: 1 means answer now, 2 positive, 4 busy. So 1 sends a negative
    // ack, 3 a positive one and 5 busy, while a code without bit 1 sends nothing.
    if ((code & 1) == 0 || !hasClient || server == nullptr) return;
    channel::AckStatus status = channel::AckStatus::kNegative;
    if ((code & 2) != 0) {
        status = channel::AckStatus::kPositive;
    } else if ((code & 4) != 0) {
        status = channel::AckStatus::kBusy;
    }
    server->Send(client, channel::Message::Ack(requestId, status));
}

void LiveLinkHost::OnMessage(channel::ChannelServer& srv, uint32_t connection,
                             const channel::Message& message) {
    using channel::MsgType;
    // The server is compared as well, so an equal connection number on another server is not
    // mistaken for the client.
    const bool fromClient = hasClient && connection == client && server == &srv;
    switch (message.type) {
        case MsgType::kInitiate: {
            // Claimed and ignored during a conversation; another peer's
            // connection is closed unanswered.
            if (hasClient) {
                if (!fromClient) srv.Close(connection);
                return;
            }
            std::string service;
            std::string topic;
            message.InitiateNames(service, topic);
            if (service != LoadHostText(kStrService) || topic != LoadHostText(kStrTopic) ||
                (shell != nullptr && shell->IsProjectOpen())) {
                srv.Close(connection);
                return;
            }
            // The client is recorded before the ack goes out. Should that send fail, OnDisconnect
            // can recognise the connection and clear it.
            server = &srv;
            client = connection;
            hasClient = true;
            hasPending = false;
            srv.Send(connection, channel::Message::Ack(message.id, channel::AckStatus::kPositive));
            return;
        }
        case MsgType::kExecute: {
            if (!fromClient) {
                srv.Close(connection);
                return;
            }
            const int code = ExecuteCommand(message.payload, message.id);
            // The ack must precede EndLink, which sends terminate and closes the connection. Bit 8
            // of the code marks a result that ends the conversation.
            Reply(code, message.id);
            if ((code & 8) != 0) {
                EndLink(0);
                EndIfNotInControl();
            }
            return;
        }
        case MsgType::kTerminate:
            if (!fromClient) {
                srv.Close(connection);
                return;
            }
            // Flags of 0 leave a pending request unanswered, as the client itself has ended the
            // conversation.
            EndLink(0);
            EndIfNotInControl();
            return;
        case MsgType::kAck:
            // The program asks the client nothing; an ack is out of turn.
            if (!fromClient) srv.Close(connection);
            return;
    }
}

void LiveLinkHost::OnDisconnect(channel::ChannelServer& srv, uint32_t connection) {
    if (hasClient && connection == client && server == &srv) {
        // The client went away: as its terminate, with nobody left to answer.
        hasClient = false;
        // With the client already forgotten, EndLink sends nothing and only disconnects the link
        // and resets the remaining state.
        hasPending = false;
        EndLink(0);
        EndIfNotInControl();
    }
}

void LiveLinkHost::EndIfNotInControl() {
    // A program the host application started and the user never took over
    // has nothing left to do once the conversation is over.
    if (!userInControl && shell != nullptr) shell->EndProgram();
}
