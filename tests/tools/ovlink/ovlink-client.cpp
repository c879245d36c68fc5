// ovlink-client: a scripted host-application plug-in for tests. It speaks
// the live-link conversation on the channel and checks each reply.
//
//   ovlink-client [--socket PATH] [--start PROGRAM [ARG...] --] STEP...
//
// --start runs PROGRAM --livelink ARG... first (the host application
// starting the program), waits up to 20 s for its socket, and at the end
// waits for it to exit; the program's exit status must be 0.
// Steps:
//   initiate                 initiate; a positive ack is expected
//   exec:EXPECT:TEXT         execute TEXT; EXPECT is the reply: positive,
//                            negative, busy, none (nothing within 0.5 s) or
//                            closed (terminate and the end)
//   send:TEXT                execute TEXT without waiting (a request whose
//                            answer a later wait step reads)
//   wait:EXPECT:SECONDS      the next reply within SECONDS (the answer to a
//                            pending request)
//   terminate                terminate; our side then closes
// Exit status: 0 when every step got what it expected, 1 otherwise, 2 for
// bad arguments.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/host/LocalChannel.h"

using namespace channel;

namespace {

std::string Describe(ChannelClient& client, int millis) {
    Message m;
    switch (client.Receive(m, millis)) {
        case ChannelClient::Received::kTimeout:
            return "none";
        case ChannelClient::Received::kClosed:
        case ChannelClient::Received::kBadFrame:
            return "closed";
        case ChannelClient::Received::kMessage:
            break;
    }
    if (m.type == MsgType::kTerminate) {
        Message after;
        client.Receive(after, millis);
        return "closed";
    }
    if (m.type != MsgType::kAck) return "unexpected";
    switch (m.Status()) {
        case AckStatus::kPositive:
            return "positive";
        case AckStatus::kNegative:
            return "negative";
        case AckStatus::kBusy:
            return "busy";
    }
    return "unexpected";
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    std::vector<std::string> start;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--socket" && i + 1 < argc) {
            socketPath = argv[++i];
        } else if (a == "--start" && i + 1 < argc) {
            while (++i < argc && std::string(argv[i]) != "--") start.emplace_back(argv[i]);
        } else {
            steps.push_back(a);
        }
    }
    std::string why;
    if (socketPath.empty() && ResolveSocketPath(kTopicLiveLink, socketPath, why) != ChannelError::kNone) {
        std::fprintf(stderr, "ovlink-client: %s\n", why.c_str());
        return 2;
    }

    pid_t child = -1;
    if (!start.empty()) {
        std::vector<char*> args;
        args.push_back(start[0].data());
        std::string flag = "--livelink";
        args.push_back(flag.data());
        for (size_t i = 1; i < start.size(); ++i) args.push_back(start[i].data());
        args.push_back(nullptr);
        child = fork();
        if (child == 0) {
            execv(args[0], args.data());
            std::perror("ovlink-client: exec");
            _exit(127);
        }
    }

    ChannelClient client;
    const int64_t deadline = ChannelServer::NowMillis() + (child > 0 ? 20000 : 0);
    while (client.Connect(socketPath, why) != ChannelError::kNone) {
        if (ChannelServer::NowMillis() >= deadline) {
            std::fprintf(stderr, "ovlink-client: %s\n", why.c_str());
            if (child > 0) kill(child, SIGTERM);
            return 1;
        }
        usleep(50 * 1000);
    }

    int rc = 0;
    uint32_t id = 1;
    for (const std::string& step : steps) {
        std::string expect;
        std::string got;
        if (step == "initiate") {
            expect = "positive";
            client.Send(Message::Initiate(id++, kService, kTopicLiveLink));
            got = Describe(client, 5000);
        } else if (step.rfind("send:", 0) == 0) {
            client.Send(Message::Execute(id++, step.substr(5)));
            continue;
        } else if (step == "terminate") {
            client.Send(Message::Terminate());
            client.Close();
            continue;
        } else if (step.rfind("exec:", 0) == 0 || step.rfind("wait:", 0) == 0) {
            const size_t colon = step.find(':', 5);
            if (colon == std::string::npos) return 2;
            expect = step.substr(5, colon - 5);
            const std::string rest = step.substr(colon + 1);
            if (step[0] == 'e') {
                client.Send(Message::Execute(id++, rest));
                got = Describe(client, expect == "none" ? 500 : 5000);
            } else {
                got = Describe(client, std::atoi(rest.c_str()) * 1000);
            }
        } else {
            std::fprintf(stderr, "ovlink-client: unknown step %s\n", step.c_str());
            return 2;
        }
        std::printf("%s -> %s%s\n", step.c_str(), got.c_str(),
                    got == expect ? "" : (" (expected " + expect + ")").c_str());
        if (got != expect) rc = 1;
    }
    client.Close();

    if (child > 0) {
        int status = 0;
        const int64_t end = ChannelServer::NowMillis() + 30000;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (ChannelServer::NowMillis() >= end) {
                std::fprintf(stderr, "ovlink-client: the program did not end\n");
                kill(child, SIGTERM);
                waitpid(child, &status, 0);
                return 1;
            }
            usleep(50 * 1000);
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::printf("program exit %d\n", code);
        if (code != 0) rc = 1;
    }
    return rc;
}
