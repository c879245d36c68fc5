#include "render/UVRenderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <new>

#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/ParallelFor.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/MappingEngine.h"
#include "project/Project.h"
#include "render/GLPixmap.h"
#include "render/LayerTextures.h"
#include "render/MeshDraw.h"
#include "render/OffscreenGL.h"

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

// Draws the faces of one copy (an index into CopyOffsets) that pass the
// filter, with the given texture coordinates (null: none).
using DrawFaces = std::function<void(size_t copy, const UVMesh* uvs, const TriangleFilter& filter)>;

}  // namespace

// The textures of one Render: a white one for the base surface and one per
// visible layer, made in the offscreen context and drawn by every copy (and,
// through the share group, by every worker context).
struct UVRenderer::PassSet {
    GLuint white = 0;
    std::vector<LayerPass> layers;
};

namespace {

// Clears to the background, then the base surface and the layers of every
// copy, each copy translated by its offset.
void DrawPasses(const std::vector<std::pair<float, float>>& offsets, const Point3f& baseColor,
                const Point3f& backgroundColor, GLuint white, const std::vector<LayerPass>& layers,
                const std::vector<const UVMesh*>& layerUVs, const BitArray* extraHidden,
                const DrawFaces& draw) {
    glClearColor(backgroundColor.x, backgroundColor.y, backgroundColor.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glNormal3f(0.0f, 0.0f, 1.0f);
    for (size_t copy = 0; copy < offsets.size(); ++copy) {
        glPushMatrix();
        glTranslatef(offsets[copy].first, offsets[copy].second, 0.0f);
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);

        // The base surface in the base colour, its back at 0.4.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, white);
        SetMaterial(GL_FRONT, baseColor.x, baseColor.y, baseColor.z);
        SetMaterial(GL_BACK, baseColor.x * 0.4f, baseColor.y * 0.4f, baseColor.z * 0.4f);
        glTexCoord2f(0.5f, 0.5f);
        TriangleFilter baseFilter;
        baseFilter.extraHidden = extraHidden;
        draw(copy, nullptr, baseFilter);

        // The layers, blended over it in drawing order.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthFunc(GL_LEQUAL);
        SetMaterial(GL_FRONT, 1.0f, 1.0f, 1.0f);
        SetMaterial(GL_BACK, 0.4f, 0.4f, 0.4f);
        for (const LayerPass& pass : layers) {
            glBindTexture(GL_TEXTURE_2D, pass.texture);
            TriangleFilter filter;
            filter.only = &pass.faces;
            filter.extraHidden = extraHidden;
            draw(copy, layerUVs[pass.layer], filter);
        }

        glPopAttrib();
        glPopMatrix();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// White where any face is drawn, on black.
void DrawCoverage(const std::vector<std::pair<float, float>>& offsets, const BitArray* extraHidden,
                  const DrawFaces& draw) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColor3f(1.0f, 1.0f, 1.0f);
    TriangleFilter filter;
    filter.extraHidden = extraHidden;
    for (size_t copy = 0; copy < offsets.size(); ++copy) {
        glPushMatrix();
        glTranslatef(offsets[copy].first, offsets[copy].second, 0.0f);
        draw(copy, nullptr, filter);
        glPopMatrix();
    }
    glPopAttrib();
}

}  // namespace

bool FitsViewport(uint32_t w, uint32_t h, const int32_t dims[2]) {
    return dims[0] > 0 && dims[1] > 0 && w <= static_cast<uint32_t>(dims[0]) &&
           h <= static_cast<uint32_t>(dims[1]);
}

UVRenderer::UVRenderer() = default;
UVRenderer::~UVRenderer() = default;

void UVRenderer::Release() {
    flatMesh.reset();
    std::vector<float>().swap(corners);
    layerUVs.clear();
}

bool UVRenderer::SetTarget(int32_t t) {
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
        if (!flatMesh) {
            MeshFree(verts);
            MeshFree(faces);
        }
        Release();
        throw GLPixmap::kSizeTooLarge;
    }
    target = t;
    return true;
}

uint32_t UVRenderer::TargetTiling() const {
    Project& project = TheProject();
    if (target < 0 || !project.IsLayer(static_cast<uint32_t>(target))) return 0;
    return LayerTiling(project.Layer(static_cast<uint32_t>(target)).flags);
}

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
    glOrtho(0.0, 1.0, 0.0, 1.0, 0.5, 1.5);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    return true;
}

bool UVRenderer::SetSize(uint32_t w, uint32_t h) {
    if (!SetUVSpaceState(w, h)) return false;
    width = w;
    height = h;
    return true;
}

void UVRenderer::Draw(const UVMesh* uvs, const TriangleFilter& filter) {
    if (immediateMode) {
        DrawTriangles(*flatMesh, uvs, filter, false);
    } else {
        DrawTriangleArrays(*flatMesh, uvs, filter, false, corners);
    }
}

