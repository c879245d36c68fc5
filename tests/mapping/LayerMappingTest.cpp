// The layer mapping engine over the project: every projection type through
// a layer, control points, relaxation, fitting, view alignment and the
// texture-to-model correspondence.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "MeshFixtures.h"
#include "kernel/Box.h"
#include "kernel/ParallelFor.h"
#include "kernel/Rotation.h"
#include "kernel/TriObject.h"
#include "mapping/ControlPointList.h"
#include "mapping/ControlPointMapper.h"
#include "mapping/FlashlightProjection.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "mapping/RelaxedMapper.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"

namespace {

// Counts what the engine tells the displays.
class RecordingViews : public ProjectViews {
  public:
    // The layer number is dropped, so the counters add up calls for all layers together.
    void InvalidateLayerTexture(uint32_t) override { ++invalidated; }
    void RedrawTextureViewport(uint32_t) override { ++redrawn; }
    int invalidated = 0, redrawn = 0;
};

// Shared setup for tests that load a mesh, give its layer a known gizmo and compare what the
// engine builds with values worked out by hand or by a second path through the engine.
class LayerMapping : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallMappingEngine();
        SetProjectViews(&views);
        TheProject().Clear();
    }
    void TearDown() override {
        // The project is cleared while the views are still attached. They must be detached before
        // the test object dies, because the project would otherwise keep a pointer to its
        // destroyed member.
        TheProject().Clear();
        SetProjectViews(nullptr);
        // The thread count is global and one test leaves it at 8, so it goes back to 0 for
        // whichever test runs next.
        SetWorkerThreadCount(0);
    }

    // Installs the mesh as the model (with optional UVs) and adds a layer
    // whose gizmo is the identity of the given type.
    uint32_t Load(TriMesh* mesh, ProjectionType type, UVMesh* modelUVs = nullptr) {
        Project& p = TheProject();
        // The tests pass freshly made meshes and never delete them: after this call they belong to
        // the project. Anything needed from a mesh for building other arguments must be read
        // before Load.
        p.ReplaceModel(String(), 0, new TriObject(mesh), modelUVs);
        uint32_t layer = p.AddLayer(nullptr);
        Gizmo& g = *p.Layer(layer).gizmo;
        g.SetType(type);
        // Replaces the transform the new layer came with. Under the identity the gizmo spans
        // -1..1, which makes expected coordinates easy to derive: planar u is (x + 1) / 2.
        g.SetTransform(Matrix3::kIdentityMtx);
        return layer;
    }

    Gizmo& GizmoOf(uint32_t layer) { return *TheProject().Layer(layer).gizmo; }
    const TriMesh& Mesh() { return *TheProject().model->GetRenderMesh(); }

    // Every corner of the layer UV mesh equals MapLayerFace bit for bit and
    // is finite.
    void ExpectUVMeshMatchesMapFace(uint32_t layer) {
        // Compares two routes to the same coordinates: the mesh built for the whole layer and the
        // mapping of one face at a time. A failed ASSERT leaves only this helper, so the calling
        // test carries on after it.
        const UVMesh* uvs = GetLayerUVMesh(layer);
        ASSERT_NE(uvs, nullptr);
        const TriMesh& mesh = Mesh();
        ASSERT_EQ(uvs->numTFaces, mesh.numFaces);
        ASSERT_TRUE(uvs->CheckMesh());
        for (uint32_t f = 0; f < mesh.numFaces; ++f) {
            Point2f uv[3];
            MapLayerFace(layer, f, mesh.faces[f], mesh.verts, uv);
            for (int c = 0; c < 3; ++c) {
                Point2f t = uvs->tVerts[uvs->tFaces[f].v[c]];
                // Checked apart from the comparison below, since two identical NaN patterns would
                // pass a byte compare.
                ASSERT_TRUE(std::isfinite(t.x) && std::isfinite(t.y)) << f;
                // Comparing bytes is stricter than ==, which would let 0 and -0 pass as equal.
                ASSERT_EQ(std::memcmp(&t, &uv[c], sizeof t), 0) << "face " << f << " corner " << c;
            }
        }
    }

    RecordingViews views;
};

