// The live-link host: loading link libraries, the conversation on the
// channel and its command parser, with the real socket and the test link.

#include "livelink/LinkTestSupport.h"

using namespace linktest;

namespace {

// Writes the number as four bytes, lowest first, whatever the machine's byte order: 24 becomes
// 0x18 0 0 0.
std::string LengthPrefix(uint32_t n) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return out;
}

}  // namespace

TEST_F(LinkTest, OnlyLinksThatKeepTheContractAreRegistered) {
    struct Case {
        const char* library;
        uint32_t links;
    };
    const Case cases[] = {
        {"tl_link", 1},   {"tl_duplicate", 1},  {"tl_neither", 0},       {"tl_bad_id", 0},
        {"tl_throws", 0}, {"tl_null_names", 0}, {"tl_wrong_version", 0},
    };
    for (const Case& c : cases) {
        // Unloading first makes the counts below belong to this one library.
        host().UnloadLiveLinks();
        LoadLinks({c.library});
        EXPECT_EQ(host().NumLinks(), c.links) << c.library;
        EXPECT_EQ(host().NumModules(), c.links > 0 ? 1u : 0u)
            << c.library << ": a library without links goes";
        if (c.links == 1) {
            String name;
            host().GetLink(0)->GetLinkName(name);
            EXPECT_STREQ(name.CStr(), "Test") << c.library << ": the first of two with one identifier";
        }
    }
    // The same library found again (the program folder, then Plugins): its
    // link's identifier is taken, so the second copy goes.
    host().UnloadLiveLinks();
    // Each LoadLinks call makes a new folder, so the second call offers the same library under
    // another path while the first is still loaded.
    LoadLinks({"tl_link"});
    LoadLinks({"tl_link"});
    EXPECT_EQ(host().NumLinks(), 1u);
}

TEST_F(LinkTest, EachCommandGetsItsResultCode) {
    LoadLinks({"tl_link"});
    Serve();
    ChannelClient client;
    // Only the initiate is done here; choosing the link is left to the table, whose first row
    // needs a conversation without one.
    Converse(client, false);
    struct Case {
        std::string command;
        Reply reply;
    };
    // The rows share one conversation, so their order matters. A malformed command is refused but
    // does not end it, or the valid setlink further down could not succeed. After the first
    // accepted texturize, which gets no ack while it is pending, further commands are answered
    // busy.
    const Case cases[] = {
        {"[texturize]", Reply::kNegative},  // no link yet
        {"[setlink(Test)]", Reply::kNegative},
        {"[SetLink(\"Test\")]", Reply::kNegative},
        {"[setlink(\"Test\") ]", Reply::kNegative},
        {"[setlink(\"Te\"st\")]", Reply::kNegative},
        {"[setlink(\"\xC3(\")]", Reply::kNegative},  // invalid UTF-8
        {"[]", Reply::kNegative},
        {"ab", Reply::kNegative},
        {"[nothing]", Reply::kNegative},
        {std::string(60000, '['), Reply::kNegative},
        {"[setlink(\"Test\")]", Reply::kPositive},
        {"[texturize(\"cube\")]", Reply::kNone},    // pending
        {"[texturize(\"cube\")]", Reply::kBusy},
        {"[setlink(\"Test\")]", Reply::kBusy},
    };
    // Each step gets its own id, and Step checks that the ack carries it. The ids must not be 0,
    // because Next skips the check for 0.
    uint32_t id = 10;
    for (const Case& c : cases) {
        EXPECT_EQ(Step(client, Message::Execute(id++, c.command)), c.reply)
            << c.command.substr(0, 40) << " -> " << ReplyName(c.reply);
    }
    ASSERT_TRUE(host().isLinkPending());
    ASSERT_EQ(control->requests.size(), 1u) << "the busy request never reached the link";
    EXPECT_EQ(control->requests[0], "(\"cube\")") << "the argument keeps its parentheses and quotes";
    EXPECT_EQ(shell.modelsInstalled, 1);
    EXPECT_TRUE(TheProject().HasModel());
    // The setlink answered busy did not connect the link a second time.
    EXPECT_EQ(control->connects, 1);
}

