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

// One rectangle of the output drawn on its own context (pixels, from the
// lower left).
struct BakeTile {
    uint32_t x, y, width, height;
};

// The edge of a bake tile in pixels (a multiple of the rasteriser's 64-pixel
// bins).
constexpr uint32_t kBakeTileSize = 1024;

// The tiles of a width x height output, row by row from the bottom: squares
// of kBakeTileSize cut by the output's right and top edges. They depend on
// the size alone, never on the machine, so the bake's bytes do not either.
std::vector<BakeTile> BakeTiles(uint32_t width, uint32_t height);

// For each tile of BakeTiles(width, height), the faces (ascending) among
// those listed by `faces` (one bit per face of the mesh; null: all) whose
// bounding box in the output, with the mesh shifted by (dx, dy) in texture
// space and widened by a pixel each way, meets the tile. A face with a
// corner that is not finite meets no tile. Runs on the worker pool.
std::vector<std::vector<uint32_t>> FacesPerTile(const TriMesh& mesh, const BitArray* faces, uint32_t width,
                                                uint32_t height, float dx, float dy);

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

    // Whether the output is drawn in tiles (more than one tile, arrays).
    bool DrawsTiles() const;
    // Render (or, with coverage, RenderCoverage) drawn tile by tile on
    // worker contexts of the shared context's group, in parallel on the
    // worker pool, each tile from only the faces that meet it, read straight
    // into the raster (bottom-up BGR, rows of RowBytes(width) bytes). Needs
    // the offscreen context current (the layer textures are made there) and
    // leaves the shared context bound again. False, with the raster
    // incomplete, when no worker context could be had.
    bool RenderTiles(uint8_t* raster, const BitArray* extraHidden, bool coverage);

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
    // Draws large outputs in tiles on several worker contexts (DrawsTiles),
    // the same bytes as on the one offscreen context. Off by default: on
    // llvmpipe every context feeds the one rasteriser, which does most of
    // the work, and on a loaded machine the tiles were measured no faster.
    bool tiles = false;

  private:
    struct PassSet;
    void Release();
    std::unique_ptr<PassSet> MakePasses();
    static void FreePasses(PassSet& set);
    void Draw(const UVMesh* uvs, const TriangleFilter& filter);
    std::vector<std::pair<float, float>> CopyOffsets() const;

    std::unique_ptr<TriMesh> flatMesh;
    std::vector<const UVMesh*> layerUVs;  // per layer index; null without image or mapping
    std::vector<float> corners;           // the vertex arrays' memory, kept between passes
};
