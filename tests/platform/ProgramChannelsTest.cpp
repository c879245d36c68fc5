#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <future>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "common/TempDir.h"
#include "platform/ProgramChannels.h"
#include "plugin/host/LiveLinkHost.h"

// A second start hands its path over to the program serving the user's
// channel, which opens it from its event loop; a third program finds both
// topics taken and serves neither; with nobody running, the hand-over fails
// at once and the second start runs normally.
TEST(ProgramChannels, SecondStartHandsOverToTheOneRunningProgram) {
    int argc = 1;
    char name[] = "channel_notifier_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RegisterProgramStrings();
    testutil::TempDir runtime;
    chmod(runtime.path.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);

    EXPECT_FALSE(ProgramChannels::HandOff("/tmp/nobody.ovp", 500));

    std::vector<std::string> opened;
    ProgramChannels running(LiveLinkHost::Get(), [&](const std::string& p) { opened.push_back(p); });
    ASSERT_TRUE(running.ServesSystem());
    ASSERT_TRUE(running.ServesLiveLink());
    {
        ProgramChannels another(LiveLinkHost::Get(), [](const std::string&) { ADD_FAILURE(); });
        EXPECT_FALSE(another.ServesSystem());
        EXPECT_FALSE(another.ServesLiveLink());
    }
    EXPECT_TRUE(running.ServesSystem()) << "the other program left our sockets alone";

    auto second =
        std::async(std::launch::async, [] { return ProgramChannels::HandOff("/srv/p/vase.ovp", 3000); });
    QElapsedTimer timer;
    timer.start();
    while (opened.empty() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(second.get());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "/srv/p/vase.ovp");
    unsetenv("XDG_RUNTIME_DIR");
}
