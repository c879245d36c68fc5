#pragma once

// Serves a ChannelServer on the Qt event loop of the UI thread: one
// QSocketNotifier per descriptor the server watches, and a timer that sweeps
// connections stalled inside a frame. The server keeps every rule of the
// channel; this class only wakes it.

#include <QObject>
#include <QTimer>
#include <map>

#include "plugin/host/LocalChannel.h"

class QSocketNotifier;

class ChannelNotifier final : public QObject {
  public:
    ChannelNotifier(channel::ChannelServer& server, QObject* parent = nullptr);
    ~ChannelNotifier() override;

  private:
    void Watch(int fd, bool on);

    channel::ChannelServer& server;
    std::map<int, QSocketNotifier*> notifiers;
    QTimer sweepTimer;
};
