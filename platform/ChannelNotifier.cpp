#include "platform/ChannelNotifier.h"

#include <QSocketNotifier>

ChannelNotifier::ChannelNotifier(channel::ChannelServer& s, QObject* parent) : QObject(parent), server(s) {
    sweepTimer.setInterval(static_cast<int>(channel::ChannelServer::kStallMillis / 4));
    connect(&sweepTimer, &QTimer::timeout, this,
            [this] { server.Sweep(channel::ChannelServer::NowMillis()); });
    sweepTimer.start();
    server.SetWatch([this](int fd, bool on) { Watch(fd, on); });
}

ChannelNotifier::~ChannelNotifier() {
    server.SetWatch(nullptr);
    for (auto& [fd, notifier] : notifiers) delete notifier;
}

void ChannelNotifier::Watch(int fd, bool on) {
    auto it = notifiers.find(fd);
    if (it != notifiers.end()) {
        // The server may drop a descriptor from inside its own notifier's
        // signal; the notifier goes once control is back in the event loop.
        it->second->setEnabled(false);
        it->second->deleteLater();
        notifiers.erase(it);
    }
    if (!on) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { server.OnReadable(fd); });
    notifiers[fd] = notifier;
}
