// "Import Model..." with the layers a model suggests, and "Export Model...".

#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "kernel/GeomObject.h"
#include "kernel/UVMesh.h"
#include "mapping/Gizmo.h"
#include "project/TextureImage.h"

namespace {

using prjtest::ProjectTest;

// Each test scripts the answers in `ui` before it starts an import, because the import asks its
// questions during the call. Model() writes the given data to model/m.prjm in the test's folder,
// so names relative to the model resolve under model/ there.
class ModelCommandsTest : public ProjectTest {
  protected:
    std::string Model(const prjfmt::ModelData& m) {
        const std::string path = dir.File("model/m.prjm");
        prjtest::WriteModel(path, m);
        return path;
    }
};

TEST_F(ModelCommandsTest, SuggestedLayersAreBuiltWithRelativeNamesResolved) {
    prjfmt::ModelData m = prjtest::CubeModel(true);
    prjfmt::Suggestion wood;
    wood.name = "Wood";
    wood.texFile = "Maps\\wood.prji";  // relative to the material library
    wood.alphaFile = "mask.prji";      // relative to the model
    // Only U tiling is switched off. The layer must then end up with kLayerTileV alone, while the
    // planar suggestion below leaves both tile values untouched and gets both flags.
    wood.tileU = 0;
    wood.opacity = 0.5f;
    wood.firstFace = 0;
    wood.faceCount = 4;
    prjfmt::Suggestion planar;
    planar.name = "";
    planar.projType = Planar;
    planar.hidden = 1;
    planar.firstFace = 4;
    planar.faceCount = 8;
    prjfmt::Suggestion unused;  // no faces: no layer
    unused.name = "Unused";
    // The first two suggestions split the cube's 12 faces: wood takes 0 to 3, planar takes 4 to
    // 11.
    m.suggestions = {wood, planar, unused};
    const std::string model = Model(m);
    // The two images lie in different folders, so the resolved paths show which base each name was
    // joined to. "Maps\\wood.prji" also needs its backslash turned into a slash to be found here.
    prjtest::WriteImage(dir.File("lib/Maps/wood.prji"), 8, 8, false);
    prjtest::WriteImage(dir.File("model/mask.prji"), 8, 8, false);
    AddNamedLayer("Old");

    ui.AnswerOpen(dir.File("lib/materials.prjl"));  // the library the format asks for
    ui.AnswerMessage(kDlgResultYes);                // create the layers
    ASSERT_TRUE(project().ImportModelFile(String(model.c_str())));
    // The layer question is prompt 1 because the dialog for the material library comes first, as
    // prompt 0.
    EXPECT_NE(ui.Prompts()[1].text.find("The model \"" + model + "\" contains texture information"),
              std::string::npos);

    // One old layer and three suggestions end as two layers: "Old" is replaced and the suggestion
    // without faces adds nothing.
    ASSERT_EQ(project().NumLayers(), 2u);
    const LayerInfo* first = project().FindLayerInfo(0);
    EXPECT_STREQ(first->name.CStr(), "Wood");
    EXPECT_EQ(first->opacity, 0.5f);
    EXPECT_EQ(first->alphaSource, uint32_t{kAlphaFile});
    ASSERT_NE(first->alphaImage, nullptr);
    EXPECT_EQ(std::string(first->alphaImage->fileName.CStr()), dir.File("model/mask.prji"));
    ASSERT_NE(project().Layer(0).texture, nullptr);
    EXPECT_EQ(std::string(project().Layer(0).texture->fileName.CStr()), dir.File("lib/Maps/wood.prji"));
    EXPECT_EQ(project().Layer(0).flags, uint32_t{kLayerTileV});
    EXPECT_EQ(project().Layer(0).gizmo->type, Implicit);
    BitArray faces;
    project().GetLayerFaces(0, faces, 0);
    EXPECT_EQ(faces.NumberSet(), 4u);

    const LayerInfo* second = project().FindLayerInfo(1);
    // The suggestion had no name, so the layer gets a generated one, numbered 2 as the second
    // layer.
    EXPECT_STREQ(second->name.CStr(), "New Layer #2");
    EXPECT_EQ(project().Layer(1).flags, uint32_t{kLayerTileU | kLayerTileV | kLayerHidden});
    EXPECT_EQ(project().Layer(1).gizmo->type, Planar);
    // Display order follows the suggestions.
    EXPECT_EQ(project().layerInfos[0], first);
    EXPECT_EQ(project().modified, 1);
}

TEST_F(ModelCommandsTest, DecliningTheSuggestionsKeepsTheLayers) {
    prjfmt::ModelData m = prjtest::CubeModel(false);
    prjfmt::Suggestion s;
    // The suggestion covers all 12 faces, so the No below is what prevents a layer, not a lack of
    // faces.
    s.faceCount = 12;
    m.suggestions = {s};
    AddNamedLayer("Mine");
    // Cancelling the library dialog does not end the import; the layer question still follows and
    // the model is still loaded.
    ui.CancelFileDialog();
    ui.AnswerMessage(kDlgResultNo);
    ASSERT_TRUE(project().ImportModelFile(String(Model(m).c_str())));
    ASSERT_EQ(project().NumLayers(), 1u);
    EXPECT_STREQ(project().FindLayerInfo(0)->name.CStr(), "Mine");
    EXPECT_NE(project().model, nullptr);
}

TEST_F(ModelCommandsTest, SuggestionsWithoutFacesStillReplaceTheLayers) {
    prjfmt::ModelData m = prjtest::CubeModel(false);
    // A default suggestion has no faces, so Yes removes "Mine" and puts nothing in its place.
    m.suggestions = {prjfmt::Suggestion{}};
    AddNamedLayer("Mine");
    ui.CancelFileDialog();
    ui.AnswerMessage(kDlgResultYes);
    ASSERT_TRUE(project().ImportModelFile(String(Model(m).c_str())));
    EXPECT_EQ(project().NumLayers(), 0u);
    // The layers and their infos are held apart, so both counts have to reach zero.
    EXPECT_EQ(project().layerInfos.Count(), 0u);
}

TEST_F(ModelCommandsTest, AFailedImportLeavesTheProjectAsItWas) {
    InstallCube(false);
    // The pointer is compared afterwards, so even an equal model loaded in its place would fail
    // the test.
    const GeomObject* model = project().model;
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(project().ImportModelFile(String(dir.File("none.prjm").c_str())));
    EXPECT_EQ(project().model, model);
    EXPECT_NE(ui.OnlyPrompt().text.find("File not found"), std::string::npos);
}

TEST_F(ModelCommandsTest, ExportHandsOverTheVisibleMappedTexturedLayers) {
    InstallCube(true);
    prjtest::WriteImage(dir.File("t.prji"), 4, 4, true);
    // Passing kNoLayer adds a new layer on each call, which gives layers 0 to 3 the same image.
    for (int i = 0; i < 4; ++i)
        project().OpenImageIntoLayer(String(dir.File("t.prji").c_str()), LayerObserver::kNoLayer, false);
    project().FindLayerInfo(0)->name = "Shown";
    project().SetLayerFlags(0, kLayerTileU, kLayerTileU);
    project().SetLayerFlags(1, kLayerHidden, kLayerHidden);  // hidden: left out
    project().SetLayerTexture(2, nullptr);                   // no image: left out
    BitArray faces(12);
    faces.SetRange(0, 5, 1);
    project().model->SetAffectedFaces(0, faces);
    // Layers 1 and 2 do have a mapping, so each of the three left-out layers lacks exactly one
    // condition. If one of the checks were dropped, an extra line would appear in the output.
    engine.valid = {0, 1, 2};  // layer 3 has no mapping: left out
    engine.layerUVs = project().modelUVs;
    const std::string out = dir.File("out.txt");
    ASSERT_TRUE(project().ExportModelFile(String(out.c_str()), prjfmt::kModelFormatId));
    const std::string text = prjtest::ReadFile(out);
    const std::string tex = dir.File("t.prji");
    // The whole text is compared, not searched, so a line for a layer that should be left out
    // fails here too.
    EXPECT_EQ(text, "model " + std::to_string(prjfmt::kModelFormatId) + " " + dir.File("cube.prjm") + "\n" +
                        "Shown|" + tex + "|" + tex + "|5|10|uv\n");
}

}  // namespace
