#pragma once

// Little-endian reading and writing of plain numbers on an FStream, for the
// persistent forms of the kernel types, the project file and the records
// stored in it.

#include <cstdint>
#include <cstring>

#include "kernel/FStream.h"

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

}  // namespace streamio
