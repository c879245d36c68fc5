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

// Triangles kept in OpenGL buffer objects: one vertex per distinct
// combination of position, normal and texture vertex among the corners
// drawn (so each is transformed and lit once, not once per corner), and an
// index buffer in the order the faces were given. The vertices carry the
// attributes DrawTriangles gives them, so both draw the same pixels.
// The faces may come in consecutive parts, drawn one at a time (a
// wireframe's unselected and selected faces in their two colours).
//
// Buffer names are freed lazily like display lists (FlushDeletedLists), as
// a buffer may go while no context is current.
class TriangleBuffer {
  public:
    TriangleBuffer() = default;
    TriangleBuffer(const TriangleBuffer&) = delete;
    TriangleBuffer& operator=(const TriangleBuffer&) = delete;
    TriangleBuffer(TriangleBuffer&& other) noexcept;
    TriangleBuffer& operator=(TriangleBuffer&& other) noexcept;
    ~TriangleBuffer() { Delete(); }

    // Fills the buffers from the faces listed, in order; partEnds holds the
    // end (in faces) of each part, the last one faces.size(). Faces at or
    // beyond the UV mesh's texture faces must not be listed. pushOut moves
    // every position along its normal by that distance (wireframes sit just
    // above the surface); 0 leaves them in place. Needs a current context.
    // False when memory or the buffers cannot be had; nothing is drawn then.
    bool Build(const TriMesh& mesh, const UVMesh* uvs, const std::vector<uint32_t>& faces,
               const std::vector<uint32_t>& partEnds, bool withNormals, float pushOut);
    // The same vertices, drawn as lines: every edge of the faces listed
    // once (an edge between two unified vertices), in the last part that
    // has a face on it, in the order it first appears there. Half the
    // lines of the faces drawn in line polygon mode, where each shared edge
    // is drawn twice; unlike them, a line is always lit as a front face.
    bool BuildEdges(const TriMesh& mesh, const std::vector<uint32_t>& faces,
                    const std::vector<uint32_t>& partEnds, bool withNormals, float pushOut);
    // Draws part k (all of them when k is out of range).
    void Draw(uint32_t part = ~0u) const;

    bool IsBuilt() const { return built; }
    // Keeps the names; the next Build refills them.
    void Invalidate() { built = false; }
    void Delete();

    uint32_t NumVertices() const { return numVertices; }
    // Triangles, or edges after BuildEdges, in each part.
    uint32_t NumPrimitives(uint32_t part) const;

  private:
    // Unifies the corners of the faces into vertices (data, in the layout
    // chosen) and corner indices; sets layout and numVertices.
    void Unify(const TriMesh& mesh, const UVMesh* uvs, const std::vector<uint32_t>& faces, bool withNormals,
               float pushOut, std::vector<float>& data, std::vector<uint32_t>& indices);
    bool Upload(const std::vector<float>& data, const std::vector<uint32_t>& indices);

    uint32_t vertexBuffer = 0;
    uint32_t indexBuffer = 0;
    uint32_t layout = 0;  // the glInterleavedArrays format
    uint32_t numVertices = 0;
    std::vector<uint32_t> partEnds;
    uint32_t primitive = 0x0004;  // GL_TRIANGLES or GL_LINES (0x0001)
    bool built = false;
};

// The faces of the mesh, in order, that pass the filter (DrawTriangles's
// choice, the UV mesh's length included).
void PassingFaces(const TriMesh& mesh, const UVMesh* uvs, const TriangleFilter& filter,
                  std::vector<uint32_t>& faces);