std::unique_ptr<UVRenderer::PassSet> UVRenderer::MakePasses() {
    auto set = std::make_unique<PassSet>();
    Project& project = TheProject();
    glGenTextures(1, &set->white);
    glBindTexture(GL_TEXTURE_2D, set->white);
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
        set->layers.push_back(std::move(pass));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return set;
}

void UVRenderer::FreePasses(PassSet& set) {
    glBindTexture(GL_TEXTURE_2D, 0);
    for (LayerPass& pass : set.layers) glDeleteTextures(1, &pass.texture);
    set.layers.clear();
    glDeleteTextures(1, &set.white);
    set.white = 0;
}

void UVRenderer::Render(const BitArray* extraHidden) {
    if (!flatMesh) {
        glClearColor(backgroundColor.x, backgroundColor.y, backgroundColor.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // Every layer's texture is specified once and drawn by every copy.
    std::unique_ptr<PassSet> set = MakePasses();
    DrawPasses(CopyOffsets(), baseColor, backgroundColor, set->white, set->layers, layerUVs, extraHidden,
               [this](size_t, const UVMesh* uvs, const TriangleFilter& filter) { Draw(uvs, filter); });
    FreePasses(*set);
}

void UVRenderer::RenderCoverage(const BitArray* extraHidden) {
    if (!flatMesh) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    DrawCoverage(CopyOffsets(), extraHidden,
                 [this](size_t, const UVMesh* uvs, const TriangleFilter& filter) { Draw(uvs, filter); });
}

std::vector<BakeTile> BakeTiles(uint32_t w, uint32_t h) {
    std::vector<BakeTile> tiles;
    for (uint32_t y = 0; y < h; y += kBakeTileSize)
        for (uint32_t x = 0; x < w; x += kBakeTileSize)
            tiles.push_back({x, y, std::min(kBakeTileSize, w - x), std::min(kBakeTileSize, h - y)});
    return tiles;
}

std::vector<std::vector<uint32_t>> FacesPerTile(const TriMesh& mesh, const BitArray* faces, uint32_t w,
                                                uint32_t h, float dx, float dy) {
    const uint32_t cols = (w + kBakeTileSize - 1) / kBakeTileSize;
    const uint32_t rows = (h + kBakeTileSize - 1) / kBakeTileSize;
    const uint32_t numTiles = cols * rows;
    std::vector<std::vector<uint32_t>> lists(numTiles);
    const uint32_t numFaces = mesh.numFaces;
    if (numTiles == 0 || numFaces == 0 || mesh.faces == nullptr) return lists;

    // The tile columns and rows a face's box spans (first > last: none).
    struct Span {
        uint16_t col0, col1, row0, row1;
    };
    auto spanOf = [&](uint32_t i, Span& span) {
        if (faces != nullptr && (i >= faces->GetSize() || !(*faces)[i])) return false;
        const TriFace& f = mesh.faces[i];
        double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
        for (int c = 0; c < 3; ++c) {
            const Point3f& p = mesh.verts[f.v[c]];
            // In output pixels, as the orthographic projection of 0..1 puts them.
            const double x = (static_cast<double>(p.x) + dx) * w, y = (static_cast<double>(p.y) + dy) * h;
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            lo[0] = std::min(lo[0], x);
            hi[0] = std::max(hi[0], x);
            lo[1] = std::min(lo[1], y);
            hi[1] = std::max(hi[1], y);
        }
        // A pixel is drawn only when its centre lies in the face, so inside
        // the box; the extra pixel covers the driver's rounding.
        const double x0 = std::floor(lo[0]) - 1.0, x1 = std::ceil(hi[0]) + 1.0;
        const double y0 = std::floor(lo[1]) - 1.0, y1 = std::ceil(hi[1]) + 1.0;
        if (x1 < 0.0 || y1 < 0.0 || x0 >= w || y0 >= h) return false;
        auto tileOf = [](double v, uint32_t limit) {
            const double clamped = std::clamp(v, 0.0, static_cast<double>(limit - 1));
            return static_cast<uint16_t>(static_cast<uint32_t>(clamped) / kBakeTileSize);
        };
        span = {tileOf(x0, w), tileOf(x1, w), tileOf(y0, h), tileOf(y1, h)};
        return true;
    };

    // Blocks of faces count their faces per tile, then each block fills its
    // share of every tile's list, so the lists keep face order.
    constexpr uint32_t kBlockFaces = 1u << 15;
    const uint32_t numBlocks = (numFaces + kBlockFaces - 1) / kBlockFaces;
    std::vector<uint32_t> counts(static_cast<size_t>(numBlocks) * numTiles, 0);
    ParallelFor(numBlocks, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t b = begin; b < end; ++b) {
            uint32_t* count = &counts[static_cast<size_t>(b) * numTiles];
            const uint32_t last = std::min(numFaces, (b + 1) * kBlockFaces);
            Span span{};
            for (uint32_t i = b * kBlockFaces; i < last; ++i) {
                if (!spanOf(i, span)) continue;
                for (uint32_t r = span.row0; r <= span.row1; ++r)
                    for (uint32_t c = span.col0; c <= span.col1; ++c) ++count[r * cols + c];
            }
        }
    });
    // counts becomes each block's starting offset in each tile's list.
    for (uint32_t t = 0; t < numTiles; ++t) {
        uint32_t total = 0;
        for (uint32_t b = 0; b < numBlocks; ++b) {
            uint32_t& c = counts[static_cast<size_t>(b) * numTiles + t];
            const uint32_t n = c;
            c = total;
            total += n;
        }
        lists[t].resize(total);
    }
    ParallelFor(numBlocks, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t b = begin; b < end; ++b) {
            uint32_t* at = &counts[static_cast<size_t>(b) * numTiles];
            const uint32_t last = std::min(numFaces, (b + 1) * kBlockFaces);
            Span span{};
            for (uint32_t i = b * kBlockFaces; i < last; ++i) {
                if (!spanOf(i, span)) continue;
                for (uint32_t r = span.row0; r <= span.row1; ++r)
                    for (uint32_t c = span.col0; c <= span.col1; ++c) {
                        const uint32_t t = r * cols + c;
                        lists[t][at[t]++] = i;
                    }
            }
        }
    });
    return lists;
}

