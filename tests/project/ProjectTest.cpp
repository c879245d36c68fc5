// The project's data model: layers and their infos, renumbering on delete,
// duplication, layer flags, models and their replacement, layer faces.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "ProjectFixtures.h"
#include "common/Fixtures.h"
#include "kernel/GeomObject.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "project/TextureImage.h"

namespace {

using prjtest::ProjectTest;

// Drives one project through layer edits, model changes, collapsing and undo, then checks both the
// resulting data and what the views and the engine were told. Tests add layers through Layers(),
// edit them through project(), and read back layer records, the info list or the recorded logs.
// Those logs also hold what the setup caused, so tests that count fits or rebuilds clear them just
// before the step they measure. The undo manager and the observer registry are global, so a test
// must start from a known group count or pick out its own observers.
class DataModelTest : public ProjectTest {
  protected:
    // Names count from zero, so on an empty project the name "L2" also tells which index the layer
    // was created with. That lets later checks follow a layer through renumbering.
    void Layers(int n) {
        for (int i = 0; i < n; ++i) AddNamedLayer(("L" + std::to_string(i)).c_str());
    }
    // Gives the entries in list order as "name=index", with "-" for an entry that has no layer. A
    // space follows each entry, the last one too, so expected strings must end in a space.
    std::string InfoOrder() {
        std::string s;
        for (const LayerInfo* info : project().layerInfos) {
            s += std::string(info->name.CStr()) + "=" +
                 (info->HasLayer() ? std::to_string(info->layerIndex) : std::string("-")) + " ";
        }
        return s;
    }
    // A closed one-action group in the history.
    void SomeHistory() {
        TheUndoManager().Begin();
        // The move needs layer 0 to exist, and it gives the group an action to hold.
        project().Layer(0).gizmo->SetTransform(TransMatrix(Point3f(1, 0, 0)));
        TheUndoManager().End(String("Move Gizmo"));
        // Makes sure there is something to lose, so that a later count of zero proves the history
        // was emptied.
        ASSERT_EQ(TheUndoManager().GroupCount(), 1u);
    }
};

TEST_F(DataModelTest, ObserversAreOrderedByPriorityThenCreation) {
    const uint32_t before = LayerObserver::RegisteredCount();
    // Created out of priority order on purpose. The lower number comes first, and data1 and data2
    // share priority 1, so their creation order decides between them.
    LayerObserver late(100), data1(1), info(0), data2(1);
    std::vector<const LayerObserver*> mine;
    for (uint32_t i = 0; i < LayerObserver::RegisteredCount(); ++i) {
        const LayerObserver* o = LayerObserver::RegisteredAt(i);
        // Other observers may be registered as well, so only the four local ones are compared, in
        // the order the registry gives them.
        if (o == &late || o == &data1 || o == &info || o == &data2) mine.push_back(o);
    }
    EXPECT_EQ(mine, (std::vector<const LayerObserver*>{&info, &data1, &data2, &late}));
    EXPECT_EQ(LayerObserver::RegisteredCount(), before + 4);
}

// Observers that leave and join keep the order; one destroyed while layers
// are renumbered is not told.
TEST_F(DataModelTest, TheRegistryKeepsItsOrderAsObserversComeAndGo) {
    // Walks the registry and keeps the observers asked for, so the result has the registry's order
    // and not that of the argument list.
    auto order = [](std::initializer_list<const LayerObserver*> mine) {
        std::vector<const LayerObserver*> seen;
        for (uint32_t i = 0; i < LayerObserver::RegisteredCount(); ++i) {
            const LayerObserver* o = LayerObserver::RegisteredAt(i);
            if (std::find(mine.begin(), mine.end(), o) != mine.end()) seen.push_back(o);
        }
        return seen;
    };
    auto a = std::make_unique<LayerObserver>(3);
    auto b = std::make_unique<LayerObserver>(3);
    LayerObserver high(7);
    b.reset();  // the last of its priority leaves
    // Must land behind a, which still holds priority 3, and before high, although the last
    // observer of that priority has just left.
    LayerObserver c(3);
    EXPECT_EQ(order({a.get(), &c, &high}), (std::vector<const LayerObserver*>{a.get(), &c, &high}));
    // Now the first of its priority leaves. c stays, d has to follow it, and low goes in front of
    // both.
    a.reset();
    LayerObserver d(3), low(2);
    EXPECT_EQ(order({&low, &c, &d, &high}), (std::vector<const LayerObserver*>{&low, &c, &d, &high}));

    // An observer that destroys a later one when its layer goes.
    struct Destroyer : LayerObserver {
        // Priority 4 puts it before the victim at 5, so the victim is destroyed before its own
        // turn in the same notification.
        explicit Destroyer(std::unique_ptr<LayerObserver>& v) : LayerObserver(4, 0), victim(v) {}
        void OnLayerDeleted(uint32_t index) override {
            // The base class does the renumbering. Without this call the destroyer would keep
            // index 0 instead of becoming kNoLayer.
            LayerObserver::OnLayerDeleted(index);
            victim.reset();
        }
        // A reference to the test's own pointer, so the reset is visible there and the victim is
        // not destroyed a second time.
        std::unique_ptr<LayerObserver>& victim;
    };
    auto victim = std::make_unique<LayerObserver>(5, 3);
    Destroyer destroyer(victim);
    LayerObserver after(6, 3);
    LayerObserver::NotifyLayerDeleted(0);
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(destroyer.layerIndex, LayerObserver::kNoLayer);
    // Going from 3 to exactly 2 shows that the observer behind the destroyed one was neither
    // skipped nor told twice.
    EXPECT_EQ(after.layerIndex, 2u);
}

TEST_F(DataModelTest, DeletingALayerRenumbersEveryObserver) {
    Layers(3);
    // Watches the layer about to be deleted, while the next observer watches one above it. The
    // first must lose its layer and the second must move from 2 to 1.
    LayerObserver paintAction(LayerObserver::kPriorityLayerData, 0);
    LayerObserver textureView(LayerObserver::kPriorityTextureView, 2);
    SomeHistory();
    project().DeleteLayer(0);
    EXPECT_EQ(project().NumLayers(), 2u);
    EXPECT_EQ(InfoOrder(), "L1=0 L2=1 ");
    EXPECT_EQ(project().Layer(0).gizmo->layerIndex, 0u);
    EXPECT_EQ(project().Layer(1).controlPoints->layerIndex, 1u);
    EXPECT_EQ(paintAction.layerIndex, LayerObserver::kNoLayer);
    EXPECT_EQ(textureView.layerIndex, 1u);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);  // structural edits empty the history
    EXPECT_EQ(views.Count("CloseTexture 0"), 1u);
    EXPECT_EQ(views.Count("RemoveRecord 0"), 1u);
}

