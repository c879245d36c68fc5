// ovbake run as a program on the generated sample project: reproducible
// output, Multi-GMG file names, island padding, and one clear message with a
// non-zero exit and no output file for every kind of bad input.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Whole-file comparisons without printing the bytes.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return ::testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// ASCII text as the project file stores strings (UTF-16LE).
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string(1, c) + std::string(1, '\0');
    return out;
}

struct BakeRun {
    int status = -1;
    std::string out, err;
};

class OvbakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovbake-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs ovbake with the arguments (and an environment prefix such as
    // "LP_NUM_THREADS=1").
    BakeRun Bake(const std::vector<std::string>& args, const std::string& env = "") const {
        // A run that hangs fails instead of holding up the suite.
        std::string command = env + " timeout 300 " + Quote(std::string(OV_BIN_DIR) + "/ovbake");
        for (const std::string& a : args) command += " " + Quote(a);
        command += " >" + Quote(dir + "/stdout") + " 2>" + Quote(dir + "/stderr");
        BakeRun run;
        const int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadFile(dir + "/stdout");
        run.err = ReadFile(dir + "/stderr");
        return run;
    }
    // The files of the folder other than the captured output.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name != "stdout" && name != "stderr") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Sample() { return std::string(OV_SAMPLE_DIR) + "/vase.ovp"; }
    std::string Out(const char* name) const { return dir + "/" + name; }

    std::string dir;
};

