// Outputs that would replace one of the project's own files: the project
// file, the model, a layer's texture and alpha image, named directly,
// through a relative path, a symbolic link, a hard link or a path that does
// not exist yet.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ProjectFixtures.h"
#include "project/LayerInfo.h"
#include "project/OutputCheck.h"
#include "project/TextureImage.h"

namespace {

namespace fs = std::filesystem;
using prjtest::ProjectTest;

// SetUp() builds a project whose inputs (project file, model, texture and alpha image) all lie
// under `root`, with layer 0 naming both images. The tests then pass output paths to
// FindOutputClash() or CheckOutputFile(). A test that changes the working directory must store the
// old one in `cwd` first, so that TearDown() can go back.
class OutputCheckTest : public ProjectTest {
  protected:
    void SetUp() override {
        ProjectTest::SetUp();
        root = dir.File("p");
        prjtest::WriteModel(root + "/model/cube.prjm", prjtest::CubeModel(true));
        prjtest::WriteImage(root + "/maps/wood.prji", 8, 8, false);
        prjtest::WriteImage(root + "/maps/mask.prji", 8, 8, false);
        ASSERT_TRUE(project().ImportModelFile(String((root + "/model/cube.prjm").c_str())));
        // The expected index 0 matters, because the lines below and the tests address this layer
        // as 0.
        ASSERT_EQ(project().OpenImageIntoLayer(String((root + "/maps/wood.prji").c_str()),
                                               LayerObserver::kNoLayer, false),
                  0u);
        project().FindLayerInfo(0)->name = "Wood";
        project().FindLayerInfo(0)->alphaSource = kAlphaFile;
        project().LoadAlphaFile(0, String((root + "/maps/mask.prji").c_str()));
        // The path is set by hand and the file holds only a placeholder text, since nothing here
        // loads the project.
        project().projectPath = String((root + "/p.ovp").c_str());
        prjtest::WriteFile(root + "/p.ovp", "project");
        // Prompts from the set-up would otherwise be counted by OnlyPrompt().
        ui.ClearPrompts();
    }
    void TearDown() override {
        if (!cwd.empty()) {
            // Without this, later tests in the same process would start in this test's folder.
            // EXPECT is used rather than ASSERT so that the base class is still torn down if it
            // fails.
            EXPECT_EQ(chdir(cwd.c_str()), 0);
        }
        ProjectTest::TearDown();
    }
    std::string root;
    // Empty as long as the test has not changed the working directory.
    std::string cwd;
};

TEST_F(OutputCheckTest, EveryWayOfNamingAnInputIsFound) {
    fs::create_directories(root + "/out");
    fs::create_symlink(root + "/maps/wood.prji", root + "/out/link.png");
    // A relative link target counts from the folder of the link, not from the working directory.
    // chain.png therefore leads to out/link.png and from there to wood.prji.
    fs::create_symlink("../out/link.png", root + "/out/chain.png");
    // A hard link is a second name for the same file. There is no link to follow and the resolved
    // paths differ, so only the identity of the file reveals it.
    fs::create_hard_link(root + "/maps/mask.prji", root + "/out/hard.png");
    // Here the link is a folder in the middle of the path, not the last part of it.
    fs::create_symlink(root + "/model", root + "/modellink");
    prjtest::WriteFile(root + "/out/other.png", "not an input");
    // The project file does not exist here: the comparison falls back to
    // the resolved path.
    fs::remove(root + "/p.ovp");
    cwd = fs::current_path().string();
    // The short names in the cases below, such as "link.png" and "../maps/wood.prji", count from
    // this folder.
    ASSERT_EQ(chdir((root + "/out").c_str()), 0);

    struct Case {
        std::string output;
        ProjectInput input;
        uint32_t layer;
    };
    // The last cases must not clash: an existing file that is no input, a name that does not exist
    // yet, and "wood.prji.png", which begins with the path of an input but is a different file.
    const Case cases[] = {
        {root + "/p.ovp", ProjectInput::kProjectFile, LayerObserver::kNoLayer},
        {root + "/out/../p.ovp", ProjectInput::kProjectFile, LayerObserver::kNoLayer},
        {root + "/model/cube.prjm", ProjectInput::kModel, LayerObserver::kNoLayer},
        {root + "/modellink/cube.prjm", ProjectInput::kModel, LayerObserver::kNoLayer},
        {"../maps/wood.prji", ProjectInput::kTexture, 0},
        {"link.png", ProjectInput::kTexture, 0},
        {root + "/out/chain.png", ProjectInput::kTexture, 0},
        {"hard.png", ProjectInput::kAlpha, 0},
        {root + "/maps/mask.prji", ProjectInput::kAlpha, 0},
        {"other.png", ProjectInput::kNone, LayerObserver::kNoLayer},
        {"new.png", ProjectInput::kNone, LayerObserver::kNoLayer},
        {root + "/maps/wood.prji.png", ProjectInput::kNone, LayerObserver::kNoLayer},
        {"", ProjectInput::kNone, LayerObserver::kNoLayer},
    };
    for (const Case& c : cases) {
        const OutputClash clash = FindOutputClash(project(), String(c.output.c_str()));
        EXPECT_EQ(clash.input, c.input) << c.output;
        EXPECT_EQ(clash.layer, c.layer) << c.output;
        // The result converts to true exactly when an input was found, so callers can test it
        // directly.
        EXPECT_EQ(static_cast<bool>(clash), c.input != ProjectInput::kNone) << c.output;
    }
}

TEST_F(OutputCheckTest, ADanglingLinkToAnInputPathIsFound) {
    // The texture's file is gone, but its path is still what the layer
    // names; a link to that path would be written through.
    fs::remove(root + "/maps/wood.prji");
    // The link is created after its target is gone, so no file identity is left to compare and the
    // target path has to match.
    fs::create_symlink(root + "/maps/wood.prji", root + "/dangling.png");
    const OutputClash clash = FindOutputClash(project(), String((root + "/dangling.png").c_str()));
    EXPECT_EQ(clash.input, ProjectInput::kTexture);
    // This path does not exist either and differs from the texture's by one character, so a
    // missing file alone is no clash.
    EXPECT_FALSE(FindOutputClash(project(), String((root + "/maps/wood2.prji").c_str())));
}

TEST_F(OutputCheckTest, TheMessageNamesTheInputAndTheLayer) {
    // The "./" is kept on purpose: the message must quote the output as it was given, and the
    // input by the path the layer names.
    const String output((root + "/maps/./wood.prji").c_str());
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(CheckOutputFile(project(), output));
    const ScriptedPrompt& prompt = ui.OnlyPrompt();
    EXPECT_EQ(prompt.caption, "Output Is an Input");
    EXPECT_EQ(prompt.flags, kDlgOK | kDlgIconStop);
    EXPECT_EQ(prompt.text,
              "The file \"" + root + "/maps/./wood.prji\" is the texture of layer \"Wood\" (\"" + root +
                  "/maps/wood.prji\"). Writing it would replace that file; choose another output file.");

    ui.ClearPrompts();
    EXPECT_TRUE(CheckOutputFile(project(), String((root + "/elsewhere.png").c_str())));
    // An output without a clash is accepted silently. The prompts were cleared above, so this
    // covers the second call alone.
    EXPECT_TRUE(ui.Prompts().empty());
}

}  // namespace
