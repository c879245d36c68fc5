// The projection commands of a gizmo: enabled rules, undo groups, the
// modified flag and the pressed button of the palette group.

#include <gtest/gtest.h>

#include "MeshFixtures.h"
#include "kernel/TriObject.h"
#include "mapping/GizmoCommands.h"
#include "mapping/LayerMapping.h"
#include "project/Project.h"
#include "project/UndoManager.h"

namespace {

// Every test works on the one global project: a unit cube as the model and a single layer, whose
// gizmo the tests change and hand to the command functions. Clearing it before and after keeps one
// test's model and edits out of the next.
class GizmoCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallMappingEngine();
        TheProject().Clear();
        TheProject().ReplaceModel(String(), 0, new TriObject(mapfix::UnitCube()), nullptr);
        layer = TheProject().AddLayer(nullptr);
        // Zeroed last, after the model and layer are in place, so that a later value of 1 can only
        // come from the command under test.
        TheProject().modified = 0;
    }
    void TearDown() override { TheProject().Clear(); }

    // Looks the gizmo up on each call instead of keeping a reference, so it needs the layer to
    // exist still.
    Gizmo& G() { return *TheProject().Layer(layer).gizmo; }

    uint32_t layer = 0;
    Matrix3 camera = Matrix3::kIdentityMtx;
};

TEST_F(GizmoCommands, EnabledRulesFollowTheModelTheViewportAndTheType) {
    struct Case {
        const char* what;
        ProjectionType type;
        bool model, uvs, modelView;
        uint32_t cmd;
        bool enabled;
    };
    const Case cases[] = {
        {"planar button with a model", Planar, true, false, true, kCmdSphericalProjection, true},
        {"planar button without a model", Planar, false, false, true, kCmdPlanarProjection, false},
        {"implicit needs model UVs", Planar, true, false, true, kCmdImplicitProjection, false},
        {"implicit with model UVs", Planar, true, true, true, kCmdImplicitProjection, true},
        {"custom UV cannot be chosen", Planar, true, true, true, kCmdCustomUVProjection, false},
        {"custom UV is kept", CustomUV, true, true, true, kCmdCustomUVProjection, true},
        {"fit in a model viewport", Cylindrical, true, false, true, kCmdFitToObject, true},
        {"fit in a texture viewport", Cylindrical, true, false, false, kCmdFitToObject, false},
        {"view align of an implicit gizmo", Implicit, true, true, true, kCmdViewAlign, false},
        {"fit selected of a custom UV gizmo", CustomUV, true, true, true, kCmdFitToObjectSelected, false},
    };
    for (const Case& c : cases) {
        // The type goes straight into the field and the context is filled by hand, so a case can
        // claim "no model" while the cube is loaded. The enabled rule must follow the context it
        // is given, not the project.
        G().type = c.type;
        GizmoCommandContext ctx;
        ctx.modelLoaded = c.model;
        ctx.modelHasUVs = c.uvs;
        ctx.modelViewCamera = c.modelView ? &camera : nullptr;
        EXPECT_EQ(IsGizmoCommandEnabled(G(), c.cmd, ctx), c.enabled) << c.what;
    }
}

TEST_F(GizmoCommands, ChoosingTheCurrentTypeRecordsNothingAndKeepsTheProjectUnmodified) {
    GizmoCommandContext ctx = CurrentGizmoCommandContext(&camera);
    ASSERT_EQ(G().type, Planar);
    // True means the command was recognised, not that it changed something: the type was Planar
    // already, so no undo step and no modified flag follow.
    EXPECT_TRUE(ExecuteGizmoCommand(G(), kCmdPlanarProjection, ctx));
    EXPECT_FALSE(TheUndoManager().CanUndo());
    EXPECT_EQ(TheProject().modified, 0);

    EXPECT_TRUE(ExecuteGizmoCommand(G(), kCmdCylindricalProjection, ctx));
    EXPECT_EQ(G().type, Cylindrical);
    EXPECT_EQ(TheProject().modified, 1);
    ASSERT_TRUE(TheUndoManager().CanUndo());
    TheUndoManager().Undo();
    EXPECT_EQ(G().type, Planar);
}

TEST_F(GizmoCommands, FitAndViewAlignAreUndoableAndAlwaysModify) {
    GizmoCommandContext ctx = CurrentGizmoCommandContext(&camera);
    Matrix3 before = G().xform;
    // The new layer's gizmo is fitted already: fitting again changes
    // nothing but still counts as an edit.
    EXPECT_TRUE(ExecuteGizmoCommand(G(), kCmdFitToObject, ctx));
    EXPECT_EQ(TheProject().modified, 1);
    TheProject().modified = 0;
    Matrix3 turned = Matrix3::kIdentityMtx;
    turned.RotateY(35);
    // The context was made from the address of this member, so assigning to it turns the view the
    // next command sees without building a new context.
    camera = turned;
    EXPECT_TRUE(ExecuteGizmoCommand(G(), kCmdViewAlign, ctx));
    EXPECT_EQ(TheProject().modified, 1);
    EXPECT_NE(G().xform, before);
    TheUndoManager().Undo();
    // Undo takes back the view align alone. The result still matches the start because the earlier
    // fit left the transform as it was. A turn about Y alters exactly these entries of the first
    // row.
    EXPECT_NEAR(G().xform.m[0][0], before.m[0][0], 1e-6f);
    EXPECT_NEAR(G().xform.m[0][2], before.m[0][2], 1e-6f);
    // Without a model viewport the command is refused and changes nothing.
    GizmoCommandContext noView = CurrentGizmoCommandContext(nullptr);
    Matrix3 now = G().xform;
    // A refused command still returns true, as its identifier is known; false is kept for an
    // identifier outside the set, such as 0x9200 below.
    EXPECT_TRUE(ExecuteGizmoCommand(G(), kCmdViewAlign, noView));
    EXPECT_EQ(G().xform, now);
    EXPECT_FALSE(ExecuteGizmoCommand(G(), 0x9200, ctx));
}

TEST_F(GizmoCommands, ThePressedButtonIsTheCurrentType) {
    const uint32_t group[] = {0x9120, 0x9121, 0x9122, 0x9123, 0x9124, 0x9125, 0x9126};
    G().type = Spherical;
    // The result is a position in the group, not an identifier: 0x9123 stands at index 3. When the
    // last argument already names that position, -1 reports that nothing has to change.
    EXPECT_EQ(GizmoImageIndex(G(), 7, group, 0), 3);
    EXPECT_EQ(GizmoImageIndex(G(), 7, group, 3), -1);  // already shown
    const uint32_t partial[] = {0x9120, 0x9121};
    EXPECT_EQ(GizmoImageIndex(G(), 2, partial, 0), -1);  // not in the group
    const uint32_t other[] = {0x9130, 0x9131};
    EXPECT_EQ(GizmoImageIndex(G(), 2, other, 0), -1);
    EXPECT_TRUE(IsGizmoCommandChecked(G(), 0x9123));
    EXPECT_FALSE(IsGizmoCommandChecked(G(), 0x9120));
    EXPECT_STREQ(GizmoCommandName(0x9121), "Flashlight Projection");
    EXPECT_STREQ(GizmoCommandDescription(0x9132), "Fit gizmo to selected faces of object");
}

}  // namespace
