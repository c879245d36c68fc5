#pragma once

// Texture coordinates with their own triangles, face for face parallel to a
// TriMesh: texture face i belongs to mesh face i. Owns both arrays (allocated
// with MeshAlloc, released with ::operator delete).
//
// Persistent form, little-endian: numTVerts (4 bytes), the texture vertices
// (numTVerts x 8 bytes: u, v floats), numTFaces (4 bytes), the texture faces
// (numTFaces x 12 bytes: three u32 indices).

#include <cstdint>

#include "kernel/OVExport.h"
#include "kernel/Point2f.h"
#include "kernel/TriMesh.h"

class FStream;

class OV_API UVMesh {
  public:
    uint32_t numTVerts;
    uint32_t numTFaces;
    Point2f* tVerts;  // u, v
    TriFace* tFaces;  // indices into tVerts

    // Both counts 0, both arrays null.
    UVMesh();
    // Adopts both arrays.
    UVMesh(uint32_t numTVerts, Point2f* tVerts, uint32_t numTFaces, TriFace* tFaces);
    UVMesh(const UVMesh& other);
    UVMesh& operator=(const UVMesh&) = delete;
    ~UVMesh();

    // Every texture-face index below numTVerts (true for no faces).
    bool CheckMesh() const;

    // Nothing when the count is unchanged; 0 releases the array. Otherwise a
    // new array replaces the old; with keep the leading elements (as many as
    // fit) are copied, the rest are for the caller to fill.
    void SetNumTVerts(uint32_t count, uint8_t keep);
    void SetNumTFaces(uint32_t count, uint8_t keep);
    // Release the old array and adopt the given one with its count.
    void SetTVerts(uint32_t count, Point2f* array);
    void SetTFaces(uint32_t count, TriFace* array);

    void SaveOn(FStream& stream) const;
    // Releases both arrays, then reads the persistent form. A count whose
    // elements do not fit in what the stream still holds throws
    // kUnexpectedEOF before anything is allocated; a failed allocation throws
    // kOutOfMemory; a texture face indexing past the texture vertices throws
    // kBadFileFormat and leaves the mesh empty. After a read error the mesh
    // holds the arrays read completely so far.
    void RestoreFrom(FStream& stream);

  private:
    void Release();
};
