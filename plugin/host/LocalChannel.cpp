/*
 * Carries framed messages between programs of one user over a Unix-domain stream socket, with a
 * non-blocking server and a blocking client. A path is first resolved to a folder that passes the
 * privacy check, then the server binds it or the client connects to it, and both ends compare the
 * peer's user id with their own. On the server, OnReadable accepts peers or feeds received bytes
 * to that connection's decoder, and finished messages go to the handler, which may send or close
 * from inside the call. Connections are therefore known by id and looked up again after each
 * handler call. Closing goes through Drop, which keeps the map, the watcher and the handler in
 * step.
 */
#include "plugin/host/LocalChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace channel {

namespace {

// Takes the error number as an argument, so callers read errno before a later call such as close
// can change it.
std::string SystemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// The length is checked before the copy, and the zeroed structure supplies the terminating zero
// byte. An empty path is refused too: on Linux an address whose name starts with a zero byte lies
// outside the file system, where folder permissions do not apply.
bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() > MaxSocketPath()) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The kernel supplies these credentials, so the peer cannot choose them. A failed or short answer
// counts as a stranger.
bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred)) return false;
    return cred.uid == geteuid();
}

// A non-blocking connect: true when someone accepts connections at path.
bool SomeoneListens(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // A socket file whose program has ended refuses the connection (ECONNREFUSED), which yields
    // false and lets Listen replace the file. errno is read just when connect failed, and before
    // close can change it.
    const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // EAGAIN: the listener's backlog is full, so it is alive.
    const bool alive = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    close(fd);
    return alive;
}

