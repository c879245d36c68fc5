#pragma once

// Immediate-mode triangle drawing shared by the model viewport and the
// UV-space renderer: faces in mesh order, hidden faces skipped unless the
// caller includes them; per corner the texture coordinate (when a UV mesh is
// given), the vertex normal (when the mesh has normals and they are asked
// for) and the vertex.

#include <cstdint>
#include <vector>

class BitArray;
class TriMesh;
class UVMesh;

struct TriangleFilter {
    const BitArray* only = nullptr;         // draw only the faces set here (null: all)
    const BitArray* extraHidden = nullptr;  // also skip the faces set here
    bool includeHidden = false;             // draw the mesh's hidden faces too
};

// Draws the faces between glBegin(GL_TRIANGLES) and glEnd. Faces beyond the
// UV mesh's texture faces are skipped, so a UV mesh that does not run
// parallel to the mesh cannot be read past its end.
void DrawTriangles(const TriMesh& mesh, const UVMesh* uvs, const TriangleFilter& filter, bool withNormals);

// The same faces, corners and attributes as DrawTriangles, drawn from
// vertex arrays: the passing faces are gathered (on the worker pool) into
// scratch, interleaved texture coordinate, normal and position per corner,
// and drawn in large glDrawArrays batches in face order. The pixels are those
// of DrawTriangles; the GL driver receives the vertices without a call per
// corner. scratch keeps its memory for the next call.
void DrawTriangleArrays(const TriMesh& mesh, const UVMesh* uvs, const TriangleFilter& filter,
                        bool withNormals, std::vector<float>& scratch);

// Whether face i passes the filter.
bool FacePasses(const TriMesh& mesh, const TriangleFilter& filter, uint32_t i);