TEST_F(DataModelTest, DeletingALayerDropsItsFaceSet) {
    InstallCube(false);
    Layers(3);
    BitArray faces(12);
    faces.Set(5);
    // Stored for index 2, the set must be found at index 1 once layer 0 is gone.
    project().model->SetAffectedFaces(2, faces);
    project().DeleteLayer(0);
    BitArray out;
    project().GetLayerFaces(1, out, 0);
    EXPECT_EQ(out, faces);
}

TEST_F(DataModelTest, NewLayersAreNumberedAndInsertedBelowTheGivenOne) {
    LayerInfo* a = project().NewLayer(nullptr);
    LayerInfo* b = project().NewLayer(a);
    project().NewLayer(b);
    EXPECT_EQ(InfoOrder(), "New Layer #1=0 New Layer #2=1 New Layer #3=2 ");
    // With no entry given, the new one goes to the top of the list. Its layer index is still the
    // next free one, 3, so list position and index differ from here on.
    project().NewLayer(nullptr);
    EXPECT_EQ(InfoOrder(), "New Layer #4=3 New Layer #1=0 New Layer #2=1 New Layer #3=2 ");
    EXPECT_EQ(project().modified, 1);
}

TEST_F(DataModelTest, DuplicatingCopiesEverythingButTheImages) {
    InstallCube(false);
    Layers(2);
    LayerRecord& src = project().Layer(1);
    // The second argument is the mask of flags to touch and the third their new values.
    project().SetLayerFlags(1, kLayerTileU | kLayerRelax, kLayerTileU | kLayerRelax);
    src.gizmo->ApplyTransform(TransMatrix(Point3f(0, 3, 0)));
    src.gizmo->SetType(Cylindrical);
    const Point3f m(1, 2, 3);
    src.controlPoints->Create(&m, nullptr);
    src.texture = new TextureImage;
    BitArray faces(12);
    faces.SetRange(2, 4, 1);
    project().model->SetAffectedFaces(1, faces);
    LayerInfo* info = project().FindLayerInfo(1);
    info->opacity = 0.25f;
    info->alphaSource = kAlphaFromImage;

    // The copy is not in the list yet, so the test owns it until the end. Its layer record already
    // exists, which is why Layer(2) can be read before the entry is inserted.
    std::unique_ptr<LayerInfo> copy(project().DuplicateLayer(*info));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->layerIndex, 2u);
    EXPECT_STREQ(copy->name.CStr(), "Copy of L1");
    EXPECT_EQ(copy->opacity, 0.25f);
    EXPECT_EQ(copy->alphaSource, uint32_t{kAlphaFromImage});
    const LayerRecord& dup = project().Layer(2);
    EXPECT_EQ(dup.flags, project().Layer(1).flags);
    // The source does have a texture, so null here means it was left out and not that there was
    // none.
    EXPECT_EQ(dup.texture, nullptr);
    EXPECT_EQ(dup.gizmo->type, Cylindrical);
    EXPECT_EQ(dup.gizmo->xform, TransMatrix(Point3f(0, 3, 0)));
    EXPECT_EQ(dup.gizmo->layerIndex, 2u);
    ASSERT_EQ(dup.controlPoints->Count(), 1u);
    EXPECT_STREQ(dup.controlPoints->At(0).name.CStr(), "CtrlPt01");
    EXPECT_EQ(dup.controlPoints->layerIndex, 2u);
    BitArray out;
    project().GetLayerFaces(2, out, 0);
    EXPECT_EQ(out, faces);
    // Gives up the test's ownership as the entry goes into the list. With get() instead, the
    // unique_ptr would still delete it.
    project().InsertLayerInfo(copy.release(), info);
}