// Rebuilds of a model large enough that the engine keeps the dropped
// layer meshes' arrays for the next build: two layers rebuilt in turn with
// projections of different layouts (per vertex, split at a seam), so that
// each build may receive arrays another left behind. Every result must be
// exactly what the projection gives.
TEST_F(LayerMapping, RebuildsThatReuseDroppedArraysGiveTheSameLayerMeshes) {
    const uint32_t planar = Load(mapfix::NoisySphereGrid(3, 260), Planar);
    const uint32_t cylindrical = TheProject().AddLayer(nullptr);
    GizmoOf(cylindrical).SetType(Cylindrical);
    // Guards the test's premise: with a smaller model the rebuilds might not reuse arrays, and the
    // test would pass without exercising them.
    ASSERT_GT(Mesh().numFaces, 100000u);
    for (int round = 0; round < 3; ++round) {
        for (const uint32_t layer : {planar, cylindrical}) {
            Gizmo& g = GizmoOf(layer);
            // The half angle of the rotation grows by 0.15 per round, so a layer's new coordinates
            // differ from its previous ones and values left over in a reused array would show up.
            const float half = 0.15f * static_cast<float>(round + layer);
            g.SetTransform(RotateMatrix(Rotation(std::cos(half), 0.0f, std::sin(half), 0.0f)));
            RebuildMapping(layer);
            ExpectUVMeshMatchesMapFace(layer);
        }
    }
}

TEST_F(LayerMapping, PlanarCubeGivesOneTextureVertexPerCorner) {
    uint32_t layer = Load(mapfix::UnitCube(), Planar);
    ASSERT_TRUE(IsMappingValid(layer));
    const UVMesh* uvs = GetLayerUVMesh(layer);
    ASSERT_NE(uvs, nullptr);
    // A second request must return the same pointer, so callers may ask repeatedly without paying
    // for a rebuild.
    EXPECT_EQ(GetLayerUVMesh(layer), uvs);  // built once, then kept
    ASSERT_EQ(uvs->numTVerts, 8u);
    for (uint32_t k = 0; k < 8; ++k) {
        const Point3f& v = Mesh().verts[k];
        // Corners at -1 and 1 land exactly on 0 and 1, so the comparison needs no tolerance.
        // Texture vertex k must also belong to mesh vertex k, which the face comparison below
        // relies on.
        EXPECT_EQ(uvs->tVerts[k], Point2f((v.x + 1) * 0.5f, (v.y + 1) * 0.5f)) << k;
    }
    EXPECT_EQ(std::memcmp(uvs->tFaces, Mesh().faces, sizeof(TriFace) * 12), 0);
    // Depth along the gizmo's Z axis has no effect: x = -1 gives u = 0, y = 0 gives v = 0.5, and z
    // = 0.5 is dropped.
    EXPECT_EQ(MapLayerPoint(layer, Point3f(-1, 0, 0.5f)), Point2f(0.0f, 0.5f));
}

TEST_F(LayerMapping, CylinderSeamVerticesGetATextureVertexOnEachSide) {
    // Vertices 0 and 8 lie on the seam (+X): the faces on the seam's far side
    // see them at u = 0, the others at u = 1.
    uint32_t layer = Load(mapfix::Cylinder(8), Cylindrical);
    const UVMesh* uvs = GetLayerUVMesh(layer);
    ASSERT_NE(uvs, nullptr);
    // The 16 mesh vertices plus a second copy of each of the two on the seam.
    EXPECT_EQ(uvs->numTVerts, 18u);
    // Face 14 = (7, 15, 0): u = 0.125, 0.125, then vertex 0 moved from 1 to 0.
    const TriFace& t = uvs->tFaces[14];
    EXPECT_NEAR(uvs->tVerts[t.v[0]].x, 0.125f, 1e-6f);
    // Left at u = 1, this corner would stretch the face from 0.125 to 1, a span of 0.875 across
    // nearly the whole image. Moved to 0, the span is 0.125.
    EXPECT_EQ(uvs->tVerts[t.v[2]], Point2f(0.0f, 0.0f));
    // Face 0 uses the same mesh vertex from the other side of the seam and must keep u = 1, hence
    // the separate copy.
    EXPECT_EQ(uvs->tVerts[uvs->tFaces[0].v[0]], Point2f(1.0f, 0.0f));
    ExpectUVMeshMatchesMapFace(layer);
}

