#pragma once

// Renders the project's layers, blended as in the model viewport, into a
// target texture-coordinate space: the model's own texture coordinates
// (target -1) or those that one layer's mapping gives. Each model face is
// drawn where the target puts it, with every layer's texture coordinates of
// that face, so the image is a texture for the model in the target layout.
//
// The orthographic projection maps the square 0..1 onto the output; faces
// whose target coordinates run past an edge of a target layer that tiles
// are drawn again shifted by one in that direction, so they wrap around.
// Hidden faces of the model are left at the background colour.
//
// SetSize and Render need the offscreen context current.

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/Point3f.h"

class BitArray;
class TriMesh;
class UVMesh;
struct TriangleFilter;

// Whether a width x height output fits the viewport limits (dims as
// GL_MAX_VIEWPORT_DIMS gives them).
bool FitsViewport(uint32_t width, uint32_t height, const int32_t dims[2]);

// False when the size exceeds the current context's maximum viewport;
// otherwise sets the whole drawing state for rendering into texture space:
// the square 0..1 fills the width x height viewport, lighting gives material
// colours unshaded, no depth test, modulated textures with linear filters.
bool SetUVSpaceState(uint32_t width, uint32_t height);

class UVRenderer {
  public:
    UVRenderer();
    ~UVRenderer();
    UVRenderer(const UVRenderer&) = delete;
    UVRenderer& operator=(const UVRenderer&) = delete;

    // Builds the flat mesh of the target's texture coordinates and the table
    // of every layer's texture coordinates. False when the target layer's
    // mapping is not valid, when the model has no texture coordinates of
    // its own for target -1, or when there is no model. A failed allocation
    // throws GLPixmap::GLPixmapErr (0 vertices, 1 faces, 2 the mesh).
    bool SetTarget(int32_t target);
    // False when the size exceeds the context's maximum viewport; otherwise
    // records it and sets the drawing state, projection and viewport.
    bool SetSize(uint32_t width, uint32_t height);
    // Clears to the background and draws the base surface and every visible
    // layer. extraHidden (optional, one bit per face) hides more faces for
    // this render only.
    void Render(const BitArray* extraHidden = nullptr);
    // Draws white where any face is drawn (the same faces and tiling copies
    // as Render) on black: the islands of the target layout.
    void RenderCoverage(const BitArray* extraHidden = nullptr);

    // The tiling of the target (kTileU/kTileV bits; 0 for the model's own
    // coordinates).
    uint32_t TargetTiling() const;
    const TriMesh* FlatMesh() const { return flatMesh.get(); }

    Point3f baseColor;
    Point3f backgroundColor;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t target = -1;
    // Draws with glBegin/glVertex instead of vertex arrays: the former path,
    // the same pixels, kept as the reference the arrays are measured and
    // tested against.
    bool immediateMode = false;

  private:
    void Release();
    void Draw(const UVMesh* uvs, const TriangleFilter& filter);
    std::vector<std::pair<float, float>> CopyOffsets() const;

    std::unique_ptr<TriMesh> flatMesh;
    std::vector<const UVMesh*> layerUVs;  // per layer index; null without image or mapping
    std::vector<float> corners;           // the vertex arrays' memory, kept between passes
};
