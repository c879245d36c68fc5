#include "platform/ProgramChannels.h"

#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <cstdio>

#include "platform/ChannelNotifier.h"
#include "plugin/host/LiveLinkHost.h"

namespace {

void Listen(channel::ChannelServer& server, const char* topic) {
    std::string path;
    std::string why;
    channel::ChannelError error = channel::ResolveSocketPath(topic, path, why);
    if (error == channel::ChannelError::kNone) error = server.Listen(path, why);
    // Another program of ours answering there is normal; anything else the
    // user may want to know about.
    if (error != channel::ChannelError::kNone && error != channel::ChannelError::kInUse) {
        std::fprintf(stderr, "Orvana PRO: %s\n", why.c_str());
    }
}

}  // namespace

ProgramChannels::ProgramChannels(LiveLinkHost& links, std::function<void(const std::string&)> openPath)
    : open(std::move(openPath)),
      systemTopic([this](const std::string& path) {
          // Opening may ask questions (save the current project?): leave
          // the channel's handler first.
          // The notifier is the context: the call is dropped when the
          // channels go first.
          QTimer::singleShot(0, systemNotifier.get(), [this, path] {
              if (open) open(path);
          });
      }),
      system(systemTopic),
      liveLink(links) {
    Listen(system, channel::kTopicSystem);
    Listen(liveLink, channel::kTopicLiveLink);
    systemNotifier = std::make_unique<ChannelNotifier>(system);
    liveLinkNotifier = std::make_unique<ChannelNotifier>(liveLink);
}

ProgramChannels::~ProgramChannels() {
    systemNotifier.reset();
    liveLinkNotifier.reset();
}

bool ProgramChannels::HandOff(const std::string& path, int timeoutMillis) {
    const std::string absolute = channel::AbsolutePath(path);
    if (absolute.empty()) return false;
    std::string socketPath;
    std::string why;
    if (channel::ResolveSocketPath(channel::kTopicSystem, socketPath, why) != channel::ChannelError::kNone) {
        return false;
    }
    return channel::HandOffPath(socketPath, absolute, timeoutMillis) == channel::HandoffResult::kHandedOver;
}