TEST_F(LayerMapping, SphereFacesNeverSpanMoreThanHalfTheImageAfterSeamRepair) {
    uint32_t layer = Load(mapfix::Sphere(16, 32, 2.0f), Spherical);
    const UVMesh* uvs = GetLayerUVMesh(layer);
    ASSERT_NE(uvs, nullptr);
    // Faces at the poles are left out: a pole's u is a convention, not the
    // direction of its neighbours.
    const uint32_t south = Mesh().numVerts - 1;
    // Counts faces whose repaired u runs past 0 or 1. The check after the loop needs at least one,
    // or the span limit could hold merely because no face met the seam.
    uint32_t straddling = 0;
    for (uint32_t f = 0; f < uvs->numTFaces; ++f) {
        const TriFace& mf = Mesh().faces[f];
        // Only the first corner is compared, so this counts on the sphere helper listing the pole
        // first in every pole face.
        if (mf.v[0] == 0 || mf.v[0] == south) continue;
        float lo = 10, hi = -10;
        for (int c = 0; c < 3; ++c) {
            Point2f p = uvs->tVerts[uvs->tFaces[f].v[c]];
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
            EXPECT_GE(p.y, 0.0f);
            EXPECT_LE(p.y, 1.0f);
        }
        // A seam face with corners at u = 0.98 and 0.02 spans 0.96; moving one corner by a whole
        // image gives 0.98 and 1.02, a span of 0.04. Values outside 0..1 are therefore expected in
        // u, though not in v.
        EXPECT_LE(hi - lo, 0.5f) << f;
        straddling += lo < 0.0f || hi > 1.0f;
    }
    EXPECT_GT(straddling, 0u);
    ExpectUVMeshMatchesMapFace(layer);
}

TEST_F(LayerMapping, ShrinkWrapKeepsTheSphereInsideTheDisc) {
    uint32_t layer = Load(mapfix::Sphere(8, 12), ShrinkWrap);
    const UVMesh* uvs = GetLayerUVMesh(layer);
    ASSERT_NE(uvs, nullptr);
    for (uint32_t i = 0; i < uvs->numTVerts; ++i)
        EXPECT_LE(std::hypot(uvs->tVerts[i].x - 0.5f, uvs->tVerts[i].y - 0.5f), 0.5f + 1e-6f);
    // The +Y pole is the centre of the disc; the loop above bounds the distance of all other
    // points from it by the radius 0.5.
    EXPECT_EQ(MapLayerPoint(layer, Point3f(0, 1, 0)), Point2f(0.5f, 0.5f));
    ExpectUVMeshMatchesMapFace(layer);
}

TEST_F(LayerMapping, ImplicitAndCustomUVsComeFromTheirMeshes) {
    // Model UVs: one texture vertex per corner of the two faces.
    TriMesh* mesh =
        mapfix::MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{{0, 1, 2}}, {{1, 3, 2}}});
    // Mesh vertex 1 is shared but has texture vertex (1, 0) in face 0 and (0.5, 0.5) in face 1, so
    // one coordinate per mesh vertex could not represent this layout.
    UVMesh* modelUVs = mapfix::MakeUVMesh({{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {1, 1}, {0.5f, 1}},
                                          {{{0, 1, 2}}, {{3, 4, 5}}});
    uint32_t layer = Load(mesh, Implicit, modelUVs);
    ASSERT_EQ(GizmoOf(layer).type, Implicit);
    // A point over face 0 interpolates that face's texture vertices.
    Point2f p = MapLayerPoint(layer, Point3f(0.5f, 0.5f, 3.0f));
    // The point has weights 0.5, 0.25 and 0.25 in face 0, so the result is 0.25 * (1, 0) + 0.25 *
    // (0, 1). Its height of 3 above the face plays no part.
    EXPECT_NEAR(p.x, 0.25f, 1e-6f);
    EXPECT_NEAR(p.y, 0.25f, 1e-6f);
    ExpectUVMeshMatchesMapFace(layer);
    EXPECT_EQ(GetLayerUVMesh(layer)->tVerts[GetLayerUVMesh(layer)->tFaces[1].v[0]], Point2f(0.5f, 0.5f));

    // No SetType call follows: handing over the mesh is enough to switch the layer to it. All
    // corners share one texture vertex, so any corner still read from the model's UVs would
    // differ.
    GizmoOf(layer).SetCustomUVs(mapfix::MakeUVMesh({{0.9f, 0.9f}}, {{{0, 0, 0}}, {{0, 0, 0}}}));
    Point2f uv[3];
    MapLayerFace(layer, 1, Mesh().faces[1], Mesh().verts, uv);
    EXPECT_EQ(uv[2], Point2f(0.9f, 0.9f));
    ExpectUVMeshMatchesMapFace(layer);
}