// Adds a slash only where one is needed: "/tmp" and "/tmp/" both give "/tmp/name". An empty folder
// gives "/name".
std::string Join(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace

bool CheckPrivateFolder(const std::string& folder, uid_t uid, std::string& why) {
    struct stat info;
    // lstat describes a link itself, where stat would report the folder it points to and the link
    // test below could not succeed.
    if (lstat(folder.c_str(), &info) != 0) {
        why = SystemError(folder.c_str(), errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        why = folder + " is a symbolic link";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    if (info.st_uid != uid) {
        why = folder + " belongs to another user";
        return false;
    }
    // The mask includes the set-id and sticky bits, so 01700 is refused just like 0755.
    if ((info.st_mode & 07777) != 0700) {
        why = folder + " is open to other users (its mode is not 0700)";
        return false;
    }
    return true;
}

std::string SocketFileName(std::string_view topic) {
    std::string name;
    for (const char c : std::string_view(kService)) {
        // Explicit ASCII ranges keep the result independent of the locale, so two programs of the
        // user arrive at the same name. The topic is appended unchanged below and must itself be
        // fit for a file name.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name.push_back(plain ? c : '_');
    }
    name += '.';
    name += topic;
    name += ".sock";
    return name;
}

size_t MaxSocketPath() {
    // The size is taken from the structure itself; on Linux sun_path has 108 bytes, which leaves
    // 107 for the path.
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

// Writes path only on success. A runtime folder that is unset, relative, too long or fails the
// check is no error; it just leads to the fallback under tmpRoot.
ChannelError ResolveSocketPath(std::string_view topic, const char* runtimeDir, const char* tmpRoot,
                               std::string& path, std::string& why) {
    const uid_t uid = geteuid();
    const std::string file = SocketFileName(topic);
    std::string runtimeWhy;
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        const std::string candidate = Join(runtimeDir, file);
        if (candidate.size() > MaxSocketPath()) {
            runtimeWhy = "the socket path in $XDG_RUNTIME_DIR is too long";
        } else if (CheckPrivateFolder(runtimeDir, uid, runtimeWhy)) {
            path = candidate;
            return ChannelError::kNone;
        }
    }

    // The user id in the name gives each user a separate folder under the shared root.
    const std::string folder = Join(tmpRoot, "orvana-pro-" + std::to_string(uid));
    const std::string candidate = Join(folder, file);
    // Tested before mkdir, so that no folder is made for a path that could not be bound anyway.
    if (candidate.size() > MaxSocketPath()) {
        why = "The message channel cannot be opened: the socket path " + candidate +
              " is longer than a socket address holds.";
        return ChannelError::kPathTooLong;
    }
    // An existing entry is accepted here because the check below decides whether it can be used.
    // Other users can write to /tmp, so the name may already be taken by a link or by someone
    // else's folder.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "The message channel cannot be opened: " + SystemError(folder.c_str(), errno) + ".";
        return ChannelError::kSystem;
    }
    std::string folderWhy;
    if (!CheckPrivateFolder(folder, uid, folderWhy)) {
        why = "The message channel cannot be opened: " + folderWhy + ".";
        return ChannelError::kUnsafeFolder;
    }
    path = candidate;
    return ChannelError::kNone;
}

ChannelError ResolveSocketPath(std::string_view topic, std::string& path, std::string& why) {
    // getenv returns null for an unset variable, which selects the fallback.
    return ResolveSocketPath(topic, std::getenv("XDG_RUNTIME_DIR"), "/tmp", path, why);
}

// ---------------------------------------------------------------------------

ChannelServer::ChannelServer(Handler& h) : handler(h) {}

ChannelServer::~ChannelServer() {
    Shutdown();
}

// Closes connections without telling the handler, taking the first map entry afresh each round
// because Drop erases it. Listen also calls this, so a server can be moved to another path.
void ChannelServer::Shutdown() {
    while (!connections.empty()) Drop(connections.begin()->first, false);
    if (listenFd < 0) return;
    if (watch) watch(listenFd, false);
    close(listenFd);
    listenFd = -1;
    // Remove the file only while it is ours: a successor may have replaced it.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && info.st_dev == boundDev && info.st_ino == boundIno) {
        unlink(path.c_str());
    }
}

ChannelError ChannelServer::Listen(const std::string& socketPath, std::string& why, mode_t mode) {
    Shutdown();
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) {
        why = "The socket path " + socketPath + " is longer than a socket address holds.";
        return ChannelError::kPathTooLong;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = SystemError("socket", errno);
        return ChannelError::kSystem;
    }
    // Two attempts: a stale file removed by us may be re-made by a program
    // starting at the same moment, which then owns it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat info;
        // lstat makes a symbolic link at the path fail the socket test, instead of being judged by
        // its target.
        if (lstat(socketPath.c_str(), &info) == 0) {
            if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
                close(fd);
                why = socketPath + " exists and is not a socket of this user.";
                return ChannelError::kUnsafeFolder;
            }
            if (SomeoneListens(socketPath)) {
                close(fd);
                why = "Another program answers on " + socketPath + ".";
                return ChannelError::kInUse;
            }
            // bind fails with EADDRINUSE on any existing file, even a dead socket, so the stale
            // one has to go first.
            unlink(socketPath.c_str());
        }
        // Connections are refused until listen is called, so setting the mode between bind and
        // listen means that no peer connects under the default mode.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            // The folder is private, so nobody can reach the socket in the
            // moment before its mode is set.
            if (chmod(socketPath.c_str(), mode) != 0 || listen(fd, 8) != 0) {
                // The text is built first, since unlink and close may overwrite errno.
                why = SystemError(socketPath.c_str(), errno);
                unlink(socketPath.c_str());
                close(fd);
                return ChannelError::kSystem;
            }
            struct stat bound;
            // Device and inode together identify this very file. Shutdown compares them, so a
            // socket that another program has since bound at the same path is not removed.
            if (lstat(socketPath.c_str(), &bound) == 0) {
                boundDev = bound.st_dev;
                boundIno = bound.st_ino;
            }
            listenFd = fd;
            path = socketPath;
            if (watch) watch(listenFd, true);
            return ChannelError::kNone;
        }
        // EADDRINUSE means the file appeared after the test above. The next round probes it and
        // returns kInUse if its owner answers; other errors would not change on a retry.
        if (errno != EADDRINUSE) break;
    }
    why = SystemError(socketPath.c_str(), errno);
    close(fd);
    return ChannelError::kSystem;
}

