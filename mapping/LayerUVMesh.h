#pragma once

// The layer UV mesh: a texture-coordinate mesh parallel to the render mesh
// (texture face f belongs to model face f), built from a layer's mapper.
//
// Texture vertices are grouped by model vertex, in vertex order. Within the
// group of vertex k come the distinct coordinates its corners map to, in
// the order faces first produce them (faces in index order, corners 0, 1,
// 2); coordinates are distinct unless u and v both compare equal. So texture
// vertices are shared exactly where model vertices are shared and their
// coordinates agree bit for bit; a vertex on a seam or a control-point
// discontinuity gets one texture vertex per distinct coordinate. A vertex no
// face uses keeps one texture vertex, (0, 0).
//
// Linear in the number of faces: the first two coordinates of each vertex
// are compared directly, further ones are found through a hash table, so a
// model whose faces all straddle a seam costs no more than one pass.
// NaN coordinates never compare equal, so each NaN corner gets its own
// texture vertex, without a search: a vertex with many NaN corners stays
// linear too. Large meshes are grouped on the worker pool, with the bits of
// the one-thread build at every thread count.
//
// Throws std::bad_alloc when memory runs out (nothing is leaked).

#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/Mapper.h"

// The layer UV mesh of the mapper over the mesh; the caller owns it.
UVMesh* BuildLayerUVMesh(const TriMesh& mesh, const Mapper& mapper);

// The same from the corners' coordinates, corners[3 f + c] for corner c of
// face f.
UVMesh* BuildUVMeshFromCorners(const TriMesh& mesh, const Point2f* corners);