TEST_F(LayerMapping, FlashlightFacesOnlyTheFacesTurnedTowardIt) {
    uint32_t layer = Load(mapfix::UnitCube(), Flashlight);
    BitArray facing, all;
    // The last argument chooses the restriction: 1 keeps only the faces turned toward a flashlight
    // gizmo, 0 returns all 12 whatever the gizmo.
    TheProject().GetLayerFaces(layer, facing, 1);
    TheProject().GetLayerFaces(layer, all, 0);
    EXPECT_EQ(all.NumberSet(), 12u);
    // The gizmo projects along -Z: only the two faces of the z = +1 side.
    ASSERT_EQ(facing.NumberSet(), 2u);
    EXPECT_TRUE(facing[2] && facing[3]);
    // A set that held other bits comes back with exactly the facing ones.
    BitArray reused(12);
    reused.SetAll(1);
    // The set starts with all 12 bits on, so the function has to clear the faces that look away
    // and not merely add those that face the gizmo.
    ComputeFacingFaces(GizmoOf(layer).xform, Mesh(), reused);
    EXPECT_EQ(reused, facing);
    // A planar gizmo is never restricted.
    GizmoOf(layer).SetType(Planar);
    TheProject().GetLayerFaces(layer, facing, 1);
    EXPECT_EQ(facing.NumberSet(), 12u);
}

TEST_F(LayerMapping, ControlPointsWarpTheLayerExactlyOntoTheirTexturePoints) {
    uint32_t layer = Load(mapfix::Sphere(8, 16), Cylindrical);
    ControlPointList& cps = *TheProject().Layer(layer).controlPoints;
    const Point3f model[] = {{-1, 0, 0}, {0, 0.5f, 0.8f}, {0.3f, -0.6f, -0.7f}};
    const Point2f tex[] = {{0.4f, 0.55f}, {0.8f, 0.7f}, {0.2f, 0.3f}};
    const Point2f projected = MapLayerPoint(layer, model[0]);
    cps.Create(&model[0], &tex[0]);
    // One complete pair cannot warp: the option stays off and the layer
    // keeps its projection.
    EXPECT_FALSE(TheProject().Layer(layer).flags & kLayerUseControlPoints);
    ASSERT_TRUE(IsMappingValid(layer));
    EXPECT_EQ(MapLayerPoint(layer, model[0]), projected);
    // The second pair switches the option on.
    cps.Create(&model[1], &tex[1]);
    EXPECT_TRUE(TheProject().Layer(layer).flags & kLayerUseControlPoints);
    cps.Create(&model[2], &tex[2]);
    ASSERT_TRUE(IsMappingValid(layer));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MapLayerPoint(layer, model[i]), tex[i]) << i;
    ExpectUVMeshMatchesMapFace(layer);
    // Hiding control points does not change the coordinates.
    std::vector<Point2f> before(GetLayerUVMesh(layer)->tVerts,
                                GetLayerUVMesh(layer)->tVerts + GetLayerUVMesh(layer)->numTVerts);
    cps.SelectAll(kSideModel);
    cps.HideSelected(kSideModel);
    TheProject().RebuildLayerMapping(layer);
    ASSERT_EQ(GetLayerUVMesh(layer)->numTVerts, before.size());
    EXPECT_EQ(std::memcmp(GetLayerUVMesh(layer)->tVerts, before.data(), before.size() * sizeof(Point2f)), 0);
}

TEST_F(LayerMapping, RebuildingBetweenTwoInvalidMappersLeavesTheDisplaysAlone) {
    uint32_t layer = Load(mapfix::UnitCube(), Planar);
    ControlPointList& cps = *TheProject().Layer(layer).controlPoints;
    const Point3f m(0, 0, 1);
    cps.Create(&m, nullptr);  // a model half only: no complete pair
    // The option, switched on by hand, leaves the warp without its pairs.
    TheProject().SetLayerFlags(layer, kLayerUseControlPoints, kLayerUseControlPoints);
    EXPECT_FALSE(IsMappingValid(layer));
    views.invalidated = views.redrawn = 0;
    RebuildMapping(layer);
    EXPECT_EQ(views.invalidated, 0);
    EXPECT_EQ(views.redrawn, 0);
    // Switching control points off makes it valid: now the displays hear.
    TheProject().SetLayerFlags(layer, kLayerUseControlPoints, 0);
    EXPECT_TRUE(IsMappingValid(layer));
    EXPECT_EQ(views.invalidated, 1);
    EXPECT_EQ(views.redrawn, 1);
}