// May be called before or after Listen, as open descriptors are reported here and later ones when
// they are made. The watcher must not close connections from inside this call, because the map is
// being walked.
void ChannelServer::SetWatch(WatchFn fn) {
    watch = std::move(fn);
    if (!watch) return;
    if (listenFd >= 0) watch(listenFd, true);
    for (const auto& [id, connection] : connections) watch(connection.fd, true);
}

// A steady clock does not jump when the system time is set. Its start is arbitrary, so only
// differences between two values mean anything, and Sweep needs a value from this same clock.
int64_t ChannelServer::NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ChannelServer::OnReadable(int fd) {
    // listenFd is -1 while not listening, so a negative fd would otherwise match it and reach
    // Accept.
    if (fd < 0) return;
    if (fd == listenFd) {
        Accept();
        return;
    }
    for (const auto& [id, connection] : connections) {
        if (connection.fd == fd) {
            // Returns straight after the read, because the handler may have erased entries and the
            // loop's iterator may be gone. A descriptor that matches nothing, such as a late event
            // for a dropped connection, is ignored.
            ReadConnection(id);
            return;
        }
    }
}

void ChannelServer::Accept() {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN: no more waiting; other errors: try on the next wake-up
        if (!PeerIsUs(fd)) {
            ++refusedPeers;
            close(fd);
            continue;
        }
        // Ids count upwards, whereas the system soon reuses descriptor numbers. A handler that
        // still holds the id of a closed connection thus does not reach a newer peer by mistake.
        const uint32_t id = nextId++;
        connections[id].fd = fd;
        if (watch) watch(fd, true);
    }
}

// Reads until the socket has no more to give, handing over the messages of each chunk before the
// next recv. Messages sent just before the peer closed are therefore still delivered ahead of
// OnDisconnect.
void ChannelServer::ReadConnection(uint32_t id) {
    char chunk[16384];
    for (;;) {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        const ssize_t n = recv(it->second.fd, chunk, sizeof(chunk), 0);
        if (n == 0) {
            Drop(id, true);
            return;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) Drop(id, true);
            return;
        }
        it->second.decoder.Feed(chunk, static_cast<size_t>(n));
        bool completed = false;
        for (;;) {
            // Looked up for each message, since the handler may close this connection, or lose it
            // through a failed Send, during the previous one.
            auto current = connections.find(id);
            if (current == connections.end()) return;  // the handler closed it
            Message message;
            const FrameDecoder::Result result = current->second.decoder.Next(message);
            if (result == FrameDecoder::kBadFrame) {
                Drop(id, true);
                return;
            }
            if (result == FrameDecoder::kNeedMore) break;
            completed = true;
            handler.OnMessage(*this, id, message);
        }
        auto current = connections.find(id);
        if (current == connections.end()) return;
        // The stall clock runs from the first byte of the waiting frame.
        if (!current->second.decoder.HasPartial()) {
            current->second.partialSince = 0;
        } else if (completed || current->second.partialSince == 0) {
            // Set when a new partial frame begins, not at each arrival, so trickling bytes do not
            // extend the time. With a first byte at 1000 and more at 2500, the value stays 1000
            // and a Sweep at 3000 closes the connection. A chunk that ends one frame and starts
            // another restarts the clock.
            current->second.partialSince = NowMillis();
        }
    }
}

void ChannelServer::Sweep(int64_t nowMillis) {
    // Ids are collected first because Drop erases from the map being walked. If a handler closes
    // another listed connection meanwhile, Drop finds no entry and does nothing.
    std::vector<uint32_t> stalled;
    for (const auto& [id, connection] : connections) {
        if (connection.decoder.HasPartial() && connection.partialSince != 0 &&
            nowMillis - connection.partialSince >= kStallMillis) {
            stalled.push_back(id);
        }
    }
    for (const uint32_t id : stalled) Drop(id, true);
}

