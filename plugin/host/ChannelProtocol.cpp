/*
 * Builds messages, turns them into length-prefixed frames and cuts a received byte stream back
 * into messages. IsValidMessage is the one payload check for both directions: EncodeMessage
 * asserts it, while FrameDecoder::Next fails the stream on it. The decoder buffers whatever Feed
 * brings, so frames may arrive split or several together; call Next until it stops returning
 * kGotMessage.
 */
#include "plugin/host/ChannelProtocol.h"

#include <cassert>

namespace channel {

namespace {

// Lowest byte first whatever the machine's own order: 65536 becomes 00 00 01 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    // Without the cast to uint8_t, a byte of 0x80 or more could be sign-extended and overwrite the
    // higher bytes with ones.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}

}  // namespace

Message Message::Initiate(uint32_t id, std::string_view service, std::string_view topic) {
    Message m;
    m.type = MsgType::kInitiate;
    m.id = id;
    m.payload.assign(service);
    m.payload.push_back('\0');
    m.payload.append(topic);
    return m;
}

Message Message::Execute(uint32_t id, std::string_view command) {
    Message m;
    m.type = MsgType::kExecute;
    m.id = id;
    m.payload.assign(command);
    return m;
}

Message Message::Ack(uint32_t id, AckStatus status) {
    Message m;
    m.type = MsgType::kAck;
    m.id = id;
    m.payload.assign(1, static_cast<char>(status));
    return m;
}

Message Message::Terminate() {
    // A default Message already is a terminate: that type, id 0, no payload.
    return Message{};
}

bool Message::InitiateNames(std::string& service, std::string& topic) const {
    if (type != MsgType::kInitiate) return false;
    const size_t zero = payload.find('\0');
    // Both names must be non-empty. For "a", zero, "b" the zero is at 1 and the size is 3, so the
    // topic starts at 2.
    if (zero == std::string::npos || zero == 0 || zero + 1 >= payload.size()) return false;
    if (payload.find('\0', zero + 1) != std::string::npos) return false;
    service = payload.substr(0, zero);
    topic = payload.substr(zero + 1);
    return true;
}

AckStatus Message::Status() const {
    assert(type == MsgType::kAck && payload.size() == 1);
    return static_cast<AckStatus>(payload[0]);
}

bool IsValidMessage(const Message& message) {
    if (message.payload.size() > kMaxFrameBytes - kFrameHeaderBytes) return false;
    switch (message.type) {
        case MsgType::kInitiate: {
            std::string service;
            std::string topic;
            return message.InitiateNames(service, topic);
        }
        case MsgType::kExecute:
            return message.payload.find('\0') == std::string::npos;
        case MsgType::kAck:
            // Compared as unsigned, since a byte such as 0xFF could otherwise read as -1 and pass.
            return message.payload.size() == 1 && static_cast<uint8_t>(message.payload[0]) <= 2;
        case MsgType::kTerminate:
            return message.payload.empty();
    }
    return false;
}

std::string EncodeMessage(const Message& message) {
    assert(IsValidMessage(message));
    std::string out;
    out.reserve(4 + kFrameHeaderBytes + message.payload.size());
    PutU32(out, static_cast<uint32_t>(kFrameHeaderBytes + message.payload.size()));
    out.push_back(static_cast<char>(message.type));
    PutU32(out, message.id);
    out += message.payload;
    return out;
}

void FrameDecoder::Feed(const void* data, size_t size) {
    if (failed) return;
    buffer.append(static_cast<const char*>(data), size);
}

FrameDecoder::Result FrameDecoder::Next(Message& out) {
    if (failed) return kBadFrame;
    if (buffer.size() < 4) return kNeedMore;
    const uint32_t length = GetU32(buffer.data());
    // The length is judged as soon as it is known, so that an absurd prefix
    // never makes us wait for (or buffer) a body that will not come.
    if (length < kFrameHeaderBytes || length > kMaxFrameBytes) {
        failed = true;
        buffer.clear();
        return kBadFrame;
    }
    // The prefix does not count itself. An execute of "abc" has length 8 and takes 12 bytes, its
    // payload starting at offset 9.
    if (buffer.size() < 4 + static_cast<size_t>(length)) return kNeedMore;
    Message message;
    message.type = static_cast<MsgType>(static_cast<uint8_t>(buffer[4]));
    message.id = GetU32(buffer.data() + 5);
    message.payload.assign(buffer, 4 + kFrameHeaderBytes, length - kFrameHeaderBytes);
    // Bytes after this frame stay buffered for the next call.
    buffer.erase(0, 4 + static_cast<size_t>(length));
    const uint8_t type = static_cast<uint8_t>(message.type);
    if (type < 1 || type > 4 || !IsValidMessage(message)) {
        failed = true;
        buffer.clear();
        return kBadFrame;
    }
    // The output is written only on success, so the caller's message is untouched by the other
    // results.
    out = std::move(message);
    return kGotMessage;
}

}  // namespace channel