TEST_F(LayerMapping, RelaxReplacesTheMapperByTheRelaxedMesh) {
    uint32_t layer = Load(mapfix::Sphere(8, 12), Planar);
    // A deep copy, because turning relax on replaces the layer's own mesh and the plain layout is
    // needed for comparison to the end of the test.
    std::unique_ptr<UVMesh> plain(new UVMesh(*GetLayerUVMesh(layer)));
    // The second argument selects which flags to change and the third gives their new values;
    // passing 0 as the third, as further down, switches relax off.
    TheProject().SetLayerFlags(layer, kLayerRelax, kLayerRelax);
    const LayerRecord& rec = TheProject().Layer(layer);
    ASSERT_NE(dynamic_cast<const RelaxedMapper*>(rec.mapper), nullptr);
    const UVMesh* relaxed = GetLayerUVMesh(layer);
    // The record and the accessor must share one mesh, so that what is drawn and what is asked for
    // cannot drift apart.
    ASSERT_EQ(relaxed, rec.layerUVs);
    // A model point maps to where the relaxed layout shows it: a vertex to
    // its relaxed texture vertex.
    const TriFace& f5 = Mesh().faces[5];
    // The same vertex is reached by two routes: by its position through the mapper, and by its
    // corner index in the relaxed mesh. Both must agree.
    Point2f atVertex = MapLayerPoint(layer, Mesh().verts[f5.v[1]]);
    Point2f want = relaxed->tVerts[relaxed->tFaces[5].v[1]];
    EXPECT_NEAR(atVertex.x, want.x, 1e-6f);
    EXPECT_NEAR(atVertex.y, want.y, 1e-6f);
    ASSERT_EQ(relaxed->numTVerts, plain->numTVerts);
    double dx = 0, moved = 0;
    for (uint32_t i = 0; i < relaxed->numTVerts; ++i) {
        // Signed shifts in u are summed and must cancel out, while the absolute shifts in v below
        // must add up to something. Together they show that the layout changed without drifting
        // sideways.
        dx += relaxed->tVerts[i].x - plain->tVerts[i].x;
        moved += std::fabs(relaxed->tVerts[i].y - plain->tVerts[i].y);
    }
    EXPECT_NEAR(dx / relaxed->numTVerts, 0.0, 1e-6);  // centroid kept
    EXPECT_GT(moved, 0.01);
    ExpectUVMeshMatchesMapFace(layer);
    // Switching relax off brings the plain projection back.
    TheProject().SetLayerFlags(layer, kLayerRelax, 0);
    EXPECT_EQ(std::memcmp(GetLayerUVMesh(layer)->tVerts, plain->tVerts, sizeof(Point2f) * plain->numTVerts),
              0);
}

TEST_F(LayerMapping, RelaxedFlashlightLeavesTheFacesItDoesNotLightAlone) {
    uint32_t layer = Load(mapfix::Sphere(8, 12), Flashlight);
    std::unique_ptr<UVMesh> plain(new UVMesh(*GetLayerUVMesh(layer)));
    BitArray facing;
    TheProject().GetLayerFaces(layer, facing, 1);
    TheProject().SetLayerFlags(layer, kLayerRelax, kLayerRelax);
    const UVMesh* relaxed = GetLayerUVMesh(layer);
    // Marks each texture vertex used by at least one lit face. A vertex on the border between lit
    // and unlit faces counts as lit and may move.
    std::vector<uint8_t> lit(relaxed->numTVerts, 0);
    for (uint32_t f = 0; f < relaxed->numTFaces; ++f)
        if (facing[f])
            for (int c = 0; c < 3; ++c) lit[relaxed->tFaces[f].v[c]] = 1;
    for (uint32_t i = 0; i < relaxed->numTVerts; ++i)
        if (!lit[i]) {
            // Exact equality, since an unlit vertex must be left untouched and not relaxed by a
            // negligible amount.
            EXPECT_EQ(relaxed->tVerts[i], plain->tVerts[i]) << i;
        }
}

