// The threaded OBJ read against the one-thread read: random texts, the
// packaged real-world files, and texts whose chunk boundaries fall inside
// long statements.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "plugins/obj/ObjTestUtil.h"

using namespace objtest;

namespace {

bool IsOk(const std::string& result) {
    return result.rfind("ok ", 0) == 0;
}

}  // namespace

TEST(ObjThreadsTest, RandomTextsReadAlikeAtEveryThreadCount) {
    int ok = 0, failed = 0;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        for (bool hostile : {false, true}) {
            const std::string text = RandomObj(seed, 20 + seed * 13, hostile);
            const std::string result = ExpectSameAtEveryThreadCount(
                text, "seed " + std::to_string(seed) + (hostile ? " hostile" : ""));
            if (IsOk(result)) {
                ++ok;
            } else {
                ++failed;
            }
            if (!hostile) {
                EXPECT_TRUE(IsOk(result)) << "seed " << seed << ": " << result.substr(0, 8);
            }
        }
    }
    // The hostile texts must really exercise the errors.
    EXPECT_GT(failed, 15);
    EXPECT_GT(ok, 40);
    // A text of many default-sized chunks.
    const std::string large = RandomObj(7, 100000, false);
    ASSERT_GT(large.size(), 2 * quillo::ObjReader::kMinChunkBytes);
    EXPECT_TRUE(IsOk(ExpectSameAtEveryThreadCount(large, "a large random text", {0})));
}

TEST(ObjThreadsTest, RealFilesReadAlikeAtEveryThreadCount) {
    int files = 0;
    for (const char* dir : {"/usr/share/assimp/models/OBJ", "/usr/share/assimp/models/invalid"}) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".obj") continue;
            ExpectSameAtEveryThreadCount(ReadText(entry.path().string()), entry.path().string());
            ++files;
        }
    }
    if (files == 0) GTEST_SKIP() << "the real-world model files are not installed";
}

// Chunks of 4 KiB and 1 MiB put boundaries inside each long statement.
TEST(ObjThreadsTest, BoundariesInsideLongStatements) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    std::string ring;
    for (int i = 0; i < 1000; ++i) {
        ring += "v " + std::to_string(std::cos(i * 0.006283)) + " " + std::to_string(std::sin(i * 0.006283)) +
                " 0\n";
    }
    std::string bigFace = "f";
    for (int i = 0; i < 1000000; ++i) bigFace += " " + std::to_string(i % 1000 + 1);
    const std::string longFace = bigFace.substr(0, 400000);
    std::string joined = "f 1";
    for (int i = 0; i < 3000; ++i) joined += " \\\n" + std::to_string(i % 3 + 1);
    std::string utf8Name = "g ";
    for (int i = 0; i < 3000; ++i) utf8Name += "\xE2\x82\xAC\xC3\xA9";

    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"a 16 MB comment line", triangle + "# " + std::string(16 << 20, 'x') + "\nf 1 2 3\n", true},
        {"a 2 MB position line", "v 0" + std::string(2 << 20, ' ') + "0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         true},
        {"a comment joined over 2 MB of line ends",
         triangle + "# \\\n" + std::string(2 << 20, '\n') + "f 1 2 3\nf 1 2 3\n", true},
        {"a face of a million corners", ring + bigFace + "\ng second\nf 1 2 3\n", true},
        {"a face over thousands of joined lines", triangle + joined + "\nf 3 2 1\n", true},
        {"a long name of multi-byte characters",
         triangle + utf8Name + "\nf 1 2 3\n" + utf8Name + "x\nf 1 2 3\n", true},
        {"a bad corner at the end of a long face", ring + longFace + " 1001\n", false},
        {"a face before any position, then 2 MB",
         "f 1 2 3\n" + triangle + "# " + std::string(2 << 20, 'x') + "\n", false},
    };
    for (const Case& c : cases) {
        const std::string result = ExpectSameAtEveryThreadCount(c.text, c.what, {4096, 1 << 20});
        EXPECT_EQ(IsOk(result), c.ok) << c.what << ": " << result.substr(0, 8);
    }
}

// One group renumbers its positions and normals on the worker pool; the
// elements span several blocks of that renumbering, with and without
// elements no face uses.
TEST(ObjThreadsTest, OneGroupRenumberedAlikeAtEveryThreadCount) {
    constexpr uint32_t kElems = 135000;  // past two blocks of 65536
    std::string elems;
    for (uint32_t i = 0; i < kElems; ++i) {
        const std::string x = std::to_string(i % 500), y = std::to_string(i / 500);
        elems += "v " + x + " " + y + " 0\nvn 0 0 1\n";
    }
    struct Case {
        const char* what;
        uint32_t skipEvery;  // every skipEvery-th triple of elements is left unused; 0: none
    } cases[] = {{"every element used", 0}, {"some elements unused", 7}};
    for (const Case& c : cases) {
        std::string text = elems + "g only\n";
        uint32_t used = 0;
        for (uint32_t t = 0; t + 3 <= kElems; t += 3) {
            if (c.skipEvery != 0 && (t / 3) % c.skipEvery == 0) continue;
            text += "f " + std::to_string(t + 1) + "//" + std::to_string(t + 1) + " " +
                    std::to_string(t + 2) + "//" + std::to_string(t + 2) + " " + std::to_string(t + 3) +
                    "//" + std::to_string(t + 3) + "\n";
            used += 3;
        }
        ASSERT_TRUE(IsOk(ExpectSameAtEveryThreadCount(text, c.what, {0})));
        SetWorkerThreadCount(4);
        quillo::ObjReader reader;
        reader.Read(text.data(), text.data() + text.size(), false);
        std::unique_ptr<HierObject> model(reader.TakeModel());
        SetWorkerThreadCount(0);
        EXPECT_EQ(model->mesh->numVerts, used) << c.what;
        EXPECT_EQ(model->mesh->numNormals, used) << c.what;
    }
}
