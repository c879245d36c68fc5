#include "render/UVRenderer.h"

#include <GL/gl.h>

#include <cmath>
#include <new>

#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/MappingEngine.h"
#include "project/Project.h"
#include "render/GLPixmap.h"
#include "render/LayerTextures.h"
#include "render/MeshDraw.h"

namespace {

void SetMaterial(GLenum face, float r, float g, float b) {
    const GLfloat color[4] = {r, g, b, 1.0f};
    glMaterialfv(face, GL_AMBIENT_AND_DIFFUSE, color);
}

void SetLinearFilters() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// A layer drawn by Render: its texture object and the faces it paints.
struct LayerPass {
    uint32_t layer;
    GLuint texture;
    BitArray faces;
};

}  // namespace

bool FitsViewport(uint32_t w, uint32_t h, const int32_t dims[2]) {
    // The limits are tested for being positive before the cast, because -1 would turn into a huge
    // unsigned number and let every size through. A size equal to the limit fits.
    return dims[0] > 0 && dims[1] > 0 && w <= static_cast<uint32_t>(dims[0]) &&
           h <= static_cast<uint32_t>(dims[1]);
}

UVRenderer::UVRenderer() = default;
UVRenderer::~UVRenderer() = default;

void UVRenderer::Release() {
    flatMesh.reset();
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<float>().swap(corners);
    layerUVs.clear();
}