// A model large enough for the pool to group the corners, in more than one
// block at two threads; custom UVs with seams that give a vertex up to three
// coordinates. Every thread count gives the bits of the one-thread build.
TEST_F(LayerMapping, EveryTypeIsDeterministicAndThreadCountIndependent) {
    const ProjectionType types[] = {Planar,   Cylindrical, Spherical, ShrinkWrap,
                                    Implicit, Flashlight,  CustomUV};
    for (bool warp : {false, true}) {
        for (ProjectionType type : types) {
            TriMesh* mesh = mapfix::NoisySphereGrid(11, 190);
            std::vector<Point2f> tv(mesh->numVerts);
            std::vector<TriFace> tf(mesh->faces, mesh->faces + mesh->numFaces);
            for (uint32_t k = 0; k < mesh->numVerts; ++k)
                tv[k] = Point2f(std::sin(k * 0.1f), std::cos(k * 0.3f));
            std::vector<Point2f> cv;
            std::vector<TriFace> cf(mesh->numFaces);
            for (uint32_t f = 0; f < mesh->numFaces; ++f)
                for (uint32_t c = 0; c < 3; ++c) {
                    const uint32_t k = mesh->faces[f].v[c];
                    const float shift = (f * 7 + c) % 4 == 0 ? 0.25f * static_cast<float>(f % 3) : 0.0f;
                    cf[f].v[c] = static_cast<uint32_t>(cv.size());
                    cv.emplace_back(std::sin(k * 0.1f) + shift, std::cos(k * 0.3f));
                }
            uint32_t layer = Load(mesh, type == CustomUV ? Planar : type, mapfix::MakeUVMesh(tv, tf));
            if (type == CustomUV) GizmoOf(layer).SetCustomUVs(mapfix::MakeUVMesh(cv, cf));
            if (warp) {
                ControlPointList& cps = *TheProject().Layer(layer).controlPoints;
                for (int i = 0; i < 8; ++i) {
                    Point3f m(std::sin(i * 1.1f), std::cos(i * 0.7f), std::sin(i * 2.3f));
                    Point2f t = GizmoOf(layer).ProjectPoint(m) + Point2f(0.01f * std::sin(i * 3.0f), 0.02f);
                    cps.Create(&m, &t);
                }
            }
            std::vector<std::unique_ptr<UVMesh>> results;
            for (uint32_t threads : {1u, 2u, 8u}) {
                SetWorkerThreadCount(threads);
                RebuildMapping(layer);
                ASSERT_NE(GetLayerUVMesh(layer), nullptr);
                results.emplace_back(new UVMesh(*GetLayerUVMesh(layer)));
            }
            for (size_t r = 1; r < results.size(); ++r) {
                ASSERT_EQ(results[r]->numTVerts, results[0]->numTVerts) << type;
                EXPECT_EQ(std::memcmp(results[r]->tVerts, results[0]->tVerts,
                                      sizeof(Point2f) * results[0]->numTVerts),
                          0)
                    << "type " << type << " warp " << warp;
                EXPECT_EQ(std::memcmp(results[r]->tFaces, results[0]->tFaces,
                                      sizeof(TriFace) * results[0]->numTFaces),
                          0);
            }
            if (type == CustomUV && !warp)
                EXPECT_GT(results[0]->numTVerts, mesh->numVerts) << "seams split vertices";
            ExpectUVMeshMatchesMapFace(layer);
            TheProject().Clear();
        }
    }
}