TEST_F(DataModelTest, LayerFlagsReportTheirChangesAndReact) {
    Layers(1);
    project().Layer(0).texture = new TextureImage;
    engine.valid = {0};
    struct Step {
        uint32_t mask, value, changed;
        size_t rebuilds;
        const char* event;
    } steps[] = {
        {kLayerRelax, kLayerRelax, kLayerRelax, 1, "RedrawAll"},
        {kLayerRelax, kLayerRelax, 0, 0, nullptr},  // the same again: nothing
        {kLayerTileU | kLayerTileV, kLayerTileU, kLayerTileU, 0, "InvalidateTexture 0"},
        {kLayerHidden, 0xFF, kLayerHidden, 0, "NotifyTexture 0 7"},
        {0xE0, 0xE0, 0, 0, nullptr},  // bits above 0x1F do not count
        {kLayerUseControlPoints, kLayerUseControlPoints, kLayerUseControlPoints, 1, "RedrawAll"},
    };
    // The steps build on one another, since flags stay set between them. That is why repeating the
    // first step reports no change, and why in the third only tile U is reported: tile V was
    // already clear.
    for (const Step& s : steps) {
        views.log.clear();
        engine.rebuilds.clear();
        // Only bits inside the mask are taken from the value. With mask kLayerHidden and value
        // 0xFF, the hidden flag alone changes.
        EXPECT_EQ(project().SetLayerFlags(0, s.mask, s.value), s.changed) << s.mask;
        EXPECT_EQ(engine.rebuilds.size(), s.rebuilds) << s.mask;
        if (s.event != nullptr) {
            EXPECT_EQ(views.Count(s.event), 1u) << s.event;
        } else {
            EXPECT_TRUE(views.log.empty());
        }
    }
    EXPECT_EQ(project().Layer(0).flags, kLayerRelax | kLayerTileU | kLayerHidden | kLayerUseControlPoints);
    // Bits outside kRenderBitMask are dropped here too. The result equals the whole mask because
    // none of its bits was set before.
    EXPECT_EQ(project().SetRenderBits(0, 0xFF, 0xFF), uint32_t{kRenderBitMask});
    EXPECT_EQ(project().Layer(0).renderBits, uint32_t{kRenderBitMask});
}

TEST_F(DataModelTest, AlphaImageFollowsTheAlphaSource) {
    Layers(1);
    TextureImage* texture = new TextureImage;
    project().SetLayerTexture(0, texture);
    LayerInfo* info = project().FindLayerInfo(0);
    // The layer has a texture, but the default alpha source does not use it.
    EXPECT_EQ(project().GetAlphaImage(0), nullptr);
    info->alphaSource = kAlphaFromImage;
    EXPECT_EQ(project().GetAlphaImage(0), texture);
    info->alphaSource = kAlphaFile;
    // With a file as the source and none loaded, the answer is null. It does not fall back to the
    // texture.
    EXPECT_EQ(project().GetAlphaImage(0), nullptr);
    TextureImage* alpha = new TextureImage;
    info->SetAlphaImage(alpha);
    EXPECT_EQ(project().GetAlphaImage(0), alpha);
    // An index without a layer gives null as well.
    EXPECT_EQ(project().GetAlphaImage(5), nullptr);
}

