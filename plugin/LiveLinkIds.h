#pragma once

// The live-link identifiers the program accepts. A link library's links are
// registered only when GetLinkID returns one of these, and only the first
// link with a given identifier is taken. Identifiers are fixed forever; a
// new link takes the next free one.

#include <cstdint>

inline constexpr uint32_t kAcceptedLinkIds[16] = {
    0x4F564C01,  // the test link of the program's own tests
    0x4F564C02,  // Blender
    0x4F564C03, 0x4F564C04, 0x4F564C05, 0x4F564C06, 0x4F564C07, 0x4F564C08, 0x4F564C09,
    0x4F564C0A, 0x4F564C0B, 0x4F564C0C, 0x4F564C0D, 0x4F564C0E, 0x4F564C0F, 0x4F564C10,
};

inline constexpr uint32_t kTestLinkId = kAcceptedLinkIds[0];
inline constexpr uint32_t kBlenderLinkId = kAcceptedLinkIds[1];

inline constexpr bool IsAcceptedLinkId(uint32_t id) {
    for (const uint32_t accepted : kAcceptedLinkIds) {
        if (accepted == id) return true;
    }
    return false;
}
