/*
 * Transforms the point in place and streams its three components. Each transform is evaluated on
 * the old coordinates and then assigned whole; saving and restoring must keep the same x, y, z
 * order.
 */
#include "kernel/Point3f.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "kernel/FStream.h"
#include "kernel/Matrix3.h"
#include "kernel/Rotation.h"
#include "kernel/StreamIO.h"

using namespace streamio;

Point3f& Point3f::operator*=(const Matrix3& m) {
    *this = m.XformPt(*this);
    return *this;
}

Point3f& Point3f::operator*=(const Rotation& r) {
    *this = r * *this;
    return *this;
}

void Point3f::SaveOn(FStream& stream) const {
    WriteF32(stream, x);
    WriteF32(stream, y);
    WriteF32(stream, z);
}

void Point3f::RestoreFrom(FStream& stream) {
    float px = ReadF32(stream);
    float py = ReadF32(stream);
    float pz = ReadF32(stream);
    x = px;
    y = py;
    z = pz;
}