TEST_F(OvbakeTest, BakesTheSampleReproducibly) {
    const BakeRun first = Bake({Sample(), "-o", Out("a.png"), "--size", "512"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, Out("a.png") + "\n");
    const std::string a = ReadFile(Out("a.png"));
    ASSERT_GT(a.size(), 24u);
    EXPECT_EQ(a.substr(1, 3), "PNG");
    // IHDR width and height, big-endian.
    EXPECT_EQ(static_cast<uint8_t>(a[18]) * 256 + static_cast<uint8_t>(a[19]), 512);
    EXPECT_EQ(static_cast<uint8_t>(a[22]) * 256 + static_cast<uint8_t>(a[23]), 512);

    ASSERT_EQ(Bake({Sample(), "-o", Out("b.png"), "--size", "512"}).status, 0);
    EXPECT_TRUE(SameBytes(ReadFile(Out("b.png")), a)) << "two bakes of the same project differ";
    // llvmpipe bins triangles into tiles that its threads rasterise
    // independently, so the thread count does not change a single pixel.
    ASSERT_EQ(Bake({Sample(), "-o", Out("c.png"), "--size", "512"}, "LP_NUM_THREADS=1").status, 0);
    EXPECT_TRUE(SameBytes(ReadFile(Out("c.png")), a)) << "one thread and many threads differ";

    // Other settings give another image.
    ASSERT_EQ(Bake({Sample(), "-o", Out("d.png"), "--size", "512", "--background", "255,0,255"}).status, 0);
    EXPECT_FALSE(SameBytes(ReadFile(Out("d.png")), a));
    ASSERT_EQ(Bake({Sample(), "-o", Out("e.png"), "--size", "512", "--padding", "6"}).status, 0);
    EXPECT_FALSE(SameBytes(ReadFile(Out("e.png")), a));
}

TEST_F(OvbakeTest, MultiWritesOneNumberedFilePerSubObject) {
    const BakeRun run = Bake({Sample(), "-o", Out("skin.png"), "--size", "128", "--multi"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Out("skin01.png") + "\n" + Out("skin02.png") + "\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"skin01.png", "skin02.png"}));
    EXPECT_FALSE(SameBytes(ReadFile(Out("skin01.png")), ReadFile(Out("skin02.png"))));
}

// A set that cannot be completed replaces none of the files of an earlier
// bake and leaves nothing of its own behind.
TEST_F(OvbakeTest, AFailedMultiRunKeepsTheEarlierSet) {
    WriteFile(Out("skin01.png"), "the earlier bake");
    fs::create_directory(Out("skin02.png"));
    const BakeRun run = Bake({Sample(), "-o", Out("skin.png"), "--size", "64", "--multi"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(Out("skin02.png")), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(ReadFile(Out("skin01.png")), "the earlier bake");
    EXPECT_EQ(Files(), (std::vector<std::string>{"skin01.png", "skin02.png"}));
}

TEST_F(OvbakeTest, TargetsByNameAndPosition) {
    // "Band" is the second layer of the list; both name it.
    ASSERT_EQ(Bake({Sample(), "-o", Out("name.png"), "--size", "128", "--target", "Band"}).status, 0);
    ASSERT_EQ(Bake({Sample(), "-o", Out("pos.png"), "--size", "128", "--target", "2"}).status, 0);
    EXPECT_TRUE(SameBytes(ReadFile(Out("name.png")), ReadFile(Out("pos.png"))));
    ASSERT_EQ(Bake({Sample(), "-o", Out("model.png"), "--size", "128"}).status, 0);
    EXPECT_FALSE(SameBytes(ReadFile(Out("name.png")), ReadFile(Out("model.png"))));
}

TEST_F(OvbakeTest, BadInputGivesOneMessageAndNoOutput) {
    const std::string sample = ReadFile(Sample());
    ASSERT_GT(sample.size(), 100u);
    WriteFile(Out("garbage.ovp"), "this is not a project file at all");
    WriteFile(Out("truncated.ovp"), sample.substr(0, sample.size() / 3));
    std::string newer = sample;
    newer[4] = static_cast<char>(273 & 0xFF);  // version 273, little-endian
    newer[5] = static_cast<char>(273 >> 8);
    WriteFile(Out("newer.ovp"), newer);
    WriteFile(Out("afile"), "");
    ASSERT_EQ(mkfifo(Out("pipe.ovp").c_str(), 0600), 0);

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{Out("missing.ovp"), "-o", Out("x.png")}, "could not be read"},
        {{Out("garbage.ovp"), "-o", Out("x.png")}, "Invalid file format"},
        {{Out("truncated.ovp"), "-o", Out("x.png")}, "could not be read"},
        {{Out("newer.ovp"), "-o", Out("x.png")}, "Invalid or unknown file version"},
        {{Out("pipe.ovp"), "-o", Out("x.png")}, "not a project file but a pipe"},
        {{Sample(), "-o", Out("x.png"), "--target", "Nothing"}, "unknown target \"Nothing\""},
        {{Sample(), "-o", Out("x.png"), "--target", "9"}, "unknown target \"9\""},
        {{Sample(), "-o", Out("x.png"), "--size", "0"}, "dimensions you have entered are invalid"},
        {{Sample(), "-o", Out("x.png"), "--size", "abc"}, "dimensions you have entered are invalid"},
        {{Sample(), "-o", Out("x.png"), "--size", "640x0"}, "dimensions you have entered are invalid"},
        {{Sample(), "-o", Out("x.png"), "--size", "100000"}, "output size is too large"},
        {{Sample(), "-o", Out("x.xyz")}, "no image format writes"},
        {{Sample(), "-o", Out("nofolder/x.png")}, "cannot write"},
        {{Sample(), "-o", Out("afile/x.png")}, "cannot write"},
        {{Sample(), "-o", dir}, "cannot write"},
    };
    for (const Case& c : cases) {
        const BakeRun run = Bake(c.args);
        const std::string what = c.args[0] + " " + c.args.back();
        EXPECT_NE(run.status, 0) << what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(run.err.find(c.message), run.err.rfind(c.message)) << what << ": told twice";
        EXPECT_TRUE(run.out.empty()) << what;
        EXPECT_EQ(Files(), (std::vector<std::string>{"afile", "garbage.ovp", "newer.ovp", "pipe.ovp",
                                                     "truncated.ovp"}))
            << what;
    }
    const BakeRun usage = Bake({"--size", "10"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("no project file given"), std::string::npos);
}

// An output naming one of the project's own files is refused before
// anything is baked: the project, its model, a texture through a relative
// path, a symbolic link or a hard link, and a file of a Multi-GMG set.
TEST_F(OvbakeTest, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
    const std::string vase = Out("vase");
    fs::copy(std::string(OV_SAMPLE_DIR), vase);
    fs::create_directory(Out("work"));
    fs::create_symlink(vase + "/tiles.png", Out("link.png"));
    fs::create_hard_link(vase + "/glow_mask.png", Out("hard.png"));
    fs::create_symlink(vase + "/band.png", Out("skin01.png"));
    // Only image names get as far as the project: the project file and the
    // model are named through links.
    fs::create_symlink(vase + "/vase.ovp", Out("project.png"));
    fs::create_symlink(vase + "/vase.obj", Out("work/model.png"));
    const std::string project = vase + "/vase.ovp";
    auto snapshot = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name == "stdout" || name == "stderr") continue;
            all.push_back(e.path().string() + "=" + (e.is_regular_file() ? ReadFile(e.path().string()) : ""));
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<std::string> before = snapshot();

    struct Case {
        std::vector<std::string> args;
        std::string env;
        const char* what;
    };
    const std::string inWork = "cd " + Quote(Out("work")) + " &&";
    const Case cases[] = {
        {{project, "-o", Out("project.png")}, "", "this project's own file"},
        {{project, "-o", "model.png"}, inWork, "the model this project uses"},
        {{project, "-o", "../vase/tiles.png"}, inWork, "the texture of layer"},
        {{project, "-o", Out("link.png")}, "", "the texture of layer"},
        {{project, "-o", Out("hard.png")}, "", "the alpha file of layer"},
        {{project, "-o", Out("skin.png"), "--multi"}, "", "the texture of layer \"Band\""},
    };
    for (const Case& c : cases) {
        const BakeRun run = Bake(c.args, c.env);
        const std::string what = c.args[2];
        EXPECT_EQ(run.status, 2) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.what), std::string::npos) << what << ": " << run.err;
        EXPECT_NE(run.err.find("Writing it would replace that file"), std::string::npos)
            << what << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << what;
        EXPECT_EQ(snapshot(), before) << what;
    }
    // The same project writes elsewhere as before.
    ASSERT_EQ(Bake({project, "-o", Out("work/fine.png"), "--size", "64"}).status, 0);
}

// --patchwork: the atlas and, with --save-project, the project with the
// new layer, which may replace the project that was read.
TEST_F(OvbakeTest, PatchworkWritesTheAtlasAndTheProjectWithItsLayer) {
    const std::string vase = Out("vase");
    fs::copy(std::string(OV_SAMPLE_DIR), vase);
    const std::string project = vase + "/vase.ovp";
    // 4096 x 4096: the new layer loads the written image back, which a PNG
    // writer with bands starting on odd rows once broke at this size.
    const BakeRun run = Bake({project, "--patchwork", "-o", Out("atlas.png"), "--size", "4096",
                              "--layer-name", "Atlas", "--save-project", Out("with-atlas.ovp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Out("atlas.png") + "\n" + Out("with-atlas.ovp") + "\n");
    // The sample's tiled glaze is left out, and said so once.
    EXPECT_NE(run.err.find("Patchwork: One or more layers use tiling"), std::string::npos) << run.err;
    const std::string atlas = ReadFile(Out("atlas.png"));
    ASSERT_GT(atlas.size(), 24u);
    EXPECT_EQ(atlas.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<uint8_t>(atlas[18]) * 256 + static_cast<uint8_t>(atlas[19]), 4096);
    EXPECT_EQ(Files(), (std::vector<std::string>{"atlas.png", "vase", "with-atlas.ovp"}));
    const std::string saved = ReadFile(Out("with-atlas.ovp"));
    EXPECT_NE(saved.find(Utf16("atlas.png")), std::string::npos);
    EXPECT_NE(saved.find(Utf16("Atlas")), std::string::npos);

    // Updating the project that was read is allowed, and atomic.
    const BakeRun update =
        Bake({project, "--patchwork", "-o", Out("atlas2.png"), "--size", "128", "--save-project", project});
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_NE(ReadFile(project).find(Utf16("atlas2.png")), std::string::npos);
    // The updated project bakes again.
    ASSERT_EQ(Bake({project, "-o", Out("again.png"), "--size", "64"}).status, 0);
}

TEST_F(OvbakeTest, PatchworkBadInputGivesOneMessageAndNoOutput) {
    const std::string vase = Out("vase");
    fs::copy(std::string(OV_SAMPLE_DIR), vase);
    const std::string project = vase + "/vase.ovp";
    const std::string original = ReadFile(project);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--size", "31"}, 1, "greater than 32."},
        {{"--size", "64x0"}, 1, "greater than 32."},
        {{"--size", "abc"}, 1, "greater than 32."},
        {{"--size", "40000x64"}, 1, "Plesae reduce the output image size."},
        {{"--save-project", vase + "/vase.obj"}, 2, "the model this project uses"},
        {{"--save-project", vase + "/band.png"}, 2, "the texture of layer"},
        {{"--save-project", Out("out.png")}, 2, "the same file"},
        {{"--save-project", Out("nofolder/x.ovp")}, 1, "cannot write"},
        {{"--target", "1"}, 2, "does not apply to --patchwork"},
        {{"--multi"}, 2, "does not apply to --patchwork"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {project, "--patchwork", "-o", Out("out.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BakeRun run = Bake(args);
        const std::string what = c.args[0] + " " + c.args.back();
        EXPECT_EQ(run.status, c.status) << what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << what << ": " << run.err;
        EXPECT_EQ(run.err.find(c.message), run.err.rfind(c.message)) << what << ": told twice";
        EXPECT_TRUE(run.out.empty()) << what;
        EXPECT_EQ(Files(), (std::vector<std::string>{"vase"})) << what;
        EXPECT_TRUE(SameBytes(ReadFile(project), original)) << what;
    }
    const BakeRun misplaced = Bake({project, "-o", Out("out.png"), "--collapse"});
    EXPECT_EQ(misplaced.status, 2);
    EXPECT_NE(misplaced.err.find("\"--collapse\" needs --patchwork"), std::string::npos) << misplaced.err;
}

}  // namespace

// --export-model: the model goes out with the baked map as its material (in
// a .glb, or beside a .gltf); it is refused before anything is baked when it,
// or a file a .gltf brings along, would replace an input or the map, and when
// glTF could not carry the map.
TEST_F(OvbakeTest, ExportModelWritesTheModelWithTheMapAndNeverReplacesAnInput) {
    const std::string vase = Out("vase");
    fs::copy(std::string(OV_SAMPLE_DIR), vase);
    const std::string project = vase + "/vase.ovp";
    const BakeRun run =
        Bake({project, "-o", Out("map.png"), "--size", "64", "--export-model", Out("vase.glb")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Out("map.png") + "\n" + Out("vase.glb") + "\n");
    const std::string map = ReadFile(Out("map.png"));
    const std::string glb = ReadFile(Out("vase.glb"));
    EXPECT_EQ(glb.substr(0, 4), "glTF");
    EXPECT_NE(glb.find(map), std::string::npos) << "the baked map is not inside the model";

    fs::create_directory(Out("text"));
    ASSERT_EQ(
        Bake({project, "-o", Out("text/map.png"), "--size", "64", "--export-model", Out("text/vase.gltf")})
            .status,
        0);
    EXPECT_TRUE(SameBytes(ReadFile(Out("text/vase_0.png")), ReadFile(Out("text/map.png"))));
    EXPECT_GT(ReadFile(Out("text/vase.bin")).size(), 1000u);
    fs::remove_all(Out("text"));
    fs::remove(Out("map.png"));
    fs::remove(Out("vase.glb"));

    fs::create_symlink(vase + "/band.png", Out("band.glb"));
    fs::create_symlink(vase + "/band.png", Out("side.bin"));
    fs::create_symlink(Out("map.png"), Out("same.glb"));
    const std::vector<std::string> before = Files();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--export-model", vase + "/vase.obj"}, 2, "the model this project uses"},
        {{"--export-model", Out("band.glb")}, 2, "the texture of layer"},
        {{"--export-model", Out("side.gltf")}, 2, "the texture of layer"},
        {{"--export-model", Out("same.glb")}, 2, "the same file"},
        {{"--export-model", Out("vase.fbx")}, 1, "no model format writes"},
        {{"--export-model", Out("nofolder/x.glb")}, 1, "cannot write"},
        {{"-o", Out("map.bmp"), "--export-model", Out("x.glb")}, 2, "only PNG and JPEG"},
        {{"--multi", "--export-model", Out("x.glb")}, 2, "cannot be used with --multi"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {project, "-o", Out("map.png"), "--size", "64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BakeRun r = Bake(args);
        const std::string what = c.args.back();
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << what;
        EXPECT_EQ(Files(), before) << what;
    }
    EXPECT_TRUE(SameBytes(ReadFile(vase + "/band.png"), ReadFile(std::string(OV_SAMPLE_DIR) + "/band.png")));
}

// With its model missing or refused, a bake once ended with "the mapping
// target gives the model no texture coordinates"; it says the project has
// no model and why.
TEST_F(OvbakeTest, AProjectWhoseModelCannotBeLoadedSaysSo) {
    const std::string vase = Out("vase");
    const struct {
        const char* what;
        bool remove;
    } cases[] = {{"missing", true}, {"refused", false}};
    // The copy's absolute paths are bent to a folder that does not exist, so
    // that only the copy's own files are found (through the relative paths).
    auto utf16 = [](const std::string& text) {
        std::string out;
        for (char ch : text) out += std::string{ch, '\0'};
        return out;
    };
    const std::string sample = std::string(OV_SAMPLE_DIR);
    const std::string from = utf16(sample), to = utf16(sample.substr(0, sample.size() - 1) + "#");
    for (const auto& c : cases) {
        fs::remove_all(vase);
        fs::copy(sample, vase);
        std::string bytes = ReadFile(vase + "/vase.ovp");
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
            bytes.replace(at, from.size(), to);
        WriteFile(vase + "/vase.ovp", bytes);
        if (c.remove)
            fs::remove(vase + "/vase.obj");
        else
            WriteFile(vase + "/vase.obj", "this is no model\n\x01\x02");
        const BakeRun run = Bake({vase + "/vase.ovp", "-o", Out("x.png"), "--size", "64"});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find("vase.ovp\" has no model: its model \""), std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_NE(run.err.find("/vase.obj\" could not be loaded (the reason is given above)"),
                  std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_EQ(run.err.find("no texture coordinates"), std::string::npos) << c.what << ": " << run.err;
        EXPECT_FALSE(fs::exists(Out("x.png"))) << c.what;
    }
}

// Damaged images once brought the decoders' own lines to stderr ("libpng
// error: Read Error", libtiff naming the file "foo", "QBuffer::seek",
// "qt.gui.imageio.jpeg: Corrupt JPEG data"); each file gets our one message.
TEST_F(OvbakeTest, DamagedImagesGiveOneMessageEachAndNoDecoderChatter) {
    const std::string vase = Out("vase");
    fs::copy(std::string(OV_SAMPLE_DIR), vase);
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x ^ y) * 4));
    auto encode = [&image](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    };
    const std::string png = encode("PNG"), tiff = encode("TIFF"), jpeg = encode("JPEG");
    ASSERT_FALSE(png.empty() || tiff.empty() || jpeg.empty());
    std::string badJpeg = jpeg;
    for (size_t i = 400; i + 10 < badJpeg.size(); i += 37) badJpeg[i] = static_cast<char>(badJpeg[i] ^ 0x55);
    // The sample's images, replaced under their own names (the format is
    // told by the content).
    WriteFile(vase + "/band.png", png.substr(0, png.size() / 2));
    WriteFile(vase + "/tiles.png", tiff.substr(0, 400));
    WriteFile(vase + "/decal.png", badJpeg);
    const BakeRun run = Bake({vase + "/vase.ovp", "-o", Out("x.png"), "--size", "64"});
    for (const char* chatter : {"libpng", "TIFF", "foo:", "QBuffer", "qt.gui.imageio", "Corrupt JPEG"})
        EXPECT_EQ(run.err.find(chatter), std::string::npos) << chatter << " in:\n" << run.err;
    for (const char* file : {"band.png", "tiles.png", "decal.png"}) {
        const std::string warning = "unable to load the texture \"" + vase + "/" + file + "\"";
        EXPECT_NE(run.err.find(warning), std::string::npos) << file << " in:\n" << run.err;
        EXPECT_EQ(run.err.find(warning), run.err.rfind(warning)) << file << " told twice";
    }
}