TEST_F(LinkTest, ASecondSetlinkEndsTheConversation) {
    LoadLinks({"tl_link"});
    Serve();
    ChannelClient client;
    Converse(client);
    // Nothing is pending here, so the repeated setlink is refused and closes the conversation;
    // during a pending request it would only be answered busy.
    EXPECT_EQ(Step(client, Message::Execute(4, "[setlink(\"Test\")]")), Reply::kNegative);
    EXPECT_EQ(Next(client), Reply::kClosed);
    EXPECT_EQ(control->disconnects, 1);
}

TEST_F(LinkTest, RefusedTexturizeLeavesNothingPending) {
    LoadLinks({"tl_link"});
    Serve();
    ChannelClient client;
    Converse(client);
    // Makes the link refuse the request. The conversation and the chosen link survive, so the
    // second texturize goes through without a new setlink.
    control->texturize = false;
    EXPECT_EQ(Step(client, Message::Execute(3, "[texturize(\"cube\")]")), Reply::kNegative);
    EXPECT_FALSE(host().isLinkPending());
    control->texturize = true;
    EXPECT_EQ(Step(client, Message::Execute(4, "[texturize(\"cube\")]")), Reply::kNone);
    EXPECT_TRUE(host().isLinkPending());
}

TEST_F(LinkTest, UnknownLinkEndsTheConversationAndAProgramTheHostStarted) {
    LoadLinks({"tl_link"});
    Serve();
    for (const bool inControl : {true, false}) {
        host().SetUserInControl(inControl);
        // The shell outlives the round, so its record is cleared before each one.
        shell.ended = false;
        ChannelClient client;
        Converse(client, false);
        client.Send(Message::Execute(5, "[setlink(\"Nope\")]"));
        Pump();
        EXPECT_EQ(Next(client, 5), Reply::kNegative);
        EXPECT_EQ(Next(client), Reply::kClosed) << "terminate, then the end";
        EXPECT_FALSE(host().HasConversation());
        // The program is ended only in the round where the user is not in control.
        EXPECT_EQ(shell.ended, !inControl);
    }
    // A link that refuses to connect ends it the same way.
    host().SetUserInControl(true);
    // This time the name is known and the link itself refuses, which must also leave no current
    // link behind.
    control->connect = false;
    ChannelClient client;
    Converse(client, false);
    EXPECT_EQ(Step(client, Message::Execute(6, "[setlink(\"Test\")]")), Reply::kNegative);
    EXPECT_EQ(Next(client), Reply::kClosed);
    EXPECT_EQ(host().CurrentLink(), nullptr);
}

TEST_F(LinkTest, InitiateIsAnsweredOnlyWithoutAConversationOrProject) {
    LoadLinks({"tl_link"});
    Serve();
    struct Case {
        const char* what;
        Message initiate;
        bool projectOpen;
    };
    // Each row breaks one condition and keeps the others, so each refusal has a single cause.
    const Case cases[] = {
        {"a project is open", Message::Initiate(1, kService, kTopicLiveLink), true},
        {"another topic", Message::Initiate(1, kService, kTopicSystem), false},
        {"another service", Message::Initiate(1, "Other", kTopicLiveLink), false},
    };
    for (const Case& c : cases) {
        shell.projectOpen = c.projectOpen;
        ChannelClient client;
        Connect(client);
        EXPECT_EQ(Step(client, c.initiate), Reply::kClosed) << c.what << ": closed unanswered";
        EXPECT_FALSE(host().HasConversation()) << c.what;
    }
    shell.projectOpen = false;
    ChannelClient first;
    // Beyond starting the conversation this installs a model, which sets shell.projectOpen again.
    MakePending(first);
    // A second peer during the conversation: closed unanswered, and its
    // commands never count.
    ChannelClient second;
    Connect(second);
    EXPECT_EQ(Step(second, Message::Initiate(1, kService, kTopicLiveLink)), Reply::kClosed);
    ChannelClient third;
    Connect(third);
    // This peer never sent an initiate; its command closes its own connection and leaves the
    // pending request alone.
    EXPECT_EQ(Step(third, Message::Execute(7, "[texturize(\"cube\")]")), Reply::kClosed) << "not the client";
    EXPECT_EQ(Step(first, Message::Execute(8, "[texturize(\"cube\")]")), Reply::kBusy) << "the first goes on";
}

