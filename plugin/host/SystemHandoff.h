#pragma once

// Topic "System" of the local channel: a second start of the program with a
// project path hands the path to the program already running for the user,
// which opens it as a path from its own command line.
//
// The second start (HandOffPath): connect, initiate, execute with the
// absolute path, wait for the ack, terminate. Only a positive ack counts as
// handed over; no server, a refusal or silence past the timeout mean that
// the caller starts normally.
//
// The running side (SystemTopicServer): answers initiate for service and
// topic; an execute before initiate, or a second initiate, closes that
// connection; an execute whose path is not absolute or not valid UTF-8 gets a
// negative ack; any other path gets a positive ack first and is then handed
// to the open callback, which reports problems with the file (missing, a
// pipe, not a project) the way opening from the command line does. The ack
// comes first so that the second start never waits on the save-modified
// question the opening may ask.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "plugin/host/LocalChannel.h"

namespace channel {

enum class HandoffResult {
    kHandedOver,  // the running program took the path
    kNoServer,    // nobody runs, or the channel is not usable
    kRefused,     // the running program refused the request
    kNoAnswer,    // the running program did not answer in time
};

HandoffResult HandOffPath(const std::string& socketPath, const std::string& absolutePath, int timeoutMillis);

// The absolute form of a command-line path (relative to the working folder);
// empty when the working folder cannot be read.
std::string AbsolutePath(const std::string& path);

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const std::string& text);

class SystemTopicServer final : public ChannelServer::Handler {
  public:
    // Called with each accepted path after its ack went out.
    using OpenFn = std::function<void(const std::string& path)>;

    explicit SystemTopicServer(OpenFn open) : openPath(std::move(open)) {}

    void OnMessage(ChannelServer& server, uint32_t connection, const Message& message) override;
    void OnDisconnect(ChannelServer& server, uint32_t connection) override;

  private:
    OpenFn openPath;
    std::set<uint32_t> conversations;
};

}  // namespace channel
