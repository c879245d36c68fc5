#pragma once

// "Create Patchwork": the visible, untiled layers of the project packed into
// one texture atlas. Each layer's used region becomes a patch, each patch a
// cell of the output image; the blended layers are rendered into the cells
// and a new layer, projected by a custom UV mesh that maps every face into
// its cell, takes the image. One file per step:
//
//   CanPatch.cpp          which layers take part
//   PatchFaces.cpp        which layers each face shows (face assignment)
//   BuildPatches.cpp      one patch per layer, chains of layers sharing an image
//   MeasurePatches.cpp    texture rectangles, size classes, the cell count
//   LayoutPatches.cpp     cells in output pixels
//   PatchworkUVs.cpp      the new layer's UV mesh and face set
//   RenderPatchwork.cpp   the offscreen render
//   GeneratePatchwork.cpp the dialog's checks, the generation and its messages
//
// The engine's rules:
//
// - Drawing order. The layer info list is drawn first to last, so its last
//   entry is the top. Layers are examined, and patches listed, from the top
//   down.
// - Participation. A layer takes part when it is visible, its mapping is
//   valid, it has an image and it tiles in neither U nor V. The first tiled
//   layer of a job shows the tiling message once; later ones are skipped in
//   silence.
// - Coverage. A layer shows on a face when the face's triangle in that
//   layer's texture coordinates meets the unit square (closed; a degenerate
//   triangle meets it when its segment or point does); a triangle with a
//   coordinate that is not finite shows nowhere. An opaque layer (no alpha
//   source, opacity 1) covers a face when all three coordinates lie in the
//   square; a covered face is closed to the layers below. A layer of opacity
//   0 shows nowhere. Faces the model hides are assigned like any other: the
//   atlas is the model's texture, not a view of it.
// - Cells. A contributed face's new coordinates are its coordinates, clamped
//   to 0..1, placed by the head patch's texture rectangle into the head's
//   cell: it lands inside the cell with its shape kept. A rectangle of zero
//   width or height maps onto the cell's centre line. A face contributed by
//   several layers is laid out once, in the cell of its topmost contributing
//   patch; every contributing layer is drawn there, so their blend survives.
//   Faces no layer contributes stay out of the new layer's face set.
// - Layout. Cell sizes are powers of two of a grid unit, largest first,
//   stacked upward column by column. A patch goes to column c only when
//   every column it covers exists and it fits above the highest of them; it
//   is placed at that height and raises all of them to its top. Otherwise
//   column c closes and the next column is tried. Patches left after the
//   last column are laid out again on a grid split once more. A grid whose
//   unit would be narrower or lower than one pixel cannot hold the patches
//   (LayoutPatches fails). A cell never inverts: its right and top edges are
//   at least its left and bottom ones.
// - Order. The patch table keeps the drawing order, which the render blends
//   in; the layout takes the patches in the job's layout order, which the
//   "Patchwork Layout" dialog changes.
// - Rendering. Background, then the base colour under every contributed
//   face, then the patches from the bottom up: each layer's contributed
//   faces with its own texture coordinates, its own opacity and alpha, and
//   no tiling.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/BitArray.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/Rect.h"
#include "kernel/String.h"
#include "render/GLPixmap.h"

#include "kernel/UVMesh.h"

// The smallest output width and height.
constexpr uint32_t kMinPatchworkSize = 32;

struct Patch {
    uint32_t layer = 0;
    BitArray faces;  // the faces the layer contributes
    // The contributed faces' texture coordinates, clamped to 0..1; the head
    // of a chain holds the box of the whole chain once measured.
    float minU = 1.0f, minV = 1.0f, maxU = 0.0f, maxV = 0.0f;
    uint8_t sizeClass = 1;  // 1..4
    uint8_t excluded = 0;
    Rect cell;                                         // in 0..1 output coordinates
    int32_t left = 0, bottom = 0, right = 0, top = 0;  // in output pixels
    int32_t next = -1;                                 // the next patch of the chain, -1 at its end
    int32_t head = -1;                                 // the chain's head (itself for a head)
    uint8_t placed = 0;
};

// Per-face decision state.
enum : uint8_t {
    kPatchFaceClosed = 0x1,       // an opaque layer covers it
    kPatchFaceContributed = 0x2,  // some layer shows on it
    kPatchFaceShared = 0x4,       // more than one layer shows on it
};

struct PatchworkJob {
    uint32_t numFaces = 0;
    std::vector<uint8_t> faceState;  // per face
    // Per face, the patch of its topmost contributing layer (-1 for none).
    std::vector<int32_t> faceTop;
    std::vector<Patch> patches;  // drawing order, top first
    // The order in which the layout takes the patches (indices into
    // patches; every index once).
    std::vector<uint32_t> layoutOrder;
    double largestArea = 0.0;
    Point3f baseColor;
    Point3f backgroundColor;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t cells = 0;
    // Per layer index: the layer UV meshes the patches were built from.
    std::vector<const UVMesh*> layerUVs;
    std::unique_ptr<UVMesh> newUVs;
    BitArray newFaces;
    // The tiling message has been shown for this job.
    bool tilingShown = false;

    // The patches that get cells (not excluded).
    uint32_t NumHeads() const;
};

// --- Steps ----------------------------------------------------------------

// Whether the layer takes part; the first tiled layer shows the tiling
// message unless the job has shown it already.
bool CanPatch(uint32_t layer, PatchworkJob& job);

