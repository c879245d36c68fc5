#include "kernel/Point2i.h"

#include <bit>
#include <cstdint>

#include "kernel/FStream.h"

namespace {

// Each component is its own 4-byte little-endian block.
void WriteI32(FStream& s, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
    s.WriteBlock(&u, 4);
}

int32_t ReadI32(FStream& s) {
    uint32_t u = 0;
    s.ReadBlock(&u, 4);
    if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
    return static_cast<int32_t>(u);
}

}  // namespace

void Point2i::SaveOn(FStream& stream) const {
    WriteI32(stream, x);
    WriteI32(stream, y);
}

void Point2i::RestoreFrom(FStream& stream) {
    int32_t px = ReadI32(stream);
    int32_t py = ReadI32(stream);
    x = px;
    y = py;
}
