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

// Looks for the prefix only at the start, so an "ok " further on in an error text does not count.
bool IsOk(const std::string& result) {
    return result.rfind("ok ", 0) == 0;
}

}  // namespace

// Each of the 40 seeds gives a plain and a hostile text, with a size argument growing from 20 to
// 20 + 39 * 13 = 527. Plain texts must read; hostile ones may do either, as long as the outcome is
// that of the one-thread read.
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
    // The plain texts account for 40 successes, so at least one hostile text has to read as well.
    EXPECT_GT(ok, 40);
    // A text of many default-sized chunks.
    const std::string large = RandomObj(7, 100000, false);
    ASSERT_GT(large.size(), 2 * quillo::ObjReader::kMinChunkBytes);
    // With a chunk size of 0 the helper leaves out its check that the read was split, which is why
    // the length is asserted first.
    EXPECT_TRUE(IsOk(ExpectSameAtEveryThreadCount(large, "a large random text", {0})));
}

TEST(ObjThreadsTest, RealFilesReadAlikeAtEveryThreadCount) {
    int files = 0;
    for (const char* dir : {"/usr/share/assimp/models/OBJ", "/usr/share/assimp/models/invalid"}) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".obj") continue;
            // The result is dropped: a damaged file passes if it fails in the same way at each
            // thread count.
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

    // 2 MiB sampled by the one-thread read in 32 windows of 16 KiB, 64 KiB
    // apart: 40 KiB of positions between two windows are more than the room
    // the samples give, so the one pass gives up and the text is counted.
    std::string hidden;
    const std::string filler = "#" + std::string(98, 'x') + "\n";
    while (hidden.size() < 5 * 65536 + 20000) hidden += filler;
    while (hidden.size() < 5 * 65536 + 60000) hidden += "v 1 2 3\n";
    while (hidden.size() + filler.size() < (2u << 20) - 100) hidden += filler;
    hidden += triangle + "f -1 -2 -3\nf 4 5 6\n";

    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"positions hidden between the one pass's samples", hidden, true},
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

// Lines of plain numbers and indices are read through bit masks of 64 bytes
// where there is room, byte by byte elsewhere; both ways must read every
// line alike, whether it is one the masks take or one they leave.
TEST(ObjThreadsTest, MaskedLinesReadLikeTheByteWiseWay) {
    std::string elems;
    for (int i = 0; i < 12; ++i) {
        const std::string a = std::to_string(i % 4), b = std::to_string(i / 4);
        elems += "v " + a + " " + b + " 0." + a + "\nvt 0." + b + " " + a + "\nvn 0 " + b + " 1\n";
    }
    const std::string room = "#" + std::string(100, '-') + "\n";
    const char* lines[] = {
        "v 12345678.12345678 -0 1.",  // eight digits on either side, negative zero
        "v -.5 .5 0.",
        "v 99999999.99999999 1 2",    // a mantissa past 2^53
        "v 123456789 0.123456789 1",  // nine digits
        "v 00000000.00000001 -00000001 1",
        "v 1 2 3 4",
        "v 1 2 3 4 5",
        "v 1 2",
        "v",
        "v 1-2 3 4",
        "v 1..2 3 4",
        "v - 1 2",
        "v 1.5e3 1 2",
        "v 1 2 3 ",
        "v 1 2 3\r",
        "v 1 2 3 \\\n4",
        "v\t1 2 3",
        "v  1   2    3",
        "vt 1",
        "vt 1 2 3 4",
        "vt 1 2 3 4 5",
        "vn 1 2 3 4",
        "vn 1 2",
        "vn 1 2 3 # x",
        "f 1 2 3",
        "f 1/1 2/2 3/3",
        "f 1//1 2//2 3//3",
        "f 1/1/1 2/2/2 3/3/3",
        "f 1/ 2/ 3/",
        "f 1// 2// 3//",
        "f 1/1/ 2/2/ 3/3/",
        "f 1 2/2 3",
        "f 1/1 2/2/2 3/3",
        "f 0 1 2",
        "f 1 2 13",
        "f 1/13 2/1 3/1",
        "f 1//13 2//1 3//1",
        "f 00000001 00000002 00000003",
        "f 000000001 2 3",
        "f -1 -2 -3",
        "f 1 -2 3",
        "f 1 2 3 # c",
        "f 1 2 3\\\n4",
        "f 1 2 3 \\\n4",
        "f 1///1 2 3",
        "f 1/1/1/1 2 3",
        "f 1 2 3x",
        "f 1 2\t3",
        "f 1 2",
        "f 12 11 10 9 8 7 6 5 4 3 2 1 1 2 3 4 5 6 7 8 9 10 11 12 1 2 3 4 5 6 7 8 9 10 11 12 1 2 3",
        "f 9/9/9 10/10/10 11/11/11 12/12/12 1/1/1 2/2/2 3/3/3 4/4/4 5/5/5 6/6/6 7/7/7 8/8/8",
    };
    int masked = 0;
    for (const char* line : lines) {
        // Spaces after the keyword move the corners and numbers across the
        // 64-byte windows.
        for (int shift : {0, 1, 17, 40, 63, 64, 70}) {
            std::string statement = line;
            const size_t at = statement.find(' ');
            if (at != std::string::npos) statement.insert(at, std::string(shift, ' '));
            for (const std::string& after : {room, std::string()}) {
                // The last face uses the last position, texture coordinate
                // and normal, so that their values count.
                const std::string text = elems + statement + "\nf 1/1/1 2/2/2 -1/-1/-1\n" + after;
                SetWorkerThreadCount(1);
                const std::string bytewise = ReadAll(text, true, 0, nullptr, false);
                EXPECT_TRUE(ReadAll(text) == bytewise)
                    << statement << (after.empty() ? " at the end" : " with room after it") << ": "
                    << bytewise.substr(0, 8);
                masked += IsOk(bytewise);
            }
        }
    }
    SetWorkerThreadCount(0);
    EXPECT_GT(masked, 100);
    for (uint32_t seed = 0; seed < 20; ++seed) {
        const std::string text = RandomObj(seed, 400, seed % 2 == 1);
        EXPECT_TRUE(ReadAll(text) == ReadAll(text, true, 0, nullptr, false)) << "seed " << seed;
    }
}
