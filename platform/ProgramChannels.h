#pragma once

// The running program's two topics of the local channel, served on the Qt
// event loop: "System" (a second start hands over a project path) and
// "LiveLink" (host applications' conversations with the live-link host).
//
// A topic whose socket another running program of the user holds is left to
// that program: only one program answers hand-overs and live links. A
// channel that cannot be opened at all (unsafe folders, a path too long for
// a socket address) is reported once on stderr; the program runs without it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/host/LocalChannel.h"
#include "plugin/host/SystemHandoff.h"

class ChannelNotifier;
class LiveLinkHost;

class ProgramChannels {
  public:
    // open receives each project path a second start hands over; it runs
    // from the event loop after the second start got its answer.
    ProgramChannels(LiveLinkHost& links, std::function<void(const std::string&)> open);
    ~ProgramChannels();
    ProgramChannels(const ProgramChannels&) = delete;
    ProgramChannels& operator=(const ProgramChannels&) = delete;

    bool ServesSystem() const { return system.IsListening(); }
    bool ServesLiveLink() const { return liveLink.IsListening(); }
    std::string LiveLinkPath() const { return liveLink.Path(); }

    // The second start's side: hands the first path to the program already
    // running for this user. True when that program took it (the caller
    // then exits 0); false means start normally.
    static bool HandOff(const std::string& path, int timeoutMillis = 3000);

  private:
    std::function<void(const std::string&)> open;
    channel::SystemTopicServer systemTopic;
    channel::ChannelServer system;
    channel::ChannelServer liveLink;
    std::unique_ptr<ChannelNotifier> systemNotifier;
    std::unique_ptr<ChannelNotifier> liveLinkNotifier;
};
