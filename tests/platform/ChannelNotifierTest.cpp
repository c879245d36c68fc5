/*
 * Runs a channel server from the Qt event loop and checks that connecting, sending, leaving and
 * stalling peers get served. The handler stores payloads, acknowledges them and counts departures;
 * the test spins the loop until those values change, so a missing wake-up ends in a failed
 * expectation after a timeout. Client and server share one thread, so the loop has to spin before
 * the client can receive an answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "platform/ChannelNotifier.h"
#include "plugin/host/LocalChannel.h"

using namespace channel;

namespace {

struct Echo : ChannelServer::Handler {
    std::vector<std::string> got;
    int disconnects = 0;
    void OnMessage(ChannelServer& server, uint32_t c, const Message& m) override {
        got.push_back(m.payload);
        server.Send(c, Message::Ack(m.id, AckStatus::kPositive));
    }
    void OnDisconnect(ChannelServer&, uint32_t) override { ++disconnects; }
};

template <class Done>
bool SpinUntil(Done done, int millis = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < millis) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met by the last batch of events still counts when the time
    // is up.
    return done();
}

}  // namespace

// The event loop wakes the server for new peers, their messages, their
// departure and their stalls, without the test calling the server itself.
TEST(ChannelNotifier, EventLoopServesPeersAndSweepsStalls) {
    int argc = 1;
    char name[] = "channel_notifier_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    testutil::TempDir dir;
    chmod(dir.path.c_str(), 0700);
    // Handler, server and notifier are declared in this order so that they are destroyed in the
    // opposite one.
    Echo echo;
    ChannelServer server(echo);
    std::string why;
    ASSERT_EQ(server.Listen(dir.File("s.sock"), why), ChannelError::kNone) << why;
    ChannelNotifier notifier(server);

    ChannelClient client;
    ASSERT_EQ(client.Connect(dir.File("s.sock"), why), ChannelError::kNone) << why;
    ASSERT_TRUE(client.Send(Message::Execute(4, "hello")));
    ASSERT_TRUE(SpinUntil([&] { return echo.got.size() == 1; }));
    EXPECT_EQ(echo.got[0], "hello");
    Message answer;
    ASSERT_EQ(client.Receive(answer, 1000), ChannelClient::Received::kMessage);
    EXPECT_EQ(answer.id, 4u);

    client.Close();
    EXPECT_TRUE(SpinUntil([&] { return echo.disconnects == 1; }));

    // Half a frame, then silence: the sweep timer closes it.
    ChannelClient stalled;
    ASSERT_EQ(stalled.Connect(dir.File("s.sock"), why), ChannelError::kNone);
    // Two of the four length bytes; the explicit size keeps the zero byte in the string.
    ASSERT_TRUE(stalled.SendBytes(std::string("\x20\x00", 2)));
    EXPECT_TRUE(SpinUntil([&] { return echo.disconnects == 2; }, 3 * ChannelServer::kStallMillis));
    EXPECT_EQ(server.NumConnections(), 0u);
}