TEST_F(LinkTest, TheClientEndingTheConversationDropsTheRequestUnanswered) {
    LoadLinks({"tl_link"});
    Serve();
    {
        ChannelClient client;
        // Installing the model sets shell.projectOpen, and an initiate is refused while that is
        // set. The flag is therefore cleared by hand before each later conversation.
        MakePending(client);
        EXPECT_EQ(Step(client, Message::Terminate()), Reply::kClosed) << "our terminate answers it; no ack";
        EXPECT_FALSE(host().isLinkPending());
        EXPECT_EQ(host().CurrentLink(), nullptr);
        EXPECT_EQ(control->disconnects, 1);
    }
    {
        // Going away counts as terminate.
        shell.projectOpen = false;
        ChannelClient client;
        MakePending(client);
        client.Close();
        // The server learns of the closed socket only when it is pumped.
        Pump();
        EXPECT_FALSE(host().HasConversation());
        EXPECT_EQ(control->disconnects, 2);
    }
    // A new conversation can start (no project open in the shell's view).
    shell.projectOpen = false;
    ChannelClient again;
    Converse(again);
    EXPECT_TRUE(host().HasConversation());
}

TEST_F(LinkTest, BrokenFramesEndTheConversationWithoutBlocking) {
    LoadLinks({"tl_link"});
    Serve();
    const std::string nul = [] {
        std::string payload = "[texturize(\"a\0b\")]";
        // The explicit length is needed because the constructor above stops at the first zero
        // byte, after 13 characters. The 19 bytes are the command's 18 characters, the embedded
        // zero among them, and the literal's closing zero.
        payload.assign("[texturize(\"a\0b\")]", 19);
        // The 5 counts the single byte and the four-byte number placed before the payload, so the
        // prefix says 5 + 19 = 24 and does not count itself.
        std::string frame = LengthPrefix(static_cast<uint32_t>(5 + payload.size()));
        frame.push_back(2);
        frame += LengthPrefix(3);
        return frame + payload;
    }();
    const std::string execute = EncodeMessage(Message::Execute(3, "[texturize(\"cube\")]"));
    struct Case {
        const char* what;
        std::string bytes;
        bool needsSweep;
    };
    // The two oversized lengths must be refused from the prefix alone, since the announced bytes
    // never come. The half message has a valid length, so only the passing of time can end it.
    const Case cases[] = {
        {"an embedded zero byte", nul, false},
        {"a length of 0xFFFFFFFF", LengthPrefix(0xFFFFFFFFu), false},
        {"over the cap", LengthPrefix(kMaxFrameBytes + 1) + std::string(100, 'x'), false},
        {"half a message, then silence", execute.substr(0, execute.size() / 2), true},
    };
    for (const Case& c : cases) {
        shell.projectOpen = false;
        ChannelClient client;
        Converse(client);
        // The control keeps counting through all rounds, so each round compares with its own
        // starting value.
        const int before = control->disconnects;
        client.SendBytes(c.bytes);
        Pump();
        if (c.needsSweep) {
            EXPECT_TRUE(host().HasConversation()) << c.what << ": waits, without blocking";
            // Passing a time kStallMillis ahead makes the connection count as stalled without the
            // test having to wait.
            server->Sweep(ChannelServer::NowMillis() + ChannelServer::kStallMillis);
        }
        EXPECT_FALSE(host().HasConversation()) << c.what;
        EXPECT_EQ(control->disconnects, before + 1) << c.what;
        EXPECT_EQ(Next(client), Reply::kClosed) << c.what;
        // Neither the command with the zero byte nor the half one may reach the link.
        EXPECT_TRUE(control->requests.empty()) << c.what;
    }
}

TEST_F(LinkTest, LinkTextsNameTheHost) {
    LoadLinks({"tl_link"});
    Serve();
    ChannelClient client;
    // The texts take the host's name from the connected link, so a conversation is needed but no
    // pending request; ConfirmEndLink asks even without one.
    Converse(client);
    EXPECT_STREQ(host().MenuText().CStr(), "&Zap to Test Host...");
    ui.AnswerMessage(kDlgResultCancel);
    EXPECT_FALSE(host().ConfirmEndLink());
    const ScriptedPrompt& p = ui.OnlyPrompt();
    EXPECT_EQ(p.text,
              "This action will terminate the TolvikLink with Test Host. Do you wish to continue anyway?");
    EXPECT_EQ(p.caption, "TolvikLink");
    EXPECT_EQ(p.flags, kDlgOKCancel | kDlgIconQuestion);
}
