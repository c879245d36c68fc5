/*
 * Picks a pixel format by giving every candidate a penalty and trying the cheapest first. The two
 * request functions build the descriptions to match, ScorePixelFormat rejects or rates one offer
 * against a request, and ChoosePixelFormat repeats the search until a format can be set or no
 * candidate is left.
 */
#include "render/PixelFormat.h"

namespace {

// A shortfall weighs 16 times as much as a surplus: for 24 requested bits, 16 offered cost 8 * 16
// = 128 but 32 offered cost only 8.
int32_t CountScore(uint8_t offered, uint8_t requested) {
    if (requested == 0) return 0;
    if (offered < requested) return (requested - offered) * 16;
    return offered - requested;
}

}  // namespace

PixelFormatDesc WindowFormatRequest() {
    PixelFormatDesc d;
    d.flags = kPFDrawToWindow | kPFSupportOpenGL | kPFDoubleBuffer;
    d.pixelType = kPFTypeRGBA;
    d.colorBits = 24;
    d.depthBits = 32;
    return d;
}

PixelFormatDesc OffscreenFormatRequest() {
    PixelFormatDesc d;
    // Without kPFDoubleBuffer here, the exact comparison in ScorePixelFormat rejects
    // double-buffered formats for offscreen use.
    d.flags = kPFDrawToBitmap | kPFSupportOpenGL;
    d.pixelType = kPFTypeRGBA;
    d.colorBits = 24;
    d.depthBits = 32;
    return d;
}

int32_t ScorePixelFormat(const PixelFormatDesc& offered, const PixelFormatDesc& requested) {
    constexpr uint32_t kExact = kPFDoubleBuffer | kPFStereo;
    // The generic flag is left out of the required ones because it is charged for in the score,
    // and the exact ones because they get their own test.
    const uint32_t required = requested.flags & ~(kExact | kPFGenericFormat);
    if ((offered.flags & required) != required) return -1;
    if ((offered.flags & kExact) != (requested.flags & kExact)) return -1;
    if (offered.pixelType != requested.pixelType) return -1;
    const uint8_t counts[][2] = {{offered.colorBits, requested.colorBits},
                                 {offered.alphaBits, requested.alphaBits},
                                 {offered.depthBits, requested.depthBits},
                                 {offered.accumBits, requested.accumBits},
                                 {offered.stencilBits, requested.stencilBits}};
    for (const auto& c : counts)
        if (c[1] != 0 && c[0] == 0) return -1;
    // Auxiliary buffers only have to suffice; a surplus adds nothing to the score.
    if (offered.auxBuffers < requested.auxBuffers) return -1;
    if (offered.layerType != kPFMainPlane) return -1;

    int32_t score = (offered.flags & kPFGenericFormat) ? 1000 : 0;
    for (const auto& c : counts) score += CountScore(c[0], c[1]);
    return score;
}

int32_t ChoosePixelFormat(const std::vector<PixelFormatDesc>& formats, const PixelFormatDesc& requested,
                          const std::function<bool(int32_t)>& trySet) {
    std::vector<bool> excluded(formats.size(), false);
    for (;;) {
        int32_t best = 0;
        int32_t bestScore = 0;
        for (size_t i = 0; i < formats.size(); ++i) {
            if (excluded[i]) continue;
            const int32_t score = ScorePixelFormat(formats[i], requested);
            if (score < 0) continue;
            // Zero is a valid best score, so best == 0 marks that nothing has been found yet. With
            // scores -1, 8, 8 format 2 wins, and format 3 follows if trySet refuses 2.
            if (best == 0 || score < bestScore) {
                best = static_cast<int32_t>(i + 1);
                bestScore = score;
            }
        }
        if (best == 0) return 0;
        if (!trySet || trySet(best)) return best;
        // One format drops out per failed round, which guarantees that the outer loop ends.
        excluded[static_cast<size_t>(best - 1)] = true;
    }
}
