#pragma once

// The choice of an OpenGL pixel format among the formats a context layer
// offers (window formats, offscreen configs), by a fixed scoring rule. The
// function is pure: the caller lists the formats and says how to set one.
//
// A candidate has every required flag, the same double-buffer and stereo
// settings as asked (compared exactly), the asked pixel type, a non-zero
// count wherever a non-zero colour, alpha, depth, accumulation or stencil
// count is asked, at least the asked auxiliary buffers, and is a main-plane
// format. Score: 1000 for a generic (software) format, plus for each asked
// non-zero count (asked - offered) x 16 when it offers fewer, else
// (offered - asked). The lowest score wins, ties keep the earlier format.
// When setting the winner fails it is excluded and the search runs again.

#include <cstdint>
#include <functional>
#include <vector>

// Format flags.
enum : uint32_t {
    kPFDoubleBuffer = 0x01,
    kPFStereo = 0x02,
    kPFDrawToWindow = 0x04,
    kPFDrawToBitmap = 0x08,
    kPFSupportOpenGL = 0x20,
    kPFGenericFormat = 0x40,  // a software implementation
};

enum : uint8_t {
    kPFTypeRGBA = 0,
    kPFTypeColorIndex = 1,
};

enum : uint8_t {
    kPFMainPlane = 0,
    kPFOverlayPlane = 1,
    kPFUnderlayPlane = 2,
};

struct PixelFormatDesc {
    uint32_t flags = 0;
    uint8_t pixelType = kPFTypeRGBA;
    uint8_t colorBits = 0;
    uint8_t alphaBits = 0;
    uint8_t depthBits = 0;
    uint8_t accumBits = 0;
    uint8_t stencilBits = 0;
    uint8_t auxBuffers = 0;
    uint8_t layerType = kPFMainPlane;
};

// What the model and texture windows ask for, and what offscreen rendering
// asks for.
PixelFormatDesc WindowFormatRequest();
PixelFormatDesc OffscreenFormatRequest();

// The score of a format for the request, or -1 when it is no candidate.
int32_t ScorePixelFormat(const PixelFormatDesc& offered, const PixelFormatDesc& requested);

// The format number (1-based position in formats) that was set, or 0 when
// none could be. trySet is called with the number of each winner until it
// returns true; without trySet the first winner counts as set.
int32_t ChoosePixelFormat(const std::vector<PixelFormatDesc>& formats, const PixelFormatDesc& requested,
                          const std::function<bool(int32_t)>& trySet = {});
