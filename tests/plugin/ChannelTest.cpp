/*
 * Exercises the local socket channel from the bytes up: the frame decoder alone, then folder
 * checks and the choice of socket path, then a server with real peers, and last the hand-over of a
 * path to a running program. Helpers build raw frames, record what the handler receives and drive
 * the server with poll in place of an event loop. A server reads its peers only while it is
 * pumped, so a test can connect and send first and pump afterwards on the same thread. The
 * hand-over tests pump on a second thread, because the call under test blocks for its answer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/TempDir.h"
#include "plugin/host/ChannelProtocol.h"
#include "plugin/host/LocalChannel.h"
#include "plugin/host/SystemHandoff.h"

using namespace channel;

namespace {

// Four bytes, lowest first, whatever the byte order of the machine: 0x0102 becomes 02 01 00 00.
// RawFrame writes the message id the same way.
std::string LengthPrefix(uint32_t length) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return out;
}

// A frame with the given type byte and payload, built by hand so that frames
// the encoder refuses can be sent too.
std::string RawFrame(uint8_t type, uint32_t id, const std::string& payload) {
    // The length counts the type byte, the four id bytes and the payload, but not itself: an empty
    // payload gives length 5 and a frame of 9 bytes.
    std::string out = LengthPrefix(static_cast<uint32_t>(5 + payload.size()));
    out.push_back(static_cast<char>(type));
    out += LengthPrefix(id);
    out += payload;
    return out;
}

// Records what the server hands to its handler.
struct Recorder : ChannelServer::Handler {
    std::vector<Message> messages;
    std::vector<uint32_t> disconnected;
    void OnMessage(ChannelServer&, uint32_t, const Message& m) override { messages.push_back(m); }
    void OnDisconnect(ChannelServer&, uint32_t c) override { disconnected.push_back(c); }
};

// Serves the server until done() or the time runs out.
template <class Done>
void Pump(ChannelServer& server, Done done, int millis = 2000) {
    const int64_t end = ChannelServer::NowMillis() + millis;
    // Starts empty on each call, although the server may be listening or hold connections from an
    // earlier pump; it fills because SetWatch also reports the descriptors already open.
    std::vector<int> fds;
    server.SetWatch([&](int fd, bool on) {
        if (on) {
            fds.push_back(fd);
        } else {
            std::erase(fds, fd);
        }
    });
    while (!done() && ChannelServer::NowMillis() < end) {
        // A fresh copy for each round: OnReadable may accept or close a connection, which changes
        // fds through the callback while the loop below is still running.
        std::vector<pollfd> polls;
        for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
        // A timeout or an interrupted poll just leads back to the check of done(), which is
        // therefore repeated at least about every 20 ms.
        if (poll(polls.data(), polls.size(), 20) <= 0) continue;
        for (const pollfd& p : polls) {
            // Tests for any event, since poll also reports hang-ups and errors that were not asked
            // for, and the server has to notice those too.
            if (p.revents != 0) server.OnReadable(p.fd);
        }
    }
    // The callback refers to the local fds, so it must be taken out before this function returns.
    server.SetWatch(nullptr);
}

// A private 0700 folder for sockets.
struct SocketDir {
    testutil::TempDir dir;
    SocketDir() { chmod(dir.path.c_str(), 0700); }
    std::string Socket() const { return dir.File("t.sock"); }
};

}  // namespace

// --- framing ----------------------------------------------------------------

TEST(ChannelFraming, EveryPrefixOfAValidMessageWaitsForMore) {
    const std::string frame = EncodeMessage(Message::Execute(7, "[texturize]"));
    // The frame has 4 + 5 + 11 = 20 bytes, so n runs from 0 to 19. Each length gets its own
    // decoder, and only n = 0 leaves nothing partial.
    for (size_t n = 0; n < frame.size(); ++n) {
        FrameDecoder decoder;
        decoder.Feed(frame.data(), n);
        Message m;
        EXPECT_EQ(decoder.Next(m), FrameDecoder::kNeedMore) << n;
        EXPECT_EQ(decoder.HasPartial(), n > 0) << n;
    }
    FrameDecoder decoder;
    decoder.Feed(frame.data(), frame.size());
    Message m;
    ASSERT_EQ(decoder.Next(m), FrameDecoder::kGotMessage);
    EXPECT_EQ(m.type, MsgType::kExecute);
    EXPECT_EQ(m.id, 7u);
    EXPECT_EQ(m.payload, "[texturize]");
    EXPECT_FALSE(decoder.HasPartial());
}

TEST(ChannelFraming, FramesAreJudgedByLengthTypeAndPayload) {
    const std::string atCap(kMaxFrameBytes - kFrameHeaderBytes, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        FrameDecoder::Result expected;
    };
    // Literals with a zero byte carry their size, or the string would end there: ten bytes of
    // service name, the separator and six of topic make 17. A length of 4 fails because type and
    // id alone need 5. The cases with a bare prefix must fail without a body; a decoder that
    // waited for one would answer kNeedMore.
    const Case cases[] = {
        {"length 0xFFFFFFFF, judged from the prefix alone", LengthPrefix(0xFFFFFFFFu),
         FrameDecoder::kBadFrame},
        {"zero length", LengthPrefix(0), FrameDecoder::kBadFrame},
        {"length below type and id", LengthPrefix(4) + std::string(4, '\0'), FrameDecoder::kBadFrame},
        {"the cap", RawFrame(2, 1, atCap), FrameDecoder::kGotMessage},
        {"the cap - 1", RawFrame(2, 1, atCap.substr(1)), FrameDecoder::kGotMessage},
        {"the cap + 1, judged from the prefix alone", LengthPrefix(kMaxFrameBytes + 1),
         FrameDecoder::kBadFrame},
        {"unknown type 0", RawFrame(0, 1, ""), FrameDecoder::kBadFrame},
        {"unknown type 5", RawFrame(5, 1, ""), FrameDecoder::kBadFrame},
        {"initiate without a zero byte", RawFrame(1, 1, "Orvana PRO"), FrameDecoder::kBadFrame},
        {"initiate with an empty topic", RawFrame(1, 1, std::string("Orvana PRO\0", 11)),
         FrameDecoder::kBadFrame},
        {"initiate", RawFrame(1, 1, std::string("Orvana PRO\0System", 17)), FrameDecoder::kGotMessage},
        {"execute with a zero byte", RawFrame(2, 1, std::string("[a\0]", 4)), FrameDecoder::kBadFrame},
        {"empty execute", RawFrame(2, 1, ""), FrameDecoder::kGotMessage},
        {"ack without status", RawFrame(3, 1, ""), FrameDecoder::kBadFrame},
        {"ack with status 3", RawFrame(3, 1, "\x03"), FrameDecoder::kBadFrame},
        {"busy ack", RawFrame(3, 1, "\x02"), FrameDecoder::kGotMessage},
        {"terminate with a payload", RawFrame(4, 0, "x"), FrameDecoder::kBadFrame},
    };
    for (const Case& c : cases) {
        FrameDecoder decoder;
        decoder.Feed(c.bytes.data(), c.bytes.size());
        Message m;
        EXPECT_EQ(decoder.Next(m), c.expected) << c.what;
        if (c.expected == FrameDecoder::kBadFrame) {
            // A failed decoder stays failed, whatever follows.
            const std::string good = EncodeMessage(Message::Terminate());
            // After a bad frame nothing tells where the next one starts, so even a valid frame
            // must not bring the decoder back.
            decoder.Feed(good.data(), good.size());
            EXPECT_EQ(decoder.Next(m), FrameDecoder::kBadFrame) << c.what;
        }
    }
}

TEST(ChannelFraming, MessagesRoundTripBackToBack) {
    const Message sent[] = {Message::Initiate(1, kService, kTopicLiveLink),
                            Message::Execute(2, "[setlink(\"A\")]"), Message::Ack(2, AckStatus::kBusy),
                            Message::Terminate()};
    std::string stream;
    for (const Message& m : sent) stream += EncodeMessage(m);
    FrameDecoder decoder;
    // One byte at a time, as a slow peer would send them.
    std::vector<Message> got;
    // Splits fall inside the length, the id and the payload alike, and the end of one message must
    // not disturb the start of the next.
    for (const char c : stream) {
        decoder.Feed(&c, 1);
        Message m;
        while (decoder.Next(m) == FrameDecoder::kGotMessage) got.push_back(m);
    }
    // Stops the test here on a wrong count, as the lines below index up to got[3].
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].type, sent[i].type);
        EXPECT_EQ(got[i].id, sent[i].id);
        EXPECT_EQ(got[i].payload, sent[i].payload);
    }
    std::string service;
    std::string topic;
    ASSERT_TRUE(got[0].InitiateNames(service, topic));
    EXPECT_EQ(service, "Orvana PRO");
    EXPECT_EQ(topic, "LiveLink");
    EXPECT_EQ(got[2].Status(), AckStatus::kBusy);
}

// --- folders and paths ---------------------------------------------------------

TEST(ChannelFolder, OnlyARealPrivateFolderOfOursPasses) {
    testutil::TempDir dir;
    const std::string good = dir.File("good");
    const std::string open = dir.File("open");
    const std::string link = dir.File("link");
    const std::string file = dir.File("file");
    mkdir(good.c_str(), 0700);
    mkdir(open.c_str(), 0755);
    // mkdir is subject to the umask: with 077, 0755 would come out as 0700 and this folder would
    // rightly pass. chmod sets the bits regardless.
    chmod(open.c_str(), 0755);
    // The link leads to the good folder, so it can fail only for being a link.
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    close(creat(file.c_str(), 0600));
    struct Case {
        std::string folder;
        bool ok;
    };
    const Case cases[] = {
        {good, true}, {open, false}, {link, false}, {file, false}, {dir.File("missing"), false}};
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(CheckPrivateFolder(c.folder, geteuid(), why), c.ok) << c.folder << ": " << why;
        // A reason is given exactly when the folder is refused, which is why each case starts with
        // an empty string.
        EXPECT_EQ(why.empty(), c.ok) << c.folder;
    }
    std::string why;
    // Asking on behalf of a different user id tests the owner rule without root; the block below
    // needs root because it really gives a folder away.
    EXPECT_FALSE(CheckPrivateFolder(good, geteuid() + 1, why)) << "owner compared";
    if (geteuid() == 0) {
        const std::string theirs = dir.File("theirs");
        mkdir(theirs.c_str(), 0700);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(CheckPrivateFolder(theirs, 0, why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
}

TEST(ChannelFolder, SocketPathFallsBackToAPrivateTmpFolder) {
    SocketDir runtime;
    testutil::TempDir tmpRoot;
    // The user id in the name keeps users who share one temporary root in separate folders.
    const std::string fallback = tmpRoot.path + "/orvana-pro-" + std::to_string(geteuid());
    std::string path;
    std::string why;

    // A usable runtime folder is taken as it is.
    ASSERT_EQ(ResolveSocketPath(kTopicLiveLink, runtime.dir.path.c_str(), tmpRoot.path.c_str(), path, why),
              ChannelError::kNone);
    EXPECT_EQ(path, runtime.dir.path + "/Orvana_PRO.LiveLink.sock");

    // Too long for sun_path, open to others, or unset: the fallback, made 0700.
    std::string longDir = runtime.dir.path + "/" + std::string(120, 'd');
    // The folder is private, so only its length rules it out: 120 letters already exceed the 108
    // bytes of sun_path on Linux.
    ASSERT_EQ(mkdir(longDir.c_str(), 0700), 0);
    const std::string openDir = runtime.dir.File("open");
    mkdir(openDir.c_str(), 0755);
    chmod(openDir.c_str(), 0755);
    // The cast gives the list one element type; a bare nullptr among the pointers would not
    // compile here.
    for (const char* runtimeDir : {longDir.c_str(), openDir.c_str(), static_cast<const char*>(nullptr)}) {
        // Cleared so that the path from the round before cannot pass for this one's. The first
        // round finds no fallback folder, the later ones find it in place and must accept it.
        path.clear();
        ASSERT_EQ(ResolveSocketPath(kTopicSystem, runtimeDir, tmpRoot.path.c_str(), path, why),
                  ChannelError::kNone)
            << why;
        EXPECT_EQ(path, fallback + "/Orvana_PRO.System.sock");
        EXPECT_TRUE(CheckPrivateFolder(fallback, geteuid(), why)) << why;
    }

    // A fallback folder planted as a link, or opened up, is refused.
    rmdir(fallback.c_str());
    // The target is a private folder of our own, so the refusal rests on the link itself. Creating
    // it works because rmdir has just removed the still empty fallback folder.
    ASSERT_EQ(symlink(runtime.dir.path.c_str(), fallback.c_str()), 0);
    EXPECT_EQ(ResolveSocketPath(kTopicSystem, nullptr, tmpRoot.path.c_str(), path, why),
              ChannelError::kUnsafeFolder);
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
    unlink(fallback.c_str());
    mkdir(fallback.c_str(), 0777);
    chmod(fallback.c_str(), 0777);
    EXPECT_EQ(ResolveSocketPath(kTopicSystem, nullptr, tmpRoot.path.c_str(), path, why),
              ChannelError::kUnsafeFolder);

    // No folder gives a path that fits: a clear message.
    const std::string longRoot = tmpRoot.path + "/" + std::string(100, 'r');
    // Private as well, so length is the only obstacle: 100 letters plus 23 for the slash and
    // socket name make 123, even before the rest of the path.
    mkdir(longRoot.c_str(), 0700);
    EXPECT_EQ(ResolveSocketPath(kTopicSystem, longDir.c_str(), longRoot.c_str(), path, why),
              ChannelError::kPathTooLong);
    EXPECT_NE(why.find("longer than a socket address holds"), std::string::npos) << why;
}

// --- the server -----------------------------------------------------------------

TEST(ChannelServerTest, SocketIsPrivateAndRemovedWithTheServer) {
    SocketDir dir;
    Recorder recorder;
    {
        // The inner block ends the server's life while the handler and the folder are still there,
        // so that the second lstat sees what its destructor leaves.
        ChannelServer server(recorder);
        std::string why;
        ASSERT_EQ(server.Listen(dir.Socket(), why), ChannelError::kNone) << why;
        struct stat info;
        // lstat looks at the entry itself and would not follow a link put in its place.
        ASSERT_EQ(lstat(dir.Socket().c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    struct stat info;
    EXPECT_NE(lstat(dir.Socket().c_str(), &info), 0);
}

TEST(ChannelServerTest, StaleSocketIsReplacedLiveOneIsLeftAlone) {
    SocketDir dir;
    // A stale socket: bound, then its program went away.
    {
        // Closing a bound socket does not remove its name from the folder. The next bind to that
        // name would fail, so Listen has to clear it away first.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, dir.Socket().c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(fd);
    }
    Recorder first;
    ChannelServer live(first);
    std::string why;
    ASSERT_EQ(live.Listen(dir.Socket(), why), ChannelError::kNone) << why;

    // A second program finds the socket answered and does not take it over.
    Recorder second;
    {
        // The block destroys the intruder before the client connects. A destructor that removed
        // the path without owning it would make that connect fail.
        ChannelServer intruder(second);
        EXPECT_EQ(intruder.Listen(dir.Socket(), why), ChannelError::kInUse);
    }
    ChannelClient client;
    // Connecting works before the server is pumped, because the kernel queues the peer on the
    // listening socket.
    ASSERT_EQ(client.Connect(dir.Socket(), why), ChannelError::kNone) << why;
    ASSERT_TRUE(client.Send(Message::Terminate()));
    Pump(live, [&] { return !first.messages.empty(); });
    EXPECT_EQ(first.messages.size(), 1u);
    EXPECT_TRUE(second.messages.empty());

    // Something that is not a socket at the path is refused and kept.
    SocketDir other;
    close(creat(other.Socket().c_str(), 0600));
    Recorder third;
    ChannelServer server(third);
    // The folder is private here; this error also stands for a wrong kind of file at the socket's
    // path.
    EXPECT_EQ(server.Listen(other.Socket(), why), ChannelError::kUnsafeFolder);
    struct stat info;
    EXPECT_EQ(lstat(other.Socket().c_str(), &info), 0);
}

TEST(ChannelServerTest, BadFramesAndStallsCloseOnlyTheirConnection) {
    SocketDir dir;
    Recorder recorder;
    ChannelServer server(recorder);
    std::string why;
    ASSERT_EQ(server.Listen(dir.Socket(), why), ChannelError::kNone) << why;

    ChannelClient garbage;
    ChannelClient half;
    ChannelClient good;
    ASSERT_EQ(garbage.Connect(dir.Socket(), why), ChannelError::kNone);
    ASSERT_EQ(half.Connect(dir.Socket(), why), ChannelError::kNone);
    ASSERT_EQ(good.Connect(dir.Socket(), why), ChannelError::kNone);
    // A successful connect says nothing about the server having accepted the peer, so the count is
    // awaited before anything is sent.
    Pump(server, [&] { return server.NumConnections() == 3; });
    ASSERT_EQ(server.NumConnections(), 3u);

    garbage.SendBytes(LengthPrefix(0xFFFFFFFFu));
    const std::string frame = EncodeMessage(Message::Execute(3, "[texturize]"));
    half.SendBytes(std::string_view(frame).substr(0, frame.size() - 1));
    // Both peers have written by now, so one poll round finds both ready. done() is asked only
    // between rounds, so the half message has been read too when this returns.
    Pump(server, [&] { return recorder.disconnected.size() == 1; });
    EXPECT_EQ(recorder.disconnected.size(), 1u) << "the garbage connection is closed at once";
    EXPECT_EQ(server.NumConnections(), 2u) << "the half message only waits";

    // The stall sweep closes the half message, not the idle good connection.
    server.Sweep(ChannelServer::NowMillis() + ChannelServer::kStallMillis - 500);
    EXPECT_EQ(server.NumConnections(), 2u);
    // The sweep is given a time, so nobody has to wait for the limit. If the half message came 20
    // ms ago, the first sweep sees it 480 ms short of the limit and keeps it, and this one sees it
    // 20 ms past and closes it. The first check holds as long as fewer than 500 ms went by since
    // the bytes came.
    server.Sweep(ChannelServer::NowMillis() + ChannelServer::kStallMillis);
    EXPECT_EQ(server.NumConnections(), 1u);
    EXPECT_EQ(recorder.disconnected.size(), 2u);

    Message m;
    EXPECT_EQ(garbage.Receive(m, 1000), ChannelClient::Received::kClosed);
    EXPECT_EQ(half.Receive(m, 1000), ChannelClient::Received::kClosed);

    // The server still answers the remaining peer.
    ASSERT_TRUE(good.Send(Message::Execute(9, "x")));
    Pump(server, [&] { return !recorder.messages.empty(); });
    ASSERT_EQ(recorder.messages.size(), 1u);
    // Id 9 as the sole message also shows that the incomplete one with id 3 never reached the
    // handler.
    EXPECT_EQ(recorder.messages[0].id, 9u);
}

TEST(ChannelServerTest, PeerOfAnotherUserIsDroppedBeforeItsBytesAreRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    // A test socket everyone can reach, so that only the peer check stands
    // between the other user and the server.
    testutil::TempDir dir;
    chmod(dir.path.c_str(), 0755);
    Recorder recorder;
    ChannelServer server(recorder);
    std::string why;
    const std::string path = dir.File("open.sock");
    ASSERT_EQ(server.Listen(path, why, 0777), ChannelError::kNone) << why;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 3 for no change of user, 4 for no connection, 5 for
    // no reaction within five seconds, 6 for an answer it should not get. It leaves by _exit, so
    // the destructors of its copies of server and folder do not run and delete the parent's files.
    if (child == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(4);
        const std::string frame = EncodeMessage(Message::Initiate(1, kService, kTopicSystem));
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the signal would
        // otherwise kill the child and spoil its exit code.
        if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) _exit(0);  // already dropped
        char byte;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) _exit(5);
        const ssize_t n = recv(fd, &byte, 1, 0);
        _exit(n <= 0 ? 0 : 6);  // end of file or reset: dropped without an answer
    }
    Pump(
        server, [&] { return server.RefusedPeers() == 1; }, 5000);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(server.RefusedPeers(), 1u);
    EXPECT_EQ(server.NumConnections(), 0u);
    EXPECT_TRUE(recorder.messages.empty());

    // Our own user still gets in.
    ChannelClient client;
    // The same server takes this peer, so refusing one must not stop it from listening.
    ASSERT_EQ(client.Connect(path, why), ChannelError::kNone) << why;
    Pump(server, [&] { return server.NumConnections() == 1; });
    EXPECT_EQ(server.NumConnections(), 1u);
}

// --- topic "System" -------------------------------------------------------------

namespace {

// A System-topic server pumped on its own thread while the test plays the
// second start on the main thread.
struct RunningProgram {
    // Members are built in this order and destroyed in reverse: the topic's callback uses opened,
    // the server uses the topic, and the thread uses the server.
    SocketDir dir;
    std::vector<std::string> opened;
    SystemTopicServer topic{[this](const std::string& p) { opened.push_back(p); }};
    ChannelServer server{topic};
    std::atomic<bool> stop{false};
    std::thread pump;

    RunningProgram() {
        std::string why;
        // EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(server.Listen(dir.Socket(), why), ChannelError::kNone) << why;
        pump = std::thread([this] {
            // Normally ended by stop; the 20 seconds only keep a test that hangs from pumping
            // forever.
            Pump(
                server, [this] { return stop.load(); }, 20000);
        });
    }
    ~RunningProgram() { Stop(); }
    // Ends the pump, after which the test may read what was opened.
    void Stop() {
        stop = true;
        // Joining makes the thread's writes to opened visible here without a lock. Tests call Stop
        // themselves and the destructor calls it again; the second call finds nothing to join.
        if (pump.joinable()) pump.join();
    }
};

}  // namespace

TEST(SystemTopic, SecondStartHandsItsPathToTheRunningProgram) {
    RunningProgram program;
    EXPECT_EQ(HandOffPath(program.dir.Socket(), "/home/u/a b/vase.ovp", 2000), HandoffResult::kHandedOver);
    EXPECT_EQ(HandOffPath(program.dir.Socket(), "relative/vase.ovp", 2000), HandoffResult::kRefused);
    // 0xC3 announces a second byte from 0x80 to 0xBF, but a bracket follows, so the path is not
    // UTF-8.
    EXPECT_EQ(HandOffPath(program.dir.Socket(), "/bad\xC3(utf8.ovp", 2000), HandoffResult::kRefused);
    program.Stop();
    ASSERT_EQ(program.opened.size(), 1u);
    EXPECT_EQ(program.opened[0], "/home/u/a b/vase.ovp");
}

TEST(SystemTopic, OutOfOrderOrForeignRequestsAreDropped) {
    RunningProgram program;
    std::string why;
    struct Case {
        const char* what;
        std::vector<Message> sent;
    };
    // In each case the last message is the one that must end the connection. Only the second
    // initiate has an acceptable message before it, with id 1, so an ack may carry no other id.
    const Case cases[] = {
        {"execute before initiate", {Message::Execute(1, "/tmp/x.ovp")}},
        {"another topic", {Message::Initiate(1, kService, kTopicLiveLink)}},
        {"another service", {Message::Initiate(1, "Other", kTopicSystem)}},
        {"a second initiate",
         {Message::Initiate(1, kService, kTopicSystem), Message::Initiate(2, kService, kTopicSystem)}},
    };
    for (const Case& c : cases) {
        ChannelClient client;
        ASSERT_EQ(client.Connect(program.dir.Socket(), why), ChannelError::kNone);
        // The result is ignored, as the server may already have closed the connection when the
        // second message goes out.
        for (const Message& m : c.sent) client.Send(m);
        Message answer;
        ChannelClient::Received r;
        // Acks for the accepted messages may come first; then the end.
        while ((r = client.Receive(answer, 3000)) == ChannelClient::Received::kMessage) {
            EXPECT_EQ(answer.type, MsgType::kAck) << c.what;
            EXPECT_EQ(answer.id, 1u) << c.what;
        }
        // Tells a closed connection from a wait that merely ran out, which would end the loop as
        // well.
        EXPECT_EQ(r, ChannelClient::Received::kClosed) << c.what;
    }
    program.Stop();
    EXPECT_TRUE(program.opened.empty());
}

TEST(SystemTopic, NoServerOrASilentOneMeansStartNormally) {
    SocketDir dir;
    EXPECT_EQ(HandOffPath(dir.Socket(), "/tmp/a.ovp", 500), HandoffResult::kNoServer);

    // Listening but never served: the connect succeeds, the answer never comes.
    Recorder recorder;
    ChannelServer server(recorder);
    std::string why;
    ASSERT_EQ(server.Listen(dir.Socket(), why), ChannelError::kNone);
    const int64_t start = ChannelServer::NowMillis();
    EXPECT_EQ(HandOffPath(dir.Socket(), "/tmp/a.ovp", 300), HandoffResult::kNoAnswer);
    // Far above the 300 ms asked for, so that a slow machine does not fail the test.
    EXPECT_LT(ChannelServer::NowMillis() - start, 5000) << "the wait is bounded by the timeout";
}

TEST(SystemTopic, Utf8CheckTable) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The refused texts each break one rule. C0 AF spells 0x2F in two bytes where one is enough;
    // ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, one past the last code point
    // 0x10FFFF. C3 and E2 82 stop before their sequence is complete, 80 continues nothing, and FF
    // occurs nowhere in UTF-8.
    const Case cases[] = {
        {"", true},      {"plain", true},     {"caf\xC3\xA9", true},   {"\xF0\x9F\x98\x80", true},
        {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\x80", false}, {"\xE2\x82", false}, {"\xFF", false},         {"a\xC3\xA9\xE2\x82\xAC", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}