TEST_F(DataModelTest, LayerFacesWithoutAModelAreEmptyAndFlashlightsSeeOnlyFacingFaces) {
    Layers(1);
    // Starts with seven bits so that the size of zero below proves the call resets the array.
    BitArray out(7);
    project().GetLayerFaces(0, out, 1);
    EXPECT_EQ(out.GetSize(), 0u);

    InstallCube(false);
    project().GetLayerFaces(0, out, 1);
    EXPECT_EQ(out.NumberSet(), 12u);  // planar: never restricted
    project().Layer(0).gizmo->SetType(Flashlight);
    project().GetLayerFaces(0, out, 1);
    // Two triangles make up the one side of the cube that faces the flashlight. The last argument
    // turns this restriction on, and with 0 all 12 faces come back.
    EXPECT_EQ(out.NumberSet(), 2u);
    project().GetLayerFaces(0, out, 0);
    EXPECT_EQ(out.NumberSet(), 12u);
}

TEST_F(DataModelTest, TheFirstModelGivesEveryLayerAFreshFittedGizmo) {
    Layers(2);
    project().Layer(0).gizmo->SetType(Spherical);
    SomeHistory();
    // Drops fits recorded while the layers were added, so the count below is one for each of the
    // two layers.
    engine.fits.clear();
    InstallCube(true);
    EXPECT_EQ(project().Layer(0).gizmo->type, Implicit);
    EXPECT_EQ(project().Layer(1).gizmo->xform, Matrix3::kIdentityMtx);
    EXPECT_EQ(engine.fits.size(), 2u);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    EXPECT_EQ(views.Count("ResetCameras"), 1u);
}

TEST_F(DataModelTest, ASecondModelKeepsPlacedGizmosButNotThoseItCannotServe) {
    // The model comes before the layers here, so they start with implicit gizmos that use its
    // coordinates.
    InstallCube(true);
    Layers(3);
    project().Layer(0).gizmo->SetType(Cylindrical);
    project().Layer(0).gizmo->ApplyTransform(TransMatrix(Point3f(0, 0, 9)));
    // Layer 1 keeps its implicit gizmo from the model with coordinates.
    ASSERT_EQ(project().Layer(1).gizmo->type, Implicit);
    UVMesh* custom = new UVMesh(*project().modelUVs);
    project().Layer(2).gizmo->SetCustomUVs(custom);
    engine.fits.clear();
    InstallCube(false);
    EXPECT_EQ(project().Layer(0).gizmo->type, Cylindrical);
    EXPECT_EQ(project().Layer(0).gizmo->xform, TransMatrix(Point3f(0, 0, 9)));
    EXPECT_EQ(project().Layer(1).gizmo->type, Planar);  // no coordinates any more
    EXPECT_EQ(project().Layer(2).gizmo->type, Planar);  // custom coordinates belong to the old model
    // Layers 1 and 2 were fitted again. The gizmo placed by hand on layer 0 was not.
    EXPECT_EQ(engine.fits.size(), 2u);
}

TEST_F(DataModelTest, ClearKeepsAKeptModelButNoLayers) {
    InstallCube(false);
    Layers(2);
    const GeomObject* model = project().model;
    const String file = project().modelFileName;
    project().keepModel = 1;
    project().Clear();
    EXPECT_EQ(project().NumLayers(), 0u);
    EXPECT_EQ(project().layerInfos.Count(), 0u);
    EXPECT_EQ(project().model, model);
    EXPECT_STREQ(project().modelFileName.CStr(), file.CStr());
    project().keepModel = 0;
    project().Clear();
    EXPECT_EQ(project().model, nullptr);
    EXPECT_TRUE(project().modelFileName.IsEmpty());
    EXPECT_EQ(project().modelFormatId, 0u);
}

TEST_F(DataModelTest, CollapseLeavesOneLayerWithTheImage) {
    Layers(4);
    // Opacity and alpha are set away from their defaults so the checks below can see them reset on
    // the layer that remains.
    project().FindLayerInfo(2)->opacity = 0.5f;
    project().FindLayerInfo(2)->alphaSource = kAlphaFile;
    project().FindLayerInfo(2)->SetAlphaImage(new TextureImage);
    prjtest::WriteImage(dir.File("map.prji"), 8, 8, false);
    EXPECT_TRUE(project().CollapseToLayer(2, String(dir.File("map.prji").c_str())));
    EXPECT_EQ(project().NumLayers(), 1u);
    // The kept layer keeps its name but moves from index 2 to 0.
    EXPECT_EQ(InfoOrder(), "L2=0 ");
    const LayerInfo* info = project().FindLayerInfo(0);
    EXPECT_EQ(info->opacity, 1.0f);
    EXPECT_EQ(info->alphaImage, nullptr);
    ASSERT_NE(project().Layer(0).texture, nullptr);
    EXPECT_EQ(project().Layer(0).texture->width, 8);
}