// The socket does not block, so the frame has to fit into the kernel's buffer at once; a full
// buffer ends the connection even after part was sent. By the time false comes back for a failed
// send, OnDisconnect has already run and may have changed the caller's state.
bool ChannelServer::Send(uint32_t id, const Message& message) {
    auto it = connections.find(id);
    if (it == connections.end()) return false;
    const std::string frame = EncodeMessage(message);
    size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE would by
        // default end the program.
        const ssize_t n = send(it->second.fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A peer that does not read its answers is not waited for.
            Drop(id, true);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void ChannelServer::Close(uint32_t id) {
    Drop(id, false);
}

// The entry is erased before the handler is called, so IsOpen is already false there and a nested
// Close of the same id does nothing. The watcher is told before close, because afterwards the
// number may belong to another descriptor.
void ChannelServer::Drop(uint32_t id, bool tellHandler) {
    auto it = connections.find(id);
    if (it == connections.end()) return;
    const int fd = it->second.fd;
    connections.erase(it);
    if (watch) watch(fd, false);
    close(fd);
    if (tellHandler) handler.OnDisconnect(*this, id);
}

// ---------------------------------------------------------------------------

ChannelError ChannelClient::Connect(const std::string& socketPath, std::string& why) {
    // Ends an earlier connection and empties the decoder, so the object can be connected again.
    Close();
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) {
        why = "The socket path " + socketPath + " is longer than a socket address holds.";
        return ChannelError::kPathTooLong;
    }
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = SystemError("socket", errno);
        return ChannelError::kSystem;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Built before Close, which may change errno. Any failure of connect is reported as
        // kNoServer, with the system's reason in the text.
        why = SystemError(socketPath.c_str(), errno);
        Close();
        return ChannelError::kNoServer;
    }
    // Checked before the caller can send anything, so a server of another user receives no
    // message.
    if (!PeerIsUs(fd)) {
        why = "The program answering on " + socketPath + " runs as another user.";
        Close();
        return ChannelError::kUnsafeFolder;
    }
    return ChannelError::kNone;
}

bool ChannelClient::Send(const Message& message) {
    return SendBytes(EncodeMessage(message));
}

// Blocks until the kernel has taken all bytes. False may come after part of them went out, and the
// descriptor stays open until Close.
bool ChannelClient::SendBytes(std::string_view bytes) {
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

ChannelClient::Received ChannelClient::Receive(Message& message, int timeoutMillis) {
    // Fixed once for the whole call, so incomplete arrivals do not prolong the wait: with 500 ms
    // and part of a frame after 200, the next poll waits at most 300.
    const int64_t deadline = ChannelServer::NowMillis() + timeoutMillis;
    for (;;) {
        // The decoder is asked before the socket, since one recv may have brought several
        // messages. Bytes of an unfinished frame stay in it after a timeout and count for the next
        // call.
        switch (decoder.Next(message)) {
            case FrameDecoder::kGotMessage:
                return Received::kMessage;
            case FrameDecoder::kBadFrame:
                return Received::kBadFrame;
            case FrameDecoder::kNeedMore:
                break;
        }
        if (fd < 0) return Received::kClosed;
        // A zero timeout still looks once at what has arrived.
        const int64_t left = std::max<int64_t>(0, deadline - ChannelServer::NowMillis());
        pollfd p{fd, POLLIN, 0};
        // The clamp above matters here: poll takes a negative timeout as waiting without limit.
        const int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return rc == 0 ? Received::kTimeout : Received::kClosed;
        char chunk[16384];
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        // A closed peer also wakes poll, and recv then returns 0.
        if (n <= 0) return Received::kClosed;
        decoder.Feed(chunk, static_cast<size_t>(n));
    }
}

void ChannelClient::Close() {
    if (fd >= 0) close(fd);
    fd = -1;
    // A fresh decoder keeps leftover bytes of this connection from being read as the start of the
    // next one's first frame.
    decoder = FrameDecoder();
}

}  // namespace channel
