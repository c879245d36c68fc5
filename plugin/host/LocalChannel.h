#pragma once

// The local message channel: one Unix-domain stream socket per topic,
// private to the user, carrying the frames of ChannelProtocol.h.
//
// Where the socket lives: $XDG_RUNTIME_DIR when it is set, passes the folder
// check and the socket path fits a socket address; otherwise the folder
// "orvana-pro-<uid>" under /tmp, made with mode 0700 when missing. A folder
// is used only when lstat shows a real directory (no symbolic link) owned by
// the user with mode 0700. The socket itself gets mode 0600, and every peer
// is checked with SO_PEERCRED: a process of another user is disconnected
// before anything it sent is read.
//
// The server never blocks: its sockets are non-blocking, a frame that breaks
// the rules closes that connection, and a connection that stalls in the
// middle of a frame is closed by Sweep. The platform layer watches the file
// descriptors (WatchFn) and calls OnReadable and Sweep on the UI thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "plugin/host/ChannelProtocol.h"

namespace channel {

enum class ChannelError {
    kNone,
    kUnsafeFolder,  // the folder is a link, someone else's, or not mode 0700
    kPathTooLong,   // no usable folder gives a path that fits sun_path
    kInUse,         // a live program answers on the socket
    kNoServer,      // nobody listens (client side)
    kSystem,        // a system call failed; the text says which
};

// Checks a folder for the channel: lstat (a link is refused), a directory,
// owned by uid, permission bits exactly 0700. False with the reason in why.
bool CheckPrivateFolder(const std::string& folder, uid_t uid, std::string& why);

// The socket's file name for a topic: the service name with every character
// other than letters and digits replaced by '_', a dot, the topic, ".sock".
std::string SocketFileName(std::string_view topic);

// The largest socket path a socket address holds (sun_path less its final
// zero byte).
size_t MaxSocketPath();

// Where the topic's socket lives, following the rules above. runtimeDir is
// the value of $XDG_RUNTIME_DIR (null when unset); tmpRoot the folder the
// fallback is made in. On failure why holds a sentence for the user.
ChannelError ResolveSocketPath(std::string_view topic, const char* runtimeDir, const char* tmpRoot,
                               std::string& path, std::string& why);
// The same with the process's environment and /tmp.
ChannelError ResolveSocketPath(std::string_view topic, std::string& path, std::string& why);

class ChannelServer {
  public:
    class Handler {
      public:
        virtual ~Handler() = default;
        // One well-formed message of a connection.
        virtual void OnMessage(ChannelServer& server, uint32_t connection, const Message& message) = 0;
        // The peer went away, or its connection was closed for a bad or
        // stalled frame. Not called for connections closed with Close.
        virtual void OnDisconnect(ChannelServer& server, uint32_t connection) = 0;
    };

    // watch(fd, true) when the server wants OnReadable(fd) calls for a
    // descriptor, watch(fd, false) just before it closes one.
    using WatchFn = std::function<void(int fd, bool watch)>;

    // A connection that has sent part of a frame and nothing more for this
    // long is closed by Sweep.
    static constexpr int64_t kStallMillis = 2000;

    explicit ChannelServer(Handler& handler);
    // Closes every connection and removes the socket file when it is still
    // the one this server made.
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    // Listens on path. A socket file nobody answers on is stale and is
    // replaced; one a live program answers on is left alone (kInUse); a file
    // of another kind or owner at the path is refused. mode is for tests
    // that need a socket others can reach.
    ChannelError Listen(const std::string& path, std::string& why, mode_t mode = 0600);
    bool IsListening() const { return listenFd >= 0; }
    int ListenFd() const { return listenFd; }
    const std::string& Path() const { return path; }

    // Installs the watcher; descriptors already open are reported at once.
    void SetWatch(WatchFn fn);

    // The descriptor is readable: accepts new peers (listening socket) or
    // reads and dispatches what a connection sent.
    void OnReadable(int fd);
    // Closes connections stalled inside a frame (nowMillis: a steady clock).
    void Sweep(int64_t nowMillis);
    static int64_t NowMillis();

    // Sends one message; false (and the connection closed, OnDisconnect
    // called) when the peer does not take it at once.
    bool Send(uint32_t connection, const Message& message);
    // Closes a connection without calling OnDisconnect.
    void Close(uint32_t connection);
    bool IsOpen(uint32_t connection) const { return connections.count(connection) != 0; }

    size_t NumConnections() const { return connections.size(); }
    // Peers refused for another user id since the server was made.
    uint32_t RefusedPeers() const { return refusedPeers; }

  private:
    struct Connection {
        int fd = -1;
        FrameDecoder decoder;
        int64_t partialSince = 0;  // when the waiting partial frame began
    };

    void Accept();
    void ReadConnection(uint32_t id);
    void Drop(uint32_t id, bool tellHandler);
    void Shutdown();

    Handler& handler;
    WatchFn watch;
    int listenFd = -1;
    std::string path;
    dev_t boundDev = 0;
    ino_t boundIno = 0;
    uint32_t nextId = 1;
    uint32_t refusedPeers = 0;
    std::map<uint32_t, Connection> connections;
};

// The other end: a blocking client with timeouts, for the second start of
// the program, the test tools and the tests.
class ChannelClient {
  public:
    enum class Received { kMessage, kTimeout, kClosed, kBadFrame };

    ChannelClient() = default;
    ~ChannelClient() { Close(); }
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    // Connects to the socket at path and checks that the server runs as our
    // user. kNoServer when nobody listens there.
    ChannelError Connect(const std::string& path, std::string& why);
    bool IsConnected() const { return fd >= 0; }
    int Fd() const { return fd; }

    bool Send(const Message& message);
    // Raw bytes, for tests of the framing.
    bool SendBytes(std::string_view bytes);
    // Waits up to timeoutMillis for the next message.
    Received Receive(Message& message, int timeoutMillis);
    void Close();

  private:
    int fd = -1;
    FrameDecoder decoder;
};

}  // namespace channel
