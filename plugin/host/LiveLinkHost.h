#pragma once

// The program's side of the live links: loads the live-link libraries and
// keeps the registry of their links, holds the one conversation with a host
// application on the channel's "LiveLink" topic (initiate, the "setlink" and
// "texturize" commands, acknowledgements, terminate), the current link and
// the pending texturize request, and installs the model a link sends.
//
// What the program does around it - whether a project is open, the New
// Project command with a model window for a model a link sends, ending the
// program when the host application started it - comes through Shell, so
// that this class needs neither the project nor any window. Everything runs
// on the UI thread.

#include <cstdint>
#include <string>

#include "kernel/String.h"
#include "kernel/TableData.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/LocalChannel.h"

class LiveLinkHost final : public channel::ChannelServer::Handler {
  public:
    class Shell {
      public:
        virtual ~Shell() = default;
        // A project is open (a conversation can only start without one).
        virtual bool IsProjectOpen() = 0;
        // A model sent by a link: the New Project command, the project's
        // ReplaceModel (which takes both objects) and a model window; then
        // the main window maximised and raised.
        virtual void InstallModel(GeomObject* model, UVMesh* uvs) = 0;
        // The host application started the program and the conversation
        // ended without the user taking over: the main window goes, which
        // ends the program.
        virtual void EndProgram() = 0;
    };

    // Command results, as the conversation answers them.
    enum Code : int {
        kPending = 0,  // accepted, answered later (EndLink)
        kRefused = 1,  // negative ack
        kDone = 3,     // positive ack
        kBusy = 5,     // busy ack
        kFatal = 9,    // negative ack, then the conversation ends
    };

    // EndLink flags.
    enum : uint32_t {
        kAnswerPending = 1,  // answer the pending request ...
        kAnswerPositive = 2  // ... positively
    };

    struct Registered {
        uint32_t version;
        LiveLink* link;
    };

    LiveLinkHost();
    ~LiveLinkHost() override;
    LiveLinkHost(const LiveLinkHost&) = delete;
    LiveLinkHost& operator=(const LiveLinkHost&) = delete;

    // The one host of the program.
    static LiveLinkHost& Get();

    void SetShell(Shell* shell) { this->shell = shell; }
    // Whether the user controls the program: false while it runs only
    // because a host application started it ("--livelink"), until a link
    // installs a model.
    void SetUserInControl(bool inControl) { userInControl = inControl; }
    bool UserInControl() const { return userInControl; }

    // Loads every "*.so" of the folder in name order. A library stays loaded
    // when GetLiveLinkVersion returns kLibVersion, GetLiveLinkDesc gives a
    // descriptor and at least one of its links is registered: non-null, an
    // accepted identifier not registered yet, non-null names, and support
    // for layers or global maps. A library whose entry points or links throw
    // registers nothing from the throwing call on.
    void LoadLiveLinks(const String& folder);
    // Ends a conversation, empties the registry and unloads the libraries.
    void UnloadLiveLinks();
    uint32_t NumLinks() const { return registry.Count(); }
    LiveLink* GetLink(uint32_t index) const { return registry[index].link; }
    uint32_t NumModules() const { return modules.Count(); }

    // Makes the registered link with exactly that name current (after its
    // Connect agrees); false when a link is current already, none has the
    // name or Connect refuses.
    bool SetLink(const String& name);
    // Disconnects the current link and clears it; with a conversation, the
    // pending request is answered (kAnswerPending; positively with
    // kAnswerPositive) or dropped, terminate is sent and the client
    // forgotten.
    void EndLink(uint32_t flags);
    // The question before an action that ends a pending link: true for OK.
    bool ConfirmEndLink();
    // "&Zap to %1..." with the current link's host name.
    String MenuText() const;
    // The current link's host name (empty without one or when it gives none).
    String HostName() const;
    bool isLinkPending() const { return currentLink != nullptr && hasPending; }
    LiveLink* CurrentLink() const { return currentLink; }
    bool HasConversation() const { return hasClient; }

    // Runs one command text of the client (the parser and its side effects)
    // and returns its code.
    int ExecuteCommand(const std::string& command, uint32_t requestId);

    // The conversation on the channel; the server is the "LiveLink" topic's.
    void OnMessage(channel::ChannelServer& server, uint32_t connection,
                   const channel::Message& message) override;
    void OnDisconnect(channel::ChannelServer& server, uint32_t connection) override;

  private:
    void LoadLibrary(const char* file);
    bool TryRegister(LiveLink* link);
    void Reply(int code, uint32_t requestId);
    void EndIfNotInControl();
    static void LoadModelHook(GeomObject* model, UVMesh* uvs);

    Shell* shell = nullptr;
    bool userInControl = true;
    TypedTable<void*> modules{4};
    TypedTable<Registered> registry{4};
    LiveLink* currentLink = nullptr;
    uint32_t currentVersion = 0;
    // The conversation: the client's connection on server, the pending
    // request's id.
    channel::ChannelServer* server = nullptr;
    bool hasClient = false;
    uint32_t client = 0;
    bool hasPending = false;
    uint32_t pendingId = 0;
};
