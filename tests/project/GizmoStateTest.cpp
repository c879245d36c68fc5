// The gizmo's state: construction for a layer, its undo records, the facing
// set, and its persistent form.

#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "common/Fixtures.h"
#include "kernel/UVMesh.h"
#include "mapping/Gizmo.h"

namespace {

using prjtest::Bytes;
using prjtest::ProjectTest;

// Builds a mesh of three UV points in which each face uses the same corners 0, 1 and 2. The caller
// picks the face count, for example 12 to match the cube's triangles. Both arrays come from
// MeshAlloc and are handed to the UVMesh, so they are not released here.
UVMesh* OneFaceUVs(uint32_t numFaces) {
    Point2f* t = MeshAlloc<Point2f>(3);
    t[0] = Point2f(0, 0);
    t[1] = Point2f(1, 0);
    t[2] = Point2f(0, 1);
    TriFace* f = MeshAlloc<TriFace>(numFaces);
    for (uint32_t i = 0; i < numFaces; ++i) f[i] = TriFace{{0, 1, 2}};
    return new UVMesh(3, t, numFaces, f);
}

class GizmoStateTest : public ProjectTest {
  protected:
    Gizmo& LayerGizmo(uint32_t layer) { return *project().Layer(layer).gizmo; }
    UndoManager& history() { return TheUndoManager(); }
};

// The constructor's second argument decides between Planar and Implicit, and the third, the model
// format, decides whether the start transform is turned.
TEST_F(GizmoStateTest, NewGizmosFollowTheModel) {
    Gizmo none(0, false, 0);
    EXPECT_EQ(none.type, Planar);
    EXPECT_EQ(none.xform, Matrix3::kIdentityMtx);
    EXPECT_EQ(none.priority, LayerObserver::kPriorityLayerData);

    Gizmo withUVs(0, true, 0);
    EXPECT_EQ(withUVs.type, Implicit);

    // Models of the 3DS format are Z-up: the gizmo turns +90 degrees about X.
    Gizmo zUp(0, false, kFormatId3ds);
    Matrix3 expected = Matrix3::kIdentityMtx;
    expected.RotateX(90.0f);
    EXPECT_EQ(zUp.xform, expected);
    // A point sent through xform and then invXform must come back, which shows that the
    // constructor set the inverse along with the turn. Only y and z are checked because a rotation
    // about X leaves x alone.
    const Point3f p = zUp.invXform.XformPt(zUp.xform.XformPt(Point3f(1, 2, 3)));
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

TEST_F(GizmoStateTest, TheProjectsModelDecidesTheType) {
    InstallCube(true);
    const uint32_t layer = AddNamedLayer("L");
    EXPECT_EQ(LayerGizmo(layer).type, Implicit);
    EXPECT_EQ(engine.fits.size(), 1u);  // a new layer's gizmo is fitted to the model
}

// SetType returns false for the type already set, and a group that received no record is not kept
// when it ends.
TEST_F(GizmoStateTest, ChoosingTheCurrentTypeRecordsNothing) {
    const uint32_t layer = AddNamedLayer("L");
    history().Begin();
    EXPECT_FALSE(LayerGizmo(layer).SetType(Planar));
    history().End(String("Gizmo Type"));
    EXPECT_EQ(history().GroupCount(), 0u);
}

TEST_F(GizmoStateTest, TypeChangesUndoAndRedoWithTheirCustomMesh) {
    InstallCube(false);
    const uint32_t layer = AddNamedLayer("L");
    Gizmo& g = LayerGizmo(layer);
    UVMesh* mesh = OneFaceUVs(12);
    g.SetCustomUVs(mesh);  // not recording: no step
    EXPECT_EQ(history().GroupCount(), 0u);
    EXPECT_EQ(g.type, CustomUV);

    // Clears what the earlier steps logged, so the list compared below holds only the rebuild
    // caused by SetType.
    engine.rebuilds.clear();
    history().Begin();
    EXPECT_TRUE(g.SetType(Spherical));
    history().End(String("Gizmo Type"));
    EXPECT_EQ(g.type, Spherical);
    EXPECT_EQ(g.customUVs, nullptr);
    EXPECT_EQ(engine.rebuilds, std::vector<uint32_t>{layer});

    history().Undo();
    EXPECT_EQ(g.type, CustomUV);
    // Comparing pointers shows that the mesh is neither copied nor deleted while the type is
    // Spherical. It leaves the gizmo on the change, returns on undo, and must survive a second
    // round after redo.
    EXPECT_EQ(g.customUVs, mesh);  // the very mesh comes back
    history().Redo();
    EXPECT_EQ(g.type, Spherical);
    EXPECT_EQ(g.customUVs, nullptr);
    history().Undo();
    EXPECT_EQ(g.customUVs, mesh);
}

TEST_F(GizmoStateTest, ADragRecordsOneTransformStep) {
    const uint32_t layer = AddNamedLayer("L");
    Gizmo& g = LayerGizmo(layer);
    const Matrix3 start = g.xform;
    history().Begin();
    // The first call records the start transform and raises suppressUndo, which keeps the next two
    // calls from adding records. Undo therefore returns to the start in one step, and redo goes
    // straight to the last position, x = 3.
    for (int i = 1; i <= 3; ++i) g.SetTransform(TransMatrix(Point3f(float(i), 0, 0)));
    EXPECT_EQ(g.suppressUndo, 1);
    history().End(String("Move Gizmo"));
    EXPECT_EQ(g.suppressUndo, 0);
    ASSERT_EQ(history().GroupCount(), 1u);
    EXPECT_EQ(history().GroupAt(0)->actions.size(), 1u);
    EXPECT_EQ(history().GroupAt(0)->MemoryUse(), 44u + 4u + 136u);

    history().Undo();
    EXPECT_EQ(g.xform, start);
    // Undo and redo must set the inverse together with the transform, or the two would disagree.
    // After redo the inverse takes (3, 0, 0) back to x = 0.
    EXPECT_EQ(g.invXform, start.Inverse());
    history().Redo();
    EXPECT_EQ(g.xform, TransMatrix(Point3f(3, 0, 0)));
    EXPECT_NEAR(g.invXform.XformPt(Point3f(3, 0, 0)).x, 0.0f, 1e-6f);
}

// Cancel puts the old transform back, while Discard keeps the new one and drops only the record.
// Both must return suppressUndo to 0, because a leftover 1 would keep the last drag here from
// recording and the final group count would be 0.
TEST_F(GizmoStateTest, CancelledAndDiscardedDragsLeaveTheGizmoAbleToRecord) {
    const uint32_t layer = AddNamedLayer("L");
    Gizmo& g = LayerGizmo(layer);
    history().Begin();
    g.SetTransform(TransMatrix(Point3f(5, 0, 0)));
    history().Cancel();
    EXPECT_EQ(g.xform, Matrix3::kIdentityMtx);
    EXPECT_EQ(g.suppressUndo, 0);

    history().Begin();
    g.SetTransform(TransMatrix(Point3f(6, 0, 0)));
    history().Discard();
    EXPECT_EQ(g.suppressUndo, 0);
    EXPECT_EQ(g.xform, TransMatrix(Point3f(6, 0, 0)));

    history().Begin();
    g.SetTransform(TransMatrix(Point3f(7, 0, 0)));
    history().End(String("Move Gizmo"));
    EXPECT_EQ(history().GroupCount(), 1u);
}

TEST_F(GizmoStateTest, FacingFacesPointAgainstTheProjection) {
    std::unique_ptr<TriMesh> cube(fixtures::Cube());
    Gizmo g(0, false, 0);
    const BitArray& facing = g.GetFacingFaces(*cube);
    ASSERT_EQ(facing.GetSize(), 12u);
    // The gizmo projects along -Z: only the z = 1 side (faces 2, 3) faces it.
    for (uint32_t f = 0; f < 12; ++f) EXPECT_EQ(facing[f], (f == 2 || f == 3) ? 1 : 0) << f;
    // A turned gizmo gets a fresh set.
    // Turned a quarter about X it projects along +Y, facing the y = 0 side.
    g.ApplyTransform(Matrix3(1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0));
    // ApplyTransform must empty the cached set, since GetFacingFaces would otherwise go on
    // returning the faces found for the old direction.
    EXPECT_EQ(g.facingCache.GetSize(), 0u);
    const BitArray& turned = g.GetFacingFaces(*cube);
    EXPECT_EQ(turned.NumberSet(), 2u);
    // The matrix sends Z to -Y, so the projection along -Z becomes +Y, and the two triangles of
    // the y = 0 side are numbers 4 and 5.
    EXPECT_EQ(turned[4] + turned[5], 2);
}

TEST_F(GizmoStateTest, PersistentFormAndItsRejections) {
    Gizmo g(3, false, 0);
    g.ApplyTransform(TransMatrix(Point3f(1, 2, 3)));
    Bytes expected;
    // The stored order is the layer index in 32 bits, the type in 16 bits, then the transform. A
    // gizmo of type CustomUV also stores its mesh.
    expected.U32(3).U16(Planar).Mat(TransMatrix(Point3f(1, 2, 3)));
    const std::string bytes = fixtures::SaveBytes([&](FStream& s) { g.SaveOn(s); });
    EXPECT_EQ(bytes, expected.s);

    Gizmo custom(1, false, 0);
    custom.SetCustomUVs(OneFaceUVs(2));
    const std::string customBytes = fixtures::SaveBytes([&](FStream& s) { custom.SaveOn(s); });
    // Starts from values that differ from the saved ones, so index 1 and CustomUV can only have
    // come from the stream.
    Gizmo read(LayerObserver::kNoLayer, false, 0);
    fixtures::RestoreBytes(customBytes, [&](FStream& s) { read.RestoreFrom(s, kProjectVersion); });
    EXPECT_EQ(read.layerIndex, 1u);
    EXPECT_EQ(read.type, CustomUV);
    ASSERT_NE(read.customUVs, nullptr);
    EXPECT_EQ(read.customUVs->numTFaces, 2u);

    // Every shorter prefix fails cleanly and leaves the gizmo as it was.
    for (size_t n = 0; n < customBytes.size(); ++n) {
        // Index 9 and Planar differ from the stored 1 and CustomUV, so a field assigned before the
        // whole record was read would show up here. RestoreFrom may change the gizmo only after
        // the last read has succeeded. The loop starts at 0 and so covers the empty stream too.
        Gizmo target(9, false, 0);
        EXPECT_THROW(fixtures::RestoreBytes(customBytes.substr(0, n),
                                            [&](FStream& s) { target.RestoreFrom(s, kProjectVersion); }),
                     FException)
            << n;
        EXPECT_EQ(target.layerIndex, 9u);
        EXPECT_EQ(target.type, Planar);
    }

    Bytes unknown;
    // This record has its full length and only its type, 7, is unknown, so the exception comes
    // from the check of the value and not from running out of bytes.
    unknown.U32(0).U16(7).Identity();
    Gizmo target(0, false, 0);
    EXPECT_THROW(
        fixtures::RestoreBytes(unknown.s, [&](FStream& s) { target.RestoreFrom(s, kProjectVersion); }),
        FException);
}

}  // namespace
