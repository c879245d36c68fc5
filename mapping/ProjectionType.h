#pragma once

// How a model point inside a gizmo's frame becomes a texture coordinate.
// The numeric values are stored in project files (as 16-bit values).

#include <cstdint>

enum ProjectionType : uint32_t {
    Planar = 0,
    Cylindrical = 1,
    Spherical = 2,
    ShrinkWrap = 3,
    Implicit = 4,
    Flashlight = 5,
    CustomUV = 6,
};

// Number of projection types; every valid value is below it.
constexpr uint32_t kNumProjectionTypes = 7;

constexpr bool IsValidProjectionType(uint32_t value) {
    return value < kNumProjectionTypes;
}

// Command IDs of the projection button group, in palette order.
constexpr uint32_t kCmdPlanarProjection = 0x9120;
constexpr uint32_t kCmdFlashlightProjection = 0x9121;
constexpr uint32_t kCmdCylindricalProjection = 0x9122;
constexpr uint32_t kCmdSphericalProjection = 0x9123;
constexpr uint32_t kCmdShrinkWrapProjection = 0x9124;
constexpr uint32_t kCmdImplicitProjection = 0x9125;
constexpr uint32_t kCmdCustomUVProjection = 0x9126;
constexpr uint32_t kCmdViewAlign = 0x9130;
constexpr uint32_t kCmdFitToObject = 0x9131;
constexpr uint32_t kCmdFitToObjectSelected = 0x9132;

// The projection type a type command selects; false for any other ID.
constexpr bool ProjectionTypeOfCommand(uint32_t cmd, ProjectionType& type) {
    constexpr ProjectionType kByCommand[] = {Planar,     Flashlight, Cylindrical, Spherical,
                                             ShrinkWrap, Implicit,   CustomUV};
    if (cmd < kCmdPlanarProjection || cmd > kCmdCustomUVProjection) return false;
    type = kByCommand[cmd - kCmdPlanarProjection];
    return true;
}

// The command that selects a projection type.
constexpr uint32_t CommandOfProjectionType(ProjectionType type) {
    constexpr uint32_t kByType[] = {
        kCmdPlanarProjection,   kCmdCylindricalProjection, kCmdSphericalProjection, kCmdShrinkWrapProjection,
        kCmdImplicitProjection, kCmdFlashlightProjection,  kCmdCustomUVProjection};
    return type < kNumProjectionTypes ? kByType[type] : 0;
}
