#pragma once

// The wire format of the program's local message channel: the conversation
// between the running program and other programs of the same user (a second
// start of the program handing over a project path, host applications'
// live-link plug-ins). docs/livelink-protocol.md describes it for plug-in
// writers; this header is the reference.
//
// Transport: one Unix-domain stream socket per topic (see LocalChannel.h for
// where it lives). Only processes of the same user may connect; anyone else
// is disconnected before a byte of theirs is read.
//
// Every message is one frame:
//
//   u32 length   little-endian; the number of bytes that follow, 5 .. 65536
//   u8  type     1 initiate, 2 execute, 3 ack, 4 terminate
//   u32 id       little-endian; chosen by the sender of initiate and execute,
//                echoed by the ack that answers them; 0 in terminate
//   ... payload  length - 5 bytes:
//                initiate   the service name, one zero byte, the topic name
//                execute    the command text (UTF-8, no zero byte)
//                ack        one byte: 0 negative, 1 positive, 2 busy
//                terminate  nothing
//
// A frame that breaks these rules (a length outside 5 .. 65536, an unknown
// type, a payload its type does not allow) ends the connection.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace channel {

inline constexpr char kService[] = "Orvana PRO";
inline constexpr char kTopicSystem[] = "System";
inline constexpr char kTopicLiveLink[] = "LiveLink";

// Bytes of a frame after its length prefix: at least type and id, at most
// the cap.
inline constexpr uint32_t kFrameHeaderBytes = 5;
inline constexpr uint32_t kMaxFrameBytes = 64 * 1024;

enum class MsgType : uint8_t {
    kInitiate = 1,
    kExecute = 2,
    kAck = 3,
    kTerminate = 4,
};

enum class AckStatus : uint8_t {
    kNegative = 0,
    kPositive = 1,
    kBusy = 2,
};

struct Message {
    MsgType type = MsgType::kTerminate;
    uint32_t id = 0;
    std::string payload;

    static Message Initiate(uint32_t id, std::string_view service, std::string_view topic);
    static Message Execute(uint32_t id, std::string_view command);
    static Message Ack(uint32_t id, AckStatus status);
    static Message Terminate();

    // The parts of an initiate payload; false when it is not one.
    bool InitiateNames(std::string& service, std::string& topic) const;
    // The status of an ack.
    AckStatus Status() const;
};

// The frame of a message, prefix included. The message must satisfy
// IsValidMessage.
std::string EncodeMessage(const Message& message);

// Whether a decoded message keeps the payload rules of its type.
bool IsValidMessage(const Message& message);

// Splits a byte stream into messages. Bytes are appended as they arrive;
// Next hands out complete messages one by one. After an error the decoder
// stays failed: the connection must be closed.
class FrameDecoder {
  public:
    enum Result { kNeedMore, kGotMessage, kBadFrame };

    void Feed(const void* data, size_t size);
    Result Next(Message& out);
    // Bytes of an incomplete frame are waiting.
    bool HasPartial() const { return !failed && !buffer.empty(); }
    bool Failed() const { return failed; }

  private:
    std::string buffer;
    bool failed = false;
};

}  // namespace channel
