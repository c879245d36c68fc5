// Paths and names longer than a project file stores: a save that would cut
// one is refused with a message naming it and the previous file kept; a
// relative path alone too long is stored empty; the reopen warnings carry
// long and damaged paths whole and escaped.

#include <gtest/gtest.h>

#include <filesystem>

#include "ProjectFixtures.h"
#include "mapping/ControlPointList.h"
#include "project/LayerInfo.h"
#include "project/TextureImage.h"

namespace {

using prjtest::ProjectTest;

const std::string kPair = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units

// A path under root of exactly `units` UTF-16 units whose last units are
// `tail` (which counts tailUnits), made of folders short enough for the
// file system.
std::string PathOfUnits(const std::string& root, size_t units, const std::string& tail, size_t tailUnits) {
    std::string path = root;
    while (path.size() + 1 + 200 + 1 + tailUnits + 8 < units) path += "/" + std::string(200, 'd');
    path += "/";
    path += std::string(units - path.size() - tailUnits, 'f');
    path += tail;
    return path;
}

class StoredLengthTest : public ProjectTest {
  protected:
    void SetUp() override {
        ProjectTest::SetUp();
        file = dir.File("p.ovp");
    }
    // One layer named "Wood" with the image at path.
    void TexturedLayer(const std::string& path) {
        prjtest::WriteImage(path, 4, 4, false);
        ASSERT_EQ(project().OpenImageIntoLayer(String(path.c_str()), LayerObserver::kNoLayer, false), 0u)
            << path;
        project().FindLayerInfo(0)->name = "Wood";
    }
    // Saves over an earlier file; true when saved, else the earlier bytes
    // are checked to be still there.
    bool SaveOverEarlier() {
        prjtest::WriteFile(file, "earlier");
        const bool saved = project().SaveDocument(String(file.c_str()));
        if (!saved) {
            EXPECT_EQ(prjtest::ReadFile(file), "earlier");
        }
        return saved;
    }
    std::string file;
};

TEST_F(StoredLengthTest, ATexturePathIsStoredWholeOrTheSaveIsRefused) {
    const std::string root = dir.File("t");
    const struct {
        size_t units;
        std::string tail;
        size_t tailUnits;
        bool fits;
    } cases[] = {
        {511, ".prji", 5, true},          {512, ".prji", 5, true},
        {513, ".prji", 5, false},         {512, kPair, 2, true},  // the pair ends at the last unit stored
        {513, kPair, 2, false},                                   // the pair straddles the limit
        {513, kPair + ".prji", 7, false},                         // one unit over, the pair before the cut
    };
    for (const auto& c : cases) {
        const std::string path = PathOfUnits(root, c.units, c.tail, c.tailUnits);
        ASSERT_EQ(String(path.c_str()).StoredUnits(), c.units);
        project().Clear();
        ui.ClearPrompts();
        TexturedLayer(path);
        if (!c.fits) ui.AnswerMessage(kDlgResultOK);
        EXPECT_EQ(SaveOverEarlier(), c.fits) << c.units;
        if (c.fits) {
            ASSERT_TRUE(project().OpenDocument(String(file.c_str()))) << c.units;
            ASSERT_NE(project().Layer(0).texture, nullptr) << c.units;
            EXPECT_EQ(std::string(project().Layer(0).texture->fileName.CStr()), path);
            EXPECT_TRUE(ui.Prompts().empty()) << c.units;
        } else {
            const ScriptedPrompt& prompt = ui.OnlyPrompt();
            EXPECT_EQ(prompt.flags, kDlgOK | kDlgIconStop);
            EXPECT_NE(prompt.text.find("the path of the texture of layer \"Wood\" is " +
                                       std::to_string(c.units) + " characters long"),
                      std::string::npos)
                << prompt.text;
            EXPECT_NE(prompt.text.find(path), std::string::npos) << "the path is shown in full";
        }
        std::filesystem::remove_all(root);
    }
}

TEST_F(StoredLengthTest, AModelOrAlphaPathTooLongIsNamed) {
    const std::string longPath = PathOfUnits(dir.File("m"), 600, ".prjm", 5);
    prjtest::WriteModel(longPath, prjtest::CubeModel(true));
    ASSERT_TRUE(project().ImportModelFile(String(longPath.c_str())));
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(SaveOverEarlier());
    EXPECT_NE(ui.OnlyPrompt().text.find("the path of the model this project uses is 600 characters"),
              std::string::npos)
        << ui.OnlyPrompt().text;

    project().Clear();
    ui.ClearPrompts();
    TexturedLayer(dir.File("wood.prji"));
    const std::string alpha = PathOfUnits(dir.File("a"), 520, ".prji", 5);
    prjtest::WriteImage(alpha, 4, 4, false);
    project().FindLayerInfo(0)->alphaSource = kAlphaFile;
    project().LoadAlphaFile(0, String(alpha.c_str()));
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(SaveOverEarlier());
    EXPECT_NE(ui.OnlyPrompt().text.find("the path of the alpha file of layer \"Wood\" is 520 characters"),
              std::string::npos)
        << ui.OnlyPrompt().text;
}

TEST_F(StoredLengthTest, NamesThatWouldBeCutAreRefusedAndSaySo) {
    TexturedLayer(dir.File("wood.prji"));
    const Point3f m(0, 0, 0);
    const Point2f t(0.5f, 0.5f);
    ControlPointList& points = *project().Layer(0).controlPoints;
    points.Create(&m, &t);
    points.Create(&m, &t);
    const struct {
        const char* what;
        std::string expected;
    } cases[] = {
        {"layer", "the name of layer 1 in the layers list is 513 characters long"},
        {"point", "the name of control point 2 of layer \"Wood\" is 513 characters long"},
        {"base", "the control-point base name of layer \"Wood\" is 513 characters long"},
    };
    for (const auto& c : cases) {
        const String tooLong(std::string(513, 'n').c_str());
        const String fits(std::string(512, 'n').c_str());
        String& name = std::string(c.what) == "layer"   ? project().FindLayerInfo(0)->name
                       : std::string(c.what) == "point" ? points.At(1).name
                                                        : points.baseName;
        const String before = name;
        name = tooLong;
        ui.ClearPrompts();
        ui.AnswerMessage(kDlgResultOK);
        EXPECT_FALSE(SaveOverEarlier()) << c.what;
        EXPECT_NE(ui.OnlyPrompt().text.find(c.expected), std::string::npos) << ui.OnlyPrompt().text;
        name = fits;
        ui.ClearPrompts();
        EXPECT_TRUE(SaveOverEarlier()) << c.what;
        name = before;
    }
    // A name of 512 units comes back whole.
    project().FindLayerInfo(0)->name = std::string(512, 'n').c_str();
    ASSERT_TRUE(SaveOverEarlier());
    ASSERT_TRUE(project().OpenDocument(String(file.c_str())));
    EXPECT_EQ(project().FindLayerInfo(0)->name.StoredUnits(), 512u);
}

// A project deep in folders and a texture near the root: the relative path
// needs more "..\" steps than fit, so it is stored empty and the absolute
// path finds the texture.
TEST_F(StoredLengthTest, ARelativePathTooLongIsStoredEmpty) {
    std::string deep = dir.path;
    for (int i = 0; i < 180; ++i) deep += "/a";
    file = deep + "/p.ovp";
    TexturedLayer(dir.File("wood.prji"));
    ASSERT_TRUE(SaveOverEarlier());
    const std::string bytes = prjtest::ReadFile(file);
    const std::string stepUtf16("\x2E\x00\x2E\x00\x5C\x00", 6);
    EXPECT_EQ(bytes.find(stepUtf16), std::string::npos) << "a relative path was stored";
    ASSERT_TRUE(project().OpenDocument(String(file.c_str())));
    ASSERT_NE(project().Layer(0).texture, nullptr);
    EXPECT_EQ(std::string(project().Layer(0).texture->fileName.CStr()), dir.File("wood.prji"));
}

// The "unable to load the texture" warning once cut a long path, and with
// it the reason, off; a damaged path showed its raw bytes.
TEST_F(StoredLengthTest, ReopenWarningsShowTheWholePathEscaped) {
    const std::string longPath = PathOfUnits(dir.File("t"), 500, ".prji", 5);
    const std::string damaged = dir.File("bad\x01name\nx.prji");
    for (const std::string& path : {longPath, damaged}) {
        project().Clear();
        ui.ClearPrompts();
        TexturedLayer(path);
        ASSERT_TRUE(SaveOverEarlier());
        std::filesystem::remove(path);
        ui.AnswerMessage(kDlgResultOK);
        ASSERT_TRUE(project().OpenDocument(String(file.c_str())));
        const std::string& text = ui.OnlyPrompt().text;
        EXPECT_NE(text.find("File not found"), std::string::npos) << text;
        if (path == longPath) {
            EXPECT_NE(text.find("\"" + longPath + "\""), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("bad\\x01name\\nx.prji"), std::string::npos) << text;
            EXPECT_EQ(text.find('\x01'), std::string::npos) << text;
        }
    }
}

}  // namespace
