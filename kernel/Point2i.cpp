/*
 * Streams the point as two signed 32-bit values; both methods must keep the same x, y order.
 */
#include "kernel/Point2i.h"

#include <bit>
#include <cstdint>

#include "kernel/FStream.h"
#include "kernel/StreamIO.h"

using namespace streamio;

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
