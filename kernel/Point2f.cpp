/*
 * Writes and reads the point through streamio; both methods must keep the same x, y order.
 */
#include "kernel/Point2f.h"

#include <bit>
#include <cstdint>

#include "kernel/FStream.h"
#include "kernel/StreamIO.h"

using namespace streamio;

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