TEST_F(LayerMapping, FitCentresTheGizmoOnTheBoxWithATwoPercentMargin) {
    struct Case {
        const char* what;
        ProjectionType type;
        float rotateZ;
        Point3f row0, row1, row2;
    };
    // The model is a flat 4 x 2 rectangle centred on (10, 5, 0).
    const Case cases[] = {
        {"planar", Planar, 0, {2.04f, 0, 0}, {0, 1.02f, 0}, {0, 0, 1}},
        {"cylindrical", Cylindrical, 0, {2.04f, 0, 0}, {0, 1.02f, 0}, {0, 0, 2.04f}},
        {"spherical", Spherical, 0, {2.04f, 0, 0}, {0, 2.04f, 0}, {0, 0, 2.04f}},
        {"planar turned 90 degrees", Planar, 90, {0, 1.02f, 0}, {-2.04f, 0, 0}, {0, 0, 1}},
    };
    // Half of the 4 x 2 rectangle is 2 by 1, and the margin makes it 2.04 by 1.02. Planar keeps
    // its depth axis at 1, cylindrical uses the larger of its two radial sizes for both, and
    // spherical uses the largest for all three. Turned 90 degrees, the gizmo's first axis runs
    // along model Y and so takes 1.02.
    for (const Case& c : cases) {
        TriMesh* mesh =
            mapfix::MakeMesh({{8, 4, 0}, {12, 4, 0}, {12, 6, 0}, {8, 6, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
        uint32_t layer = Load(mesh, c.type);
        Gizmo& g = GizmoOf(layer);
        Matrix3 start = Matrix3::kIdentityMtx;
        start.RotateZ(c.rotateZ);
        // This offset must leave no trace: the fit keeps the gizmo's directions but sets its
        // centre anew, to (10, 5, 0).
        start.Translate(Point3f(-3, 1, 7));
        g.SetTransform(start);
        g.Fit(false);
        const Point3f rows[] = {c.row0, c.row1, c.row2, {10, 5, 0}};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.xform.m[r][k], rows[r][k], 1e-5f) << c.what << " " << r;
        // The inverse is stored beside the transform and must be updated with it, or mapping would
        // go on using the old gizmo.
        Matrix3 product = g.xform * g.invXform;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(product.m[r][k], Matrix3::kIdentityMtx.m[r][k], 1e-5f) << c.what;
        TheProject().Clear();
    }
}

TEST_F(LayerMapping, FitOfNothingChangesNothingAndRecordsNothing) {
    uint32_t layer = Load(mapfix::UnitCube(), Planar);
    Gizmo& g = GizmoOf(layer);
    UndoManager& undo = TheUndoManager();
    // Begin and End around an edit that records nothing must leave no empty step on the undo
    // stack.
    undo.Begin();
    g.Fit(true);  // nothing is selected
    undo.End(String("Fit to Object Selected"));
    EXPECT_EQ(g.xform, Matrix3::kIdentityMtx);
    EXPECT_FALSE(undo.CanUndo());
    // A fit that changes the gizmo is one undo step.
    undo.Begin();
    g.Fit(false);
    undo.End(String("Fit to Object"));
    // The cube's half size of 1 with the margin of 2 percent.
    EXPECT_NEAR(g.xform.m[0][0], 1.02f, 1e-6f);
    ASSERT_TRUE(undo.CanUndo());
    undo.Undo();
    EXPECT_EQ(g.xform, Matrix3::kIdentityMtx);
}

TEST_F(LayerMapping, FitRecoversAGizmoScaledFlat) {
    uint32_t layer = Load(mapfix::UnitCube(), Planar);
    Gizmo& g = GizmoOf(layer);
    Matrix3 flat = Matrix3::kIdentityMtx;
    flat.RotateY(30);
    // Scaling by 0 wipes out the first axis along with its direction, and the matrix has no
    // inverse. The fit cannot simply rescale that axis and has to find a new direction for it.
    flat.PreScale(Point3f(0, 1, 1));  // the X axis scaled to nothing
    g.SetTransform(flat);
    g.Fit(false);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(g.xform.m[r][k]));
    // The whole cube now projects inside the image.
    for (uint32_t v = 0; v < 8; ++v) {
        Point2f uv = MapLayerPoint(layer, Mesh().verts[v]);
        // The bounds are strict because the margin keeps the model off the image border: a corner
        // at 1 in a gizmo of size 1.02 maps to about 0.99.
        EXPECT_GT(uv.x, 0.0f);
        EXPECT_LT(uv.x, 1.0f);
        EXPECT_GT(uv.y, 0.0f);
        EXPECT_LT(uv.y, 1.0f);
    }
}

TEST_F(LayerMapping, ViewAlignTurnsTheGizmoToTheCameraAboutItsCentre) {
    uint32_t layer = Load(mapfix::UnitCube(), Planar);
    Gizmo& g = GizmoOf(layer);
    Matrix3 start = Matrix3::kIdentityMtx;
    // Scaling comes first and along the gizmo's own axes, so the axis lengths are 2, 3 and 0.5 and
    // the rotations that follow keep them.
    start.PreScale(Point3f(2, 3, 0.5f));
    start.RotateX(25);
    start.RotateY(-40);
    start.Translate(Point3f(1, 2, 3));
    for (bool mirrored : {false, true}) {
        Matrix3 s = start;
        // Negating X keeps the three lengths but flips the handedness of the gizmo.
        if (mirrored) s.PreScale(Point3f(-1, 1, 1));
        g.SetTransform(s);
        Matrix3 view = Matrix3::kIdentityMtx;
        view.RotateY(70);
        view.RotateX(-20);
        view.Translate(Point3f(0, 0, -10));
        g.ViewAlign(view);
        Matrix3 inCamera = view * g.xform;
        const float sizes[] = {2, 3, 0.5f};
        for (int r = 0; r < 3; ++r) {
            Point3f axis = inCamera.GetRow(r);
            EXPECT_NEAR(axis.Length(), sizes[r], 1e-4f) << r;
            // With the length check above, this leaves no room for the other two components: each
            // axis lies on the matching camera axis. The value must be positive, so a gizmo
            // mirrored beforehand comes out unmirrored.
            EXPECT_NEAR(axis[r], sizes[r], 1e-4f) << "axis " << r << " mirrored " << mirrored;
        }
        // Row 3 is the centre, so the gizmo turns in place and is not pulled toward the camera.
        EXPECT_NEAR((g.xform.GetRow(3) - s.GetRow(3)).Length(), 0.0f, 1e-4f);
    }
}

TEST_F(LayerMapping, BoundPointsOfTheFigures) {
    uint32_t layer = Load(mapfix::UnitCube(), Planar);
    Gizmo& g = GizmoOf(layer);
    struct Case {
        ProjectionType type;
        Point3f lo, hi;
    };
    // Under the identity transform these are the figures' own extents. They can reach past the
    // -1..1 body: up to y = 1.2 for the first three types and down to -1.2 for ShrinkWrap, so a
    // box of the projection shape alone would be too small.
    const Case cases[] = {{Planar, {-1, -1, 0}, {1, 1.2f, 0}},
                          {Flashlight, {-1, -1, -0.1f}, {1, 1.2f, 0}},
                          {Cylindrical, {-1, -1, -1}, {1, 1.2f, 1}},
                          {Spherical, {-1, -1, -1}, {1, 1, 1}},
                          {ShrinkWrap, {-1, -1.2f, -1}, {1, 1, 1}}};
    for (const Case& c : cases) {
        g.SetType(c.type);
        Box box;
        g.GetBoundPoints(box);
        ASSERT_FALSE(box.isEmpty);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box.pmin[k], c.lo[k], 1e-6f) << c.type;
            EXPECT_NEAR(box.pmax[k], c.hi[k], 1e-6f) << c.type;
        }
    }
    g.SetType(Implicit);
    Box empty;
    g.GetBoundPoints(empty);
    // A type without a figure adds no points and leaves the box empty; a caller has to test for
    // that before using its corners.
    EXPECT_TRUE(empty.isEmpty);
}