TEST_F(DataModelTest, AFailedCollapseChangesNothing) {
    Layers(2);
    project().FindLayerInfo(1)->alphaSource = kAlphaFromImage;
    // The answer has to be queued before the call, because the message comes up during it.
    ui.AnswerMessage(kDlgResultOK);  // "unable to load the texture"
    EXPECT_FALSE(project().CollapseToLayer(1, String(dir.File("none.prji").c_str())));
    EXPECT_EQ(project().NumLayers(), 2u);
    EXPECT_EQ(project().FindLayerInfo(1)->alphaSource, uint32_t{kAlphaFromImage});
    EXPECT_NE(ui.OnlyPrompt().text.find("File not found"), std::string::npos);
}

TEST_F(DataModelTest, UndoingFaceChangesRefreshesWhatIsDrawnFromThem) {
    InstallCube(false);
    Layers(2);
    // Relaxing layer 1 makes its mesh depend on its faces, so face changes there must trigger a
    // rebuild. Layer 0 stays unrelaxed for contrast.
    project().SetLayerFlags(1, kLayerRelax, kLayerRelax);
    GeomObject& model = *project().model;
    model.SelectAllFaces(1);
    model.RemoveSelFaces(1);  // not recorded: layer 1 starts with no faces
    using Log = std::vector<std::string>;
    const Log selection = {"FaceSelection", "RedrawAll"};
    const Log hidden = {"InvalidateLists 1 -", "FaceSelection", "RedrawAll"};
    struct Step {
        const char* what;
        std::function<bool()> edit;
        Log undone, redone;
        std::vector<uint32_t> rebuilds;  // on undo and on redo
    };
    const Step steps[] = {
        {"select none", [&] { return model.SelectAllFaces(0); }, selection, selection, {}},
        {"select all", [&] { return model.SelectAllFaces(1); }, selection, selection, {}},
        {"commit faces to the relaxed layer",
         [&] { return model.CommitSelFaces(1); },
         {"InvalidateLists 256 1", "FaceSelection", "RedrawAll"},
         {"InvalidateLists 256 1", "FaceSelection", "RedrawAll"},
         {1}},
        {"remove faces from the other layer",
         [&] { return model.RemoveSelFaces(0); },
         {"InvalidateLists 256 0", "FaceSelection", "RedrawAll"},
         {"InvalidateLists 256 0", "FaceSelection", "RedrawAll"},
         {}},
        // Hiding records the selection it clears, then the hidden faces.
        {"hide faces",
         [&] { return model.HideSelFaces(); },
         {hidden[0], hidden[1], hidden[2], selection[0], selection[1]},
         {selection[0], selection[1], hidden[0], hidden[1], hidden[2]},
         {}},
    };
    // Order matters: each step starts from the redone state of the one before. Selecting none
    // gives "select all" something to change, and the later edits work on that full selection.
    for (const Step& step : steps) {
        TheUndoManager().Begin();
        ASSERT_TRUE(step.edit()) << step.what;
        TheUndoManager().End(String(step.what));
        // Keeps layer 1's faces as the edit left them, to compare with what redo restores.
        BitArray edited;
        project().GetLayerFaces(1, edited, 0);

        // Removes what the edit itself reported, so the logs hold the undo alone.
        views.log.clear();
        engine.rebuilds.clear();
        TheUndoManager().Undo();
        // The whole log is compared, so order counts. Undoing the hide step reports the hidden
        // faces before the selection, and redoing it reports them the other way round.
        EXPECT_EQ(views.log, step.undone) << step.what;
        EXPECT_EQ(engine.rebuilds, step.rebuilds) << step.what;

        views.log.clear();
        engine.rebuilds.clear();
        TheUndoManager().Redo();
        EXPECT_EQ(views.log, step.redone) << step.what;
        EXPECT_EQ(engine.rebuilds, step.rebuilds) << step.what;
        BitArray redone;
        project().GetLayerFaces(1, redone, 0);
        EXPECT_EQ(redone, edited) << step.what;
    }
    // The last redo leaves the hide step in force, and all 12 faces were selected when it ran.
    EXPECT_EQ(model.GetRenderMesh()->faceHidden.NumberSet(), 12u);

    // Changes of a model that is not the project's are none of its business.
    views.log.clear();
    TriObject other(fixtures::Cube());
    NotifyFaceStateChange(&other, FaceStateChange::kSelection, 0);
    EXPECT_TRUE(views.log.empty());
}
}  // namespace