bool UVRenderer::SetTarget(int32_t t) {
    // The old target goes first, so a call that returns false or throws leaves no flat mesh, and a
    // later Render shows only the background.
    Release();
    Project& project = TheProject();
    if (project.model == nullptr) return false;
    const TriMesh* mesh = project.model->GetRenderMesh();
    if (mesh == nullptr) return false;

    const UVMesh* targetUVs = nullptr;
    if (t == -1) {
        targetUVs = project.modelUVs;
        // The model's coordinates come from its file: they must run face for
        // face parallel to the mesh and index their own vertices.
        if (targetUVs == nullptr || targetUVs->numTFaces != mesh->numFaces || !targetUVs->CheckMesh())
            return false;
    } else {
        // Negative targets other than -1 are refused before the cast to an unsigned layer index.
        if (t < 0 || !project.IsLayer(static_cast<uint32_t>(t))) return false;
        if (!Mapping().IsMappingValid(static_cast<uint32_t>(t))) return false;
        targetUVs = Mapping().GetLayerUVMesh(static_cast<uint32_t>(t));
        if (targetUVs == nullptr) return false;
    }

    try {
        layerUVs.assign(project.NumLayers(), nullptr);
    } catch (const std::bad_alloc&) {
        throw GLPixmap::kSizeTooLarge;
    }
    for (uint32_t i = 0; i < project.NumLayers(); ++i) {
        // The target layer is fetched even without an image, because its coordinates are read back
        // from this table below. Other layers without an image stay null and are skipped in
        // Render.
        if (project.Layer(i).texture != nullptr || static_cast<int32_t>(i) == t)
            layerUVs[i] = Mapping().GetLayerUVMesh(i);
    }
    // GetLayerUVMesh of another layer never replaces the target's mesh, but
    // take the target's pointer from the table so both agree.
    if (t >= 0) targetUVs = layerUVs[static_cast<uint32_t>(t)];
    if (targetUVs == nullptr) {
        Release();
        return false;
    }

    // Each failed allocation throws its own error code after undoing the earlier steps, so the
    // caller can tell which one failed.
    Point3f* verts = nullptr;
    TriFace* faces = nullptr;
    try {
        verts = MeshAlloc<Point3f>(targetUVs->numTVerts);
    } catch (const std::bad_alloc&) {
        Release();
        throw GLPixmap::kInsufficientResources;
    }
    try {
        faces = MeshAlloc<TriFace>(targetUVs->numTFaces);
    } catch (const std::bad_alloc&) {
        MeshFree(verts);
        Release();
        throw GLPixmap::kOpenGLError;
    }
    for (uint32_t i = 0; i < targetUVs->numTVerts; ++i)
        verts[i] = Point3f(targetUVs->tVerts[i].x, targetUVs->tVerts[i].y, 0.0f);
    for (uint32_t i = 0; i < targetUVs->numTFaces; ++i) faces[i] = targetUVs->tFaces[i];
    try {
        flatMesh.reset(new TriMesh(targetUVs->numTVerts, verts, targetUVs->numTFaces, faces));
        flatMesh->faceHidden = mesh->faceHidden;
        // Sized to the flat mesh's face count so that Set(i) below stays in range.
        flatMesh->faceHidden.SetSize(flatMesh->numFaces, 1);
        // A face whose target coordinates are not finite has no place in
        // the output; the rasteriser would draw it anywhere, or differently
        // from run to run, so it is left out like a hidden face.
        for (uint32_t i = 0; i < flatMesh->numFaces; ++i) {
            const TriFace& f = flatMesh->faces[i];
            for (int c = 0; c < 3; ++c) {
                const Point3f& p = flatMesh->verts[f.v[c]];
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                    flatMesh->faceHidden.Set(i);
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // Once constructed, the mesh owns both arrays and Release frees them with it; freeing them
        // here as well would be a double free. Only a failed construction leaves them to this
        // handler.
        if (!flatMesh) {
            MeshFree(verts);
            MeshFree(faces);
        }
        Release();
        throw GLPixmap::kSizeTooLarge;
    }
    // Recorded only on success, so after a failure target still holds its earlier value although
    // the mesh is gone.
    target = t;
    return true;
}

// Reads the layer's flags at each call, so a tiling change after SetTarget takes effect at the
// next render. A layer that no longer exists counts as not tiled.
uint32_t UVRenderer::TargetTiling() const {
    Project& project = TheProject();
    if (target < 0 || !project.IsLayer(static_cast<uint32_t>(target))) return 0;
    return LayerTiling(project.Layer(static_cast<uint32_t>(target)).flags);
}

// Tiling in U alone gives three copies, in both directions five. A face spanning u 0.9 to 1.1 is
// drawn again at -0.1 to 0.1, which fills the strip at the left edge. The unshifted copy comes
// last and so lies over the shifted ones.
std::vector<std::pair<float, float>> UVRenderer::CopyOffsets() const {
    std::vector<std::pair<float, float>> offsets;
    const uint32_t tiling = TargetTiling();
    if (tiling & kTileU) {
        offsets.emplace_back(1.0f, 0.0f);
        offsets.emplace_back(-1.0f, 0.0f);
    }
    if (tiling & kTileV) {
        offsets.emplace_back(0.0f, 1.0f);
        offsets.emplace_back(0.0f, -1.0f);
    }
    offsets.emplace_back(0.0f, 0.0f);
    return offsets;
}

bool SetUVSpaceState(uint32_t w, uint32_t h) {
    // Zeros stay in place if the query writes nothing, and FitsViewport then refuses the size.
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    const int32_t limits[2] = {dims[0], dims[1]};
    if (!FitsViewport(w, h, limits)) return false;

    // The whole state is set here: the offscreen context is shared with
    // other users, so nothing can be taken from its defaults.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FOG);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Full white ambient light lets the ambient material colour through unchanged, so the image
    // carries no shading.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glEnable(GL_NORMALIZE);
    glFrontFace(GL_CCW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    SetLinearFilters();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The visible depth runs from 0.5 to 1.5 in front of the eye. The translation by -1 below puts
    // the flat mesh, at z = 0, in the middle of it.
    glOrtho(0.0, 1.0, 0.0, 1.0, 0.5, 1.5);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    return true;
}

bool UVRenderer::SetSize(uint32_t w, uint32_t h) {
    // width and height change only when the size was accepted, so a refused size leaves the
    // earlier values.
    if (!SetUVSpaceState(w, h)) return false;
    width = w;
    height = h;
    return true;
}

void UVRenderer::Draw(const UVMesh* uvs, const TriangleFilter& filter) {
    if (immediateMode) {
        DrawTriangles(*flatMesh, uvs, filter, false);
    } else {
        // corners is handed over as working memory and reused from draw to draw, which saves an
        // allocation per pass.
        DrawTriangleArrays(*flatMesh, uvs, filter, false, corners);
    }
}

void UVRenderer::Render(const BitArray* extraHidden) {
    glClearColor(backgroundColor.x, backgroundColor.y, backgroundColor.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glNormal3f(0.0f, 0.0f, 1.0f);
    if (!flatMesh) return;

    // Every layer's texture is specified once and drawn by every copy.
    Project& project = TheProject();
    std::vector<LayerPass> passes;
    GLuint white = 0;
    glGenTextures(1, &white);
    glBindTexture(GL_TEXTURE_2D, white);
    SetLinearFilters();
    SpecifyWhiteTexture();
    for (uint32_t k = 0; k < project.layerInfos.Count(); ++k) {
        const LayerInfo* info = project.layerInfos[k];
        if (info == nullptr) continue;
        const uint32_t layer = info->layerIndex;
        if (!project.IsLayer(layer) || layer >= layerUVs.size() || layerUVs[layer] == nullptr) continue;
        const LayerRecord& record = project.Layer(layer);
        if ((record.flags & kLayerHidden) || !Mapping().IsMappingValid(layer)) continue;
        if (!(info->opacity >= 1.0f / 255.0f)) continue;
        LayerPass pass{layer, 0, BitArray()};
        glGenTextures(1, &pass.texture);
        glBindTexture(GL_TEXTURE_2D, pass.texture);
        SetLinearFilters();
        if (!UploadLayerTexture(layer, info->opacity, LayerTiling(record.flags))) {
            glDeleteTextures(1, &pass.texture);
            continue;
        }
        project.GetLayerFaces(layer, pass.faces, 1);
        passes.push_back(std::move(pass));
    }

    for (const auto& [dx, dy] : CopyOffsets()) {
        glPushMatrix();
        glTranslatef(dx, dy, 0.0f);
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
                     GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);

        // The base surface in the base colour, its back at 0.4.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, white);
        SetMaterial(GL_FRONT, baseColor.x, baseColor.y, baseColor.z);
        SetMaterial(GL_BACK, baseColor.x * 0.4f, baseColor.y * 0.4f, baseColor.z * 0.4f);
        glTexCoord2f(0.5f, 0.5f);
        if (!immediateMode) {
            // Every vertex gets the same lit colour, the front material (no
            // lights, full white ambient, one-sided lighting), so that colour
            // given flat is the same one, and the white texture multiplies it
            // by one: the same pixels with less work per vertex, triangle and
            // pixel for the driver. The immediate-mode reference keeps the
            // former state.
            glDisable(GL_LIGHTING);
            glShadeModel(GL_FLAT);
            glDisable(GL_TEXTURE_2D);
            glColor4f(baseColor.x, baseColor.y, baseColor.z, 1.0f);
        }
        TriangleFilter baseFilter;
        baseFilter.extraHidden = extraHidden;
        Draw(nullptr, baseFilter);

        // The layers, blended over it in drawing order.
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthFunc(GL_LEQUAL);
        SetMaterial(GL_FRONT, 1.0f, 1.0f, 1.0f);
        SetMaterial(GL_BACK, 0.4f, 0.4f, 0.4f);
        // The layers' lit colour is white: modulating by it is replacing.
        if (!immediateMode) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        for (const LayerPass& pass : passes) {
            glBindTexture(GL_TEXTURE_2D, pass.texture);
            TriangleFilter filter;
            filter.only = &pass.faces;
            filter.extraHidden = extraHidden;
            Draw(layerUVs[pass.layer], filter);
        }

        glPopAttrib();
        glPopMatrix();
    }

    glBindTexture(GL_TEXTURE_2D, 0);
    for (LayerPass& pass : passes) glDeleteTextures(1, &pass.texture);
    glDeleteTextures(1, &white);
}

void UVRenderer::RenderCoverage(const BitArray* extraHidden) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!flatMesh) return;
    // GL_CURRENT_BIT also saves the current colour, which glColor3f changes below.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    // With lighting on, the material would decide the colour and glColor3f would have no effect.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColor3f(1.0f, 1.0f, 1.0f);
    TriangleFilter filter;
    filter.extraHidden = extraHidden;
    for (const auto& [dx, dy] : CopyOffsets()) {
        glPushMatrix();
        glTranslatef(dx, dy, 0.0f);
        Draw(nullptr, filter);
        glPopMatrix();
    }
    glPopAttrib();
}
