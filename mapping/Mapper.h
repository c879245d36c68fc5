#pragma once

// The source of one layer's texture coordinates. A layer owns exactly one
// mapper at a time: a GizmoMapper (the plain projection), a
// ControlPointMapper (the projection warped by control points) or a
// RelaxedMapper (a relaxed layer UV mesh).
//
// The first four virtual operations keep this slot order. BeginFaces and
// MapVertices are bulk forms used to build a layer UV mesh: their results
// are bit-identical to calling MapFace face by face.

#include <cstdint>
#include <memory>

#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/TriMesh.h"

class Mapper {
  public:
    virtual ~Mapper();
    // Whether the mapper can produce coordinates at all.
    virtual bool IsValid() const = 0;
    // The texture coordinate of a model-space point.
    virtual Point2f MapPoint(const Point3f& p) const = 0;
    // The texture coordinates of a face's corners, in its vertex order. vi
    // holds the face's three vertex indices into verts (the render mesh's
    // vertex array).
    virtual void MapFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const = 0;

    // Faces of one mesh mapped in ranges. BeginFaces does the work that
    // faces share (a gizmo projects every vertex once); the batch then maps
    // ranges of faces, spread over the worker threads. The batch reads the
    // mapper and the mesh, which must outlive it, and uses the calling
    // thread's working arrays: one batch at a time per thread.
    class FaceBatch {
      public:
        virtual ~FaceBatch();
        // out[3 (f - first) + c] = corner c of MapFace(f), first <= f <
        // first + count.
        virtual void Map(uint32_t first, uint32_t count, Point2f* out) = 0;
    };
    // The default batch calls MapFace.
    virtual std::unique_ptr<FaceBatch> BeginFaces(const TriMesh& mesh) const;
    // out[3 f + c] for every face of the mesh.
    void MapAllFaces(const TriMesh& mesh, Point2f* out) const;
    // True when every corner of every face maps to a coordinate that depends
    // only on its vertex (no seam, no per-face data); MapVertices then gives
    // those coordinates, one per vertex (the default: MapPoint of each
    // vertex, on the calling thread).
    virtual bool MapsPerVertex() const { return false; }
    virtual void MapVertices(const TriMesh& mesh, Point2f* out) const;
};
