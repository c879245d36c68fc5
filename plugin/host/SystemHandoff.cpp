/*
 * Passes a project path from a second start of the program to the one already running, over a
 * local channel. The sending side runs one blocking exchange, an initiate under id 1 and an
 * execute under id 2, each confirmed by an ack with the same id. The serving side is driven by
 * channel callbacks and keeps a single piece of state, the set of connections whose initiate it
 * accepted. An execute counts only from a connection in that set. The path helpers serve both ends
 * of the rule that a path must be absolute and valid UTF-8.
 */
#include "plugin/host/SystemHandoff.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace channel {

namespace {

// Waits for the ack of request id, skipping nothing: any other message is a
// broken conversation.
bool WaitAck(ChannelClient& client, uint32_t id, int timeoutMillis, AckStatus& status) {
    Message answer;
    if (client.Receive(answer, timeoutMillis) != ChannelClient::Received::kMessage) return false;
    if (answer.type != MsgType::kAck || answer.id != id) return false;
    status = answer.Status();
    return true;
}

}  // namespace

// Each of the two waits gets the full timeoutMillis, so a slow server can hold the caller for
// about twice that long.
HandoffResult HandOffPath(const std::string& socketPath, const std::string& absolutePath, int timeoutMillis) {
    ChannelClient client;
    std::string why;
    if (client.Connect(socketPath, why) != ChannelError::kNone) return HandoffResult::kNoServer;
    if (!client.Send(Message::Initiate(1, kService, kTopicSystem))) return HandoffResult::kNoAnswer;
    AckStatus status = AckStatus::kNegative;
    if (!WaitAck(client, 1, timeoutMillis, status)) return HandoffResult::kNoAnswer;
    if (status != AckStatus::kPositive) return HandoffResult::kRefused;
    if (!client.Send(Message::Execute(2, absolutePath))) return HandoffResult::kNoAnswer;
    if (!WaitAck(client, 2, timeoutMillis, status)) return HandoffResult::kNoAnswer;
    // The ack in status has already settled the outcome, so the result of this send is ignored.
    client.Send(Message::Terminate());
    return status == AckStatus::kPositive ? HandoffResult::kHandedOver : HandoffResult::kRefused;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
    std::string out = buffer.data();
    // In the root folder getcwd gives "/", which must not get a second slash: "a" becomes "/a".
    if (out.empty() || out.back() != '/') out += '/';
    return out + path;
}

bool IsValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        size_t extra = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A lone 0xC3 has extra 1 and n 1, so 0 + 1 >= 1 rejects it before the loop reads past the
        // end.
        if (i + extra >= n) return false;  // the sequence runs past the end
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, then gives 0x82 and
            // 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Indexed by extra, the smallest code point that needs that length. C0 AF decodes to 0x2F,
        // below 0x80, and is rejected as overlong.
        static constexpr unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

void SystemTopicServer::OnMessage(ChannelServer& server, uint32_t connection, const Message& message) {
    const bool inConversation = conversations.count(connection) != 0;
    switch (message.type) {
        case MsgType::kInitiate: {
            std::string service;
            std::string topic;
            message.InitiateNames(service, topic);
            if (inConversation || service != kService || topic != kTopicSystem) {
                conversations.erase(connection);
                server.Close(connection);
                return;
            }
            conversations.insert(connection);
            server.Send(connection, Message::Ack(message.id, AckStatus::kPositive));
            return;
        }
        case MsgType::kExecute: {
            if (!inConversation) {
                server.Close(connection);
                return;
            }
            const std::string& path = message.payload;
            const bool acceptable = !path.empty() && path[0] == '/' && IsValidUtf8(path);
            // Without a delivered ack the sender reports kNoAnswer, so the path is not opened here
            // either.
            if (!server.Send(connection, Message::Ack(message.id, acceptable ? AckStatus::kPositive
                                                                             : AckStatus::kNegative))) {
                return;
            }
            if (acceptable && openPath) openPath(path);
            // The connection stays in the set, so it may send further executes until it
            // terminates.
            return;
        }
        case MsgType::kTerminate:
            conversations.erase(connection);
            server.Close(connection);
            return;
        case MsgType::kAck:
            // Nothing of ours waits for an ack on this topic.
            conversations.erase(connection);
            server.Close(connection);
            return;
    }
}

void SystemTopicServer::OnDisconnect(ChannelServer&, uint32_t connection) {
    // Covers a peer that drops without a terminate; erasing a number already removed does nothing.
    conversations.erase(connection);
}

}  // namespace channel
