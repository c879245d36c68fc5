#pragma once

// Ear-clipping triangulation of one polygon of an OBJ face statement.
//
// In: the polygon's corners as indices into a position array (all indices
// valid). Out: triangles, each given by the numbers of the input corners it was
// cut from, so that texture and normal indices can follow the same corners.
//
// A corner at exactly the same position as the next one (the last compares
// with the first) is dropped, before cutting and again after every cut. A
// triangle is taken as it is; a larger polygon is cut ear by ear: the ear is
// the first convex corner whose triangle holds no reflex corner (with no
// reflex corner at all, corner 0). Convex and reflex come from the turning
// angles: the corners whose cross products point to one side against those
// pointing to the other, the side with the larger sum of turning angles being
// the convex one. The triangles of what is left after a cut come first and
// the ear last, so a convex quad 0 1 2 3 gives (1, 2, 3) then (3, 0, 1). When
// no ear is found, cutting stops and the rest of the polygon gives nothing.
//
// Whether a corner is an ear is remembered between cuts: it stays known while
// the corner keeps its neighbours and, for a blocked corner, while the reflex
// corner inside its triangle stays reflex; a known ear is only tested against
// the corners that turned reflex since. The ear found is the same, but thin
// zig-zag polygons no longer test every reflex corner for every corner at
// every cut.
//
// Ear clipping still costs at least the square of the corner count. A polygon
// of more than kMaxClipCorners corners is therefore cut as the fan that ear
// clipping gives for a convex polygon - (n-3, n-2, n-1), ..., (n-1, 0, 1) -
// without the convexity test.
//
// Degenerate input gives fewer triangles than corners - 2, never an error.
// The only error is exhausted memory, thrown as Ngon::NgonErr.

#include <cstdint>
#include <vector>

#include "kernel/Point3f.h"

namespace quillo {

class Ngon {
  public:
    enum NgonErr { kOutOfMemory = 0 };

    static constexpr uint32_t kMaxClipCorners = 4096;

    // A triangle as the numbers (0 .. count - 1) of the input corners.
    struct Tri {
        uint32_t corner[3];
    };

    // positions is shared, not owned; it must outlive the Ngon.
    explicit Ngon(const Point3f* positions);
    Ngon(uint32_t count, const uint32_t* corners, const Point3f* positions);

    // Starts over with another polygon, reusing the storage.
    void Assign(uint32_t count, const uint32_t* corners);

    // Appends the polygon's triangles to out (in the order described above)
    // and returns how many were added. Throws NgonErr.
    uint32_t Triangulate(std::vector<Tri>& out);

    // The polygon as it stands: corners left after dropping repeats.
    uint32_t Count() const { return count; }
    // Convexity of the current corners (1 convex or flat, 0 reflex) and the
    // number of reflex corners, computed on demand.
    const std::vector<uint8_t>& Convexity();
    uint32_t ReflexCount();

  private:
    // The cached geometry of an input corner, with the neighbours it was
    // computed for.
    struct Geometry {
        uint32_t prev;  // UINT32_MAX: not computed
        uint32_t next;
        double n[3];  // (next - self) x (prev - self)
        double cosine;
        double angle;  // turning angle, or negative when not computed yet
        bool flat;
    };

    // What is known about the triangle of an input corner: computed for the
    // neighbours prev and next; blocked by the reflex corner blocker, or an
    // ear (blocker UINT32_MAX) against the reflex corners up to entry checked of
    // turnedReflex.
    struct EarState {
        uint32_t prev;  // UINT32_MAX: nothing known
        uint32_t next;
        uint32_t blocker;
        uint32_t checked;
    };

    void DropRepeats();
    void UpdateGeometry(uint32_t i);
    void Classify();
    void NoteReflex();
    bool IsEar(uint32_t i);
    int64_t FindEar();
    // Appends the fan of the current polygon.
    void AppendFan(std::vector<Tri>& out) const;
    // Whether the input corner x lies in the triangle of the input corners a,
    // b, c.
    bool Inside(uint32_t x, uint32_t a, uint32_t b, uint32_t c) const;

    uint32_t count = 0;
    std::vector<uint32_t> order;     // input corner numbers of the current polygon
    std::vector<uint32_t> posIndex;  // per input corner: its position index
    std::vector<Geometry> geom;      // per input corner
    const Point3f* positions;
    std::vector<uint8_t> convex;  // convexity flags of the current polygon
    uint32_t reflexCount = 0;
    bool classified = false;
    std::vector<uint32_t> reflexList;  // input corners, ascending position
    std::vector<Tri> cuts;
    std::vector<EarState> ears;          // per input corner
    std::vector<uint8_t> isReflex;       // per input corner: present and reflex
    std::vector<uint32_t> turnedReflex;  // input corners in the order they turned reflex
};

}  // namespace quillo