bool UVRenderer::DrawsTiles() const {
    return tiles && !immediateMode && flatMesh != nullptr &&
           (width > kBakeTileSize || height > kBakeTileSize);
}

bool UVRenderer::RenderTiles(uint8_t* raster, const BitArray* extraHidden, bool coverage) {
    if (!DrawsTiles()) return false;
    const std::vector<BakeTile> tileRects = BakeTiles(width, height);
    const std::vector<std::pair<float, float>> offsets = CopyOffsets();

    // The faces any pass may draw: not hidden in the model nor for this
    // render. Each copy has its own lists, as its faces sit elsewhere.
    BitArray drawn(flatMesh->numFaces);
    drawn.SetAll(1);
    for (uint32_t i = 0; i < flatMesh->numFaces; ++i) {
        TriangleFilter filter;
        filter.extraHidden = extraHidden;
        if (!FacePasses(*flatMesh, filter, i)) drawn.Set(i, 0);
    }
    std::vector<std::vector<std::vector<uint32_t>>> lists;
    for (const auto& [dx, dy] : offsets)
        lists.push_back(FacesPerTile(*flatMesh, &drawn, width, height, dx, dy));

    std::unique_ptr<PassSet> set;
    if (!coverage) set = MakePasses();
    // The workers sample textures made here.
    glFinish();

    bool ok = true;
    std::exception_ptr failure;
    try {
        // Each worker takes the next tile not yet taken until none is left,
        // so a worker slowed by a dense tile or a busy core takes fewer.
        // Which worker draws a tile does not change its pixels.
        const uint32_t numTiles = static_cast<uint32_t>(tileRects.size());
        std::atomic<uint32_t> nextTile{0};
        ParallelFor(std::min(GetWorkerThreadCount(), numTiles), 1, [&](uint32_t, uint32_t) {
            uint32_t t = nextTile.fetch_add(1);
            if (t >= numTiles) return;
            OffscreenWorker* worker = OffscreenWorker::Acquire(width, height);
            struct Unbind {
                OffscreenWorker* worker;
                ~Unbind() { worker->Release(); }
            } unbind{worker};
            SetUVSpaceState(width, height);
            glEnable(GL_SCISSOR_TEST);
            std::vector<float> scratch;
            auto read = [&](uint32_t k) {
                const BakeTile& tile = tileRects[k];
                worker->ReadRect(tile.x, tile.y, tile.width, tile.height, raster, width);
            };
            uint32_t pending = numTiles;
            for (; t < numTiles; t = nextTile.fetch_add(1)) {
                const BakeTile& tile = tileRects[t];
                glScissor(static_cast<GLint>(tile.x), static_cast<GLint>(tile.y),
                          static_cast<GLsizei>(tile.width), static_cast<GLsizei>(tile.height));
                const DrawFaces draw = [&](size_t copy, const UVMesh* uvs, const TriangleFilter& filter) {
                    const std::vector<uint32_t>& list = lists[copy][t];
                    DrawFaceListArrays(*flatMesh, uvs, list.data(), list.size(), filter, scratch);
                };
                if (coverage)
                    DrawCoverage(offsets, extraHidden, draw);
                else
                    DrawPasses(offsets, baseColor, backgroundColor, set->white, set->layers, layerUVs,
                               extraHidden, draw);
                // The rasteriser works on this tile while the previous one is
                // read and the next one gathered.
                glFlush();
                if (pending < numTiles) read(pending);
                pending = t;
            }
            read(pending);
        });
    } catch (const OffscreenGL::Failure&) {
        ok = false;
    } catch (...) {
        failure = std::current_exception();
    }
    OffscreenGL::BindSharedContext();
    if (set) FreePasses(*set);
    if (failure) std::rethrow_exception(failure);
    return ok;
}