TEST_F(LayerMapping, TexturePointsFindTheirModelPoints) {
    // A square -1..1 in z = 0, planar identity: texture (u, v) is model
    // (2u - 1, 2v - 1, 0).
    TriMesh* mesh =
        mapfix::MakeMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
    uint32_t layer = Load(mesh, Planar);
    Point3f p;
    // The search runs backwards from the texture: it looks for the mapped triangle holding the
    // point and carries its position over to the model. Here x = 2 * 0.25 - 1 = -0.5 and y = 2 *
    // 0.75 - 1 = 0.5.
    ASSERT_TRUE(FindModelPoint(layer, Point2f(0.25f, 0.75f), p));
    EXPECT_NEAR(p.x, -0.5f, 1e-6f);
    EXPECT_NEAR(p.y, 0.5f, 1e-6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    // No triangle reaches u = 1.5, so the result is false and the point must not be used.
    EXPECT_FALSE(FindModelPoint(layer, Point2f(1.5f, 0.5f), p));
    // The image border counts as on the texture: (1, 1) maps to exactly (1, 1), while x = 1.01
    // below gives u = 1.005 and is off it.
    EXPECT_TRUE(IsOnTexture(MapLayerPoint(layer, Point3f(1, 1, 0))));
    EXPECT_FALSE(IsOnTexture(MapLayerPoint(layer, Point3f(1.01f, 1, 0))));
    // Mirrored on X, every mapped triangle runs clockwise: no model point.
    Matrix3 mirror = Matrix3::kIdentityMtx;
    mirror.PreScale(Point3f(-1, 1, 1));
    GizmoOf(layer).SetTransform(mirror);
    // The mirrored square still covers this texture point, so the refusal comes from the direction
    // of the triangles alone.
    EXPECT_FALSE(FindModelPoint(layer, Point2f(0.25f, 0.75f), p));
}

}  // namespace
