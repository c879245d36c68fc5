/*
 * Draws the patchwork image: every placed face at its new coordinates, first in the base colour
 * and then with the layers that cover it. RenderPatchwork turns the job's new UV mesh into a flat
 * triangle mesh for the positions, while each patch's layer supplies the texture coordinates of
 * the same face numbers. It relies on the projection and lighting that SetUVSpaceState sets, which
 * PatchworkPixmap does in OnSize, so sizing has to come before rendering.
 */
#include <GL/gl.h>

#include <memory>

#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "render/LayerTextures.h"
#include "render/MeshDraw.h"
#include "render/Patchwork.h"
#include "render/UVRenderer.h"

namespace {

void SetMaterial(GLenum face, float r, float g, float b) {
    const GLfloat color[4] = {r, g, b, 1.0f};
    glMaterialfv(face, GL_AMBIENT_AND_DIFFUSE, color);
}

// OpenGL's default minifying filter needs mipmaps; a texture with only its base level would be
// incomplete and draw as if texturing were off.
void SetLinearFilters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// The new layer's coordinates as a mesh in output space: face i is model
// face i where its cell puts it.
std::unique_ptr<TriMesh> FlatMesh(const UVMesh& uvs) {
    Point3f* verts = MeshAlloc<Point3f>(uvs.numTVerts);
    TriFace* faces = nullptr;
    try {
        faces = MeshAlloc<TriFace>(uvs.numTFaces);
    } catch (...) {
        MeshFree(verts);
        throw;
    }
    for (uint32_t i = 0; i < uvs.numTVerts; ++i) verts[i] = Point3f(uvs.tVerts[i].x, uvs.tVerts[i].y, 0.0f);
    for (uint32_t i = 0; i < uvs.numTFaces; ++i) faces[i] = uvs.tFaces[i];
    std::unique_ptr<TriMesh> mesh;
    try {
        mesh.reset(new TriMesh(uvs.numTVerts, verts, uvs.numTFaces, faces));
    } catch (...) {
        MeshFree(verts);
        MeshFree(faces);
        throw;
    }
    // One flag per face, so that a lookup by face number stays in range.
    mesh->faceHidden.SetSize(mesh->numFaces);
    return mesh;
}

}  // namespace

PatchworkPixmap::~PatchworkPixmap() {
    Destroy();
}

void PatchworkPixmap::OnSize(uint32_t w, uint32_t h) {
    if (!SetUVSpaceState(w, h)) throw kSizeTooLarge;
}

void PatchworkPixmap::RenderPixmap() {
    RenderPatchwork(job);
}

void RenderPatchwork(const PatchworkJob& job) {
    glClearColor(job.backgroundColor.x, job.backgroundColor.y, job.backgroundColor.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glNormal3f(0.0f, 0.0f, 1.0f);
    // A job without coordinates yields an image of plain background.
    if (!job.newUVs) return;
    const std::unique_ptr<TriMesh> flat = FlatMesh(*job.newUVs);
    Project& project = TheProject();

    // Saves the blend, enable and polygon state changed below, since the context may serve other
    // drawing afterwards.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
    GLuint white = 0;
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    SetLinearFilters();
    SpecifyWhiteTexture();

    // The base surface under every contributed face.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    SetMaterial(GL_FRONT, job.baseColor.x, job.baseColor.y, job.baseColor.z);
    SetMaterial(GL_BACK, job.baseColor.x * 0.4f, job.baseColor.y * 0.4f, job.baseColor.z * 0.4f);
    // The base pass has no UV mesh, so one fixed coordinate serves all its vertices; modulating
    // with white leaves the material colour unchanged.
    glTexCoord2f(0.5f, 0.5f);
    TriangleFilter base;
    // Only faces that BuildPatchworkUVs placed are drawn; the others have all three corners at the
    // origin.
    base.only = &job.newFaces;
    base.includeHidden = true;
    DrawTriangles(*flat, nullptr, base, false);

    // The layers from the bottom up, blended as in the viewport.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    SetMaterial(GL_FRONT, 1.0f, 1.0f, 1.0f);
    SetMaterial(GL_BACK, 0.4f, 0.4f, 0.4f);
    // Runs from the last patch to the first, so patch 0 is blended last and ends on top. Counting
    // i down to 1 and indexing with i - 1 keeps the unsigned index from wrapping, also for an
    // empty list.
    for (size_t i = job.patches.size(); i > 0; --i) {
        const Patch& patch = job.patches[i - 1];
        const LayerInfo* info = project.FindLayerInfo(patch.layer);
        const UVMesh* uvs = patch.layer < job.layerUVs.size() ? job.layerUVs[patch.layer] : nullptr;
        if (info == nullptr || uvs == nullptr || patch.faces.NumberSet() == 0) continue;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        SetLinearFilters();
        // Passes 0 for the tiling, where UVRenderer passes the layer's own tiling bits. If the
        // upload fails the patch is skipped, but its texture name is still deleted below.
        if (UploadLayerTexture(patch.layer, info->opacity, 0)) {
            TriangleFilter filter;
            filter.only = &patch.faces;
            filter.includeHidden = true;
            DrawTriangles(*flat, uvs, filter, false);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
    }
    glDeleteTextures(1, &white);
    glPopAttrib();
}
