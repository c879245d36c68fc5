#pragma once

// Texture sizes for OpenGL: every layer image keeps a display copy whose
// sides are powers of two, at least 64, chosen under the budget of the
// preferences: "Max Dimension" (no side above a power of two) or "Max Memory"
// (all layer textures together within a byte count). The renderer uploads
// those copies; it needs no knowledge of the rules below.

#include <cstdint>
#include <vector>

class TextureImage;

// ApplyTextureBudget's mode argument that means "as the preferences say".
constexpr uint16_t kBudgetFromPreferences = 0xFFFF;
constexpr uint16_t kBudgetMaxDimension = 0;
constexpr uint16_t kBudgetMaxMemory = 1;

// The power of two, at least 64 and at most the limit, nearest to size with
// the switch to the next power at 1.5 times the current one. A limit below 65
// gives 64.
int32_t GLSize(int32_t limit, int32_t size);

// A width and height pair of the budget pass; (0, 0) for a layer without image.
struct GLSizePair {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const GLSizePair& o) const { return width == o.width && height == o.height; }
};

// The size limits the budget gives each image (sizes in drawing order, (0, 0)
// for a layer without image). glMax is the OpenGL maximum texture size (below
// 64 counts as 64). Mode 0: every layer gets (value, value). Mode 1: the
// GLSize of each image, halved one side at a time (the largest side above 64
// first) until the total of width x height x 4 bytes is within value.
std::vector<GLSizePair> ComputeTextureBudget(uint16_t mode, uint32_t value, int32_t glMax,
                                             const std::vector<GLSizePair>& imageSizes);

// Recomputes the display sizes of every layer image of the project (and of
// the separate alpha images, which follow their texture exactly) and rebuilds
// the copies that change size. mode kBudgetFromPreferences takes mode and
// value from the live preferences. Allocation failure throws FException
// kOutOfMemory and stops the pass there.
void ApplyTextureBudget(uint16_t mode, uint32_t value);

// The same pass with an explicit OpenGL maximum (offscreen rendering runs it
// with the offscreen context's limit).
void ApplyTextureBudgetWithMax(uint16_t mode, uint32_t value, int32_t glMax);

// Resizes an image's display copies to (GLSize(widthLimit, width),
// GLSize(heightLimit, height)); a limit below 1 means "Max Dimension". False
// when a colour copy of that size already exists.
bool ResizeGLCopies(TextureImage& image, int32_t widthLimit, int32_t heightLimit);