// Whether a face's texture triangle meets the closed unit square, and
// whether it lies wholly in it.
bool TriangleMeetsUnitSquare(const Point2f t[3]);
bool TriangleInUnitSquare(const Point2f t[3]);

// Face assignment over the participating layers (top first, as CanPatch
// accepts them): fills faceState, faceTop and one patch per layer with its
// contributed faces and their clamped texture box. Needs a model.
void AssignPatchFaces(PatchworkJob& job, const std::vector<uint32_t>& participants);

// Resets the job, gathers the participants and assigns the faces; then
// excludes patches without faces and chains patches that share an image.
// Without a model the job stays empty.
void BuildPatches(PatchworkJob& job);

// The size class of an area against the largest one.
uint8_t PatchClass(double area, double largest);
// ceil(n4 + n3 / 2 + n2 / 4 + n1 / 8); counts[k] is the number of class k+1.
uint32_t PatchCellCount(const uint32_t counts[4]);
// Chain boxes, areas (against the head layer's image size), classes; returns
// the number of cells.
uint32_t MeasurePatches(PatchworkJob& job);

// Places every head patch in job.width x job.height; false when the output
// cannot hold them all (the grid's unit would fall below one pixel). Chained
// patches take their head's cell.
bool LayoutPatches(PatchworkJob& job);

// The new layer's UV mesh (one texture face per render-mesh face) and its
// face set (the contributed faces). Throws std::bad_alloc.
void BuildPatchworkUVs(PatchworkJob& job);

// Draws the job into the current context, sized by PatchworkPixmap.
void RenderPatchwork(const PatchworkJob& job);

// The offscreen pixmap: its size must fit the viewport limits
// (kSizeTooLarge otherwise).
class PatchworkPixmap : public GLPixmap {
  public:
    explicit PatchworkPixmap(const PatchworkJob& job) : job(job) {}
    ~PatchworkPixmap() override;
    void OnSize(uint32_t width, uint32_t height) override;
    void RenderPixmap() override;

  private:
    const PatchworkJob& job;
};

// --- The dialog and the generation ----------------------------------------

struct PatchworkRequest {
    String layerName;
    uint32_t width = 1024;
    uint32_t height = 1024;
    uint8_t baseColor[3] = {0, 0, 0};
    uint8_t backgroundColor[3] = {0, 0, 0};
    String fileName;
    uint32_t formatId = 0;
    bool collapse = false;
    // The head patches' layers in the order the layout takes them (from
    // "Patchwork Layout"); empty for the drawing order. Layers that no
    // longer head a patch are ignored, new ones follow in drawing order.
    std::vector<uint32_t> layerOrder;
    // The tiling message was shown already in this dialog session.
    bool tilingShown = false;
    std::function<void(const String&)> progress;  // may be empty
};

// The "Create Patchwork..." command of the Action menu, and its enabling:
// a model and at least one layer (so that a project of tiled layers still
// shows why it has nothing to pack).
constexpr uint16_t kCmdCreatePatchwork = 32811;
bool CanCreatePatchwork();

// The request the dialog starts with: the settings of the last successful
// generation of this run, else 1024 x 1024, the "Model" and "Background"
// preference colours and the layer name "Patchwork".
PatchworkRequest DefaultPatchworkRequest();

enum class PatchworkField { kNone, kWidth, kHeight, kFile };

// The dialog's checks on OK: each dimension a whole number of at least 32
// (surrounding blanks allowed), then a file name. On failure the message
// (caption "Patchwork", error icon) is shown and focus names the field; on
// success width and height hold the values.
bool ValidatePatchworkDialog(const char* widthText, const char* heightText, const char* fileName,
                             uint32_t& width, uint32_t& height, PatchworkField& focus);

// Puts the head patches of the given layers first in the job's layout order,
// in that order; the other patches follow in drawing order.
void ApplyPatchLayerOrder(PatchworkJob& job, const std::vector<uint32_t>& layerOrder);

// "Layer Position" of the layout dialog: moves entry index of the order.
// Returns the entry's new index (index itself when it cannot move).
enum class PatchMove { kToTop, kToBottom, kForward, kBackward };
size_t MovePatchInOrder(std::vector<uint32_t>& order, size_t index, PatchMove move);

// The placed head patch whose cell holds (x, y) in 0..1 output coordinates
// (gaps included in no cell); -1 for none.
int32_t PatchAtPoint(const PatchworkJob& job, float x, float y);

// A job for the layout dialog: built, measured, ordered, laid out in
// width x height, with the new UV mesh showing where each face goes. False
// (and nothing shown) when the layout does not fit; the tiling message is
// shown once per tilingShown flag.
bool PreparePatchworkPreview(PatchworkJob& job, uint32_t width, uint32_t height,
                             const std::vector<uint32_t>& layerOrder, bool& tilingShown);

// The head patches' layers in the request's order (for the layout dialog).
std::vector<uint32_t> PatchworkLayoutOrder(const PatchworkJob& job, const std::vector<uint32_t>& layerOrder);

// The dialog's OK after the checks. The image is rendered and written
// first; only then is the new layer made (named, projected by the new UV
// mesh, affecting the contributed faces) and given the written file, or the
// layers collapsed into it. Every failure is reported once (caption
// "Patchwork") and leaves the layers as they were; the result is false. On
// success newLayer (when given) receives the new layer's index and the
// request becomes the remembered settings. tilingShown (when given) learns
// whether the tiling message has been shown, for the dialog's next try.
bool GeneratePatchwork(const PatchworkRequest& request, uint32_t* newLayer = nullptr,
                       bool* tilingShown = nullptr);
