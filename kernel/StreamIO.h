#pragma once

// Little-endian reading and writing of plain numbers on an FStream, for the
// persistent forms of the kernel types, the project file and the records
// stored in it.

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/String.h"

namespace streamio {

inline uint8_t ReadU8(FStream& s) {
    uint8_t v;
    s.ReadBlock(&v, 1);
    return v;
}

inline uint16_t ReadU16(FStream& s) {
    uint8_t b[2];
    s.ReadBlock(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t ReadU32(FStream& s) {
    uint8_t b[4];
    s.ReadBlock(b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline int32_t ReadI32(FStream& s) {
    return static_cast<int32_t>(ReadU32(s));
}

inline float ReadF32(FStream& s) {
    const uint32_t bits = ReadU32(s);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline void WriteU8(FStream& s, uint8_t v) {
    s.WriteBlock(&v, 1);
}

inline void WriteU16(FStream& s, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    s.WriteBlock(b, 2);
}

inline void WriteU32(FStream& s, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    s.WriteBlock(b, 4);
}

inline void WriteI32(FStream& s, int32_t v) {
    WriteU32(s, static_cast<uint32_t>(v));
}

inline void WriteF32(FStream& s, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteU32(s, bits);
}

// Bytes between the position and the end of the stream.
inline int64_t BytesLeft(const FStream& s) {
    return static_cast<int64_t>(s.GetLength()) - static_cast<int64_t>(s.GetPos());
}

// Refuses a count whose smallest possible encoding does not fit in what is
// left of the stream, before anything is allocated from it.
inline void CheckCount(const FStream& s, uint64_t count, uint64_t minBytesEach) {
    if (count * minBytesEach > static_cast<uint64_t>(BytesLeft(s) < 0 ? 0 : BytesLeft(s))) {
        throw FException(FException::kBadFileFormat);
    }
}

// Collects the little-endian fields of a record and writes them as one
// block. Every WriteBlock is a system call, so a record of many small
// fields (a control-point list, a layer info) costs one call instead of one
// per field. Flush() writes what is collected; Stream() flushes first and
// hands out the stream for persistent forms that write themselves.
class BlockWriter {
  public:
    explicit BlockWriter(FStream& s) : stream(s) { bytes.reserve(256); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // The persistent form of String: ASCII text of at most the stored
    // maximum is encoded here (one UTF-16 unit per byte); anything else is
    // left to String::SaveOn.
    void Str(const String& text) {
        const char* p = text.CStr();
        const size_t n = p != nullptr ? std::strlen(p) : 0;
        bool ascii = n <= kMaxStoredStringUnits;
        for (size_t i = 0; ascii && i < n; ++i) ascii = static_cast<unsigned char>(p[i]) < 0x80;
        if (!ascii) {
            text.SaveOn(Stream());
            return;
        }
        U16(static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i) U16(static_cast<uint8_t>(p[i]));
    }

    void Flush() {
        if (bytes.empty()) return;
        stream.WriteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
        bytes.clear();
    }
    FStream& Stream() {
        Flush();
        return stream;
    }

    // The most UTF-16 units a stored String holds.
    static constexpr size_t kMaxStoredStringUnits = 512;

  private:
    FStream& stream;
    std::vector<uint8_t> bytes;
};

}  // namespace streamio
