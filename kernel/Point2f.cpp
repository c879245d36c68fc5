#include "kernel/Point2f.h"

#include <bit>
#include <cstdint>

#include "kernel/FStream.h"

namespace {

// Each component is its own 4-byte little-endian block.
void WriteF32(FStream& s, float v) {
    uint32_t u = std::bit_cast<uint32_t>(v);
    if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
    s.WriteBlock(&u, 4);
}

float ReadF32(FStream& s) {
    uint32_t u = 0;
    s.ReadBlock(&u, 4);
    if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
    return std::bit_cast<float>(u);
}

}  // namespace

void Point2f::SaveOn(FStream& stream) const {
    WriteF32(stream, x);
    WriteF32(stream, y);
}

void Point2f::RestoreFrom(FStream& stream) {
    float px = ReadF32(stream);
    float py = ReadF32(stream);
    x = px;
    y = py;
}
