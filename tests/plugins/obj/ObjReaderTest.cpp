/*
 * Feeds small OBJ texts to the reader and checks the triangles, UV mesh, group nodes, layers and
 * messages that come out. Most tests write a text into a temporary folder and read it back through
 * one helper, while a UI object made before the read records the messages or plays scripted
 * answers. Others call OpenFile and ReadObject on an ObjFormat directly, in that order, to test
 * which files are accepted, how failures end and how a very large file reads. Indices in the texts
 * count from one, those in the expected meshes from zero.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/FStream.h"

#include "common/ScriptedUI.h"
#include "plugins/obj/ObjStrings.h"
#include "plugins/obj/ObjTestUtil.h"

using namespace objtest;

namespace {

// The unit square at z = 0, counter-clockwise seen from +z. Texts start with it, so their faces
// can use positions 1 to 4, and statements added later number on from 5.
const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// The form in which RecordingUI keeps a message: caption, colon and text.
std::string Message(uint16_t id) {
    return std::string("OBJ Import: ") + quillo::ObjText(id);
}

}  // namespace

TEST(ObjReaderTest, PolygonsAreCutInCornerOrder) {
    TempDir dir;
    RecordingUI ui;
    Imported r = ReadText(dir, kSquare + "f 1 2 3 4\n");
    ASSERT_TRUE(r.ok);
    // The cut runs between corners 1 and 3, so the first triangle leaves out corner 0 and the
    // second one closes the polygon through it.
    EXPECT_EQ(FaceList(r.Mesh().faces, r.Mesh().numFaces), (Faces{{1, 2, 3}, {3, 0, 1}}));
    EXPECT_EQ(r.Mesh().numVerts, 4u);
    EXPECT_EQ(r.Mesh().autoNormals, 1);
    EXPECT_EQ(r.uvs, nullptr);

    // Negative indices count back from what was read so far.
    Imported neg = ReadText(dir, "v 5 5 5\n" + kSquare + "f -3 -2 -1\nf 3 4 5\n");
    // Five positions have been read by then, so -3 means 5 - 3 + 1 = 3, and both faces name
    // positions 3, 4 and 5.
    ASSERT_TRUE(neg.ok);
    const TriMesh& m = neg.Mesh();
    ASSERT_EQ(m.numFaces, 2u);
    // Compares coordinates, so the check does not depend on how the mesh numbers its positions.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.verts[m.faces[0][k]], m.verts[m.faces[1][k]]);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ObjReaderTest, CornerFormsAndIndices) {
    TempDir dir;
    RecordingUI ui;
    const std::string data = kSquare + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n";

    Imported normalsOnly = ReadText(dir, data + "f 1//1 2//1 3//1\n");
    ASSERT_TRUE(normalsOnly.ok);
    EXPECT_EQ(normalsOnly.uvs, nullptr);  // no face uses texture coordinates
    // Zero here means that the normals come from the file.
    EXPECT_EQ(normalsOnly.Mesh().autoNormals, 0);
    EXPECT_EQ(Corners(normalsOnly.Mesh(), nullptr).nrm, (std::vector<Point3f>(3, Point3f(0, 0, 1))));

    // The corners of the second face end in a slash with no normal after it, which is accepted,
    // even next to a face that has normals. The long comment leaves room behind the faces, so they
    // do not sit at the end of the file.
    Imported all = ReadText(dir, data + "f 1/1/1 2/2/1 3/3/1\nf 1/1/ 3/3/ 4/2/\n#" + std::string(80, '-'));
    ASSERT_TRUE(all.ok);
    ASSERT_NE(all.uvs, nullptr);
    EXPECT_EQ(all.uvs->numTFaces, 2u);
    // The second face pairs position 4 with texture coordinate 2, so its last corner is {1, 0}:
    // texture indices are looked up on their own, not taken from the position.
    EXPECT_EQ(Corners(all.Mesh(), all.uvs.get()).uv,
              (std::vector<Point2f>{{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {1, 0}}));

    // Texture coordinates or normals that no face uses make no UV mesh and
    // leave the normals to the program.
    Imported unused = ReadText(dir, data + "f 1 2 3\n");
    ASSERT_TRUE(unused.ok);
    EXPECT_EQ(unused.uvs, nullptr);
    EXPECT_EQ(unused.Mesh().autoNormals, 1);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ObjReaderTest, MalformedStatementsAreRefusedAsInvalid) {
    // Four positions but one texture coordinate and one normal: 5 and -5 are the first position
    // indices out of range, and 2 is the first for the other two.
    const std::string data = kSquare + "vt 0 0\nvn 0 0 1\n";
    const char* bad[] = {
        "f 1/1 2 3\n",         // corners of different forms
        "f 1 2/1 3\n",         //
        "f 1//1 2 3\n",        //
        "f 1 2 5\n",           // position not read yet
        "f 0 1 2\n",           // zero
        "f -5 1 2\n",          // before the first position
        "f 1/2 2/1 3/1\n",     // texture index out of range
        "f 1//2 2//1 3//1\n",  // normal index out of range
        "f 1 2\n",             // fewer than three corners
        "f\n",                 //
        "f 1 2 3x\n",          // trailing garbage
        "f 1/1/1/1 2/1/1 3/1/1\n",
        "f 1 2 99999999999\n",
        "v 1 2\n",        // missing coordinate
        "v 1 2 3 w\n",    // fourth token not a number
        "v 1e39 0 0\n",   // beyond the float range
        "v 0 1e400 0\n",  // beyond the double range
        "v nan 0 0\n",
        "vt\n",
        "vt 0 x\n",
        "vn 0 0\n",
        "usemtl\n",
        "usemtl # only a comment\n",
    };
    TempDir dir;
    // Near the end of the file and far from it: faces are read one way or
    // the other depending on the room left.
    for (const std::string& tail : {std::string(), "#" + std::string(100, '-') + "\n"}) {
        for (const char* line : bad) {
            // A new UI for each read, so the check below sees exactly the messages of this one.
            RecordingUI ui;
            // The good face after the bad line would give a triangle, so a refusal can only come
            // from the bad line and not from a file without geometry, which has its own message.
            Imported r = ReadText(dir, data + line + "f 1 2 3\n" + tail);
            EXPECT_FALSE(r.ok) << line;
            // A refused file hands out nothing, not even the parts read before the bad line.
            EXPECT_EQ(r.model, nullptr) << line;
            EXPECT_EQ(r.uvs, nullptr) << line;
            EXPECT_EQ(r.layers, nullptr) << line;
            EXPECT_EQ(r.numLayers, 0u) << line;
            EXPECT_EQ(ui.messages, std::vector<std::string>{Message(2051)}) << line;
        }
    }
    // A face before the first position in the file.
    RecordingUI ui;
    // Indices are checked against the positions read so far, so the four that follow do not help
    // this face.
    Imported early = ReadText(dir, "f 1 2 3\n" + kSquare);
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(ui.messages, std::vector<std::string>{Message(2051)});
}

TEST(ObjReaderTest, FilesWithoutTrianglesHaveNoGeometry) {
    TempDir dir;
    const char* cases[] = {
        "v 0 0 0\nv 1 0 0\n",                      // positions only
        "v 0 0 0\nv 1 0 0\nf 1 1 2\n",             // a triangle with two equal corners
        "v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3 1\n",  // a polygon at one point
    };
    // These texts are well formed, so the message is 2049 and not the 2051 of malformed
    // statements. The last case has three different indices at one place: equal corners are found
    // by coordinates, not by index.
    for (const char* text : cases) {
        RecordingUI ui;
        Imported r = ReadText(dir, text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(ui.messages, std::vector<std::string>{Message(2049)}) << text;
    }
}

TEST(ObjReaderTest, OpenFileTakesOnlyFilesWhoseFirstPositionReads) {
    TempDir dir;
    RecordingUI ui;
    // One format object serves all the cases, so a refused file must not affect the next one.
    quillo::ObjFormat format;
    using namespace std::literals;
    struct Case {
        std::string_view text;
        bool accepted;
    };
    // The sv suffix keeps the full length of each literal. Without it the PNG and UTF-16 texts
    // would end at their first zero byte.
    const Case cases[] = {
        {"v 1 2 3\n"sv, true},
        {"# comment\nmtllib a.mtl\n\nv 1 2 3 1\n"sv, true},
        {"\xEF\xBB\xBFv 1 2 3"sv, true},
        {"o thing\nv 1 2 3 0.5 0.5 0.5\n"sv, true},
        {"v 1 2\n"sv, false},
        {"v x y z\n"sv, false},
        {"vt 0 0\nf 1 2 3\n"sv, false},
        {""sv, false},
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, false},
        {"\xfe\xff\0v\0 \0\x31\0 \0\x32\0 \0\x33"sv, false},  // UTF-16
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("f.obj", std::string(c.text));
        EXPECT_EQ(format.OpenFile(String(path.c_str())), c.accepted) << c.text;
    }
    EXPECT_FALSE(format.OpenFile(String(dir.File("missing.obj").c_str())));
    EXPECT_FALSE(format.OpenFile(String(dir.path.c_str())));  // a folder
    // OpenFile refuses a file through its result alone and shows no message.
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ObjReaderTest, CommentsJoinedLinesAndLineEnds) {
    TempDir dir;
    RecordingUI ui;
    // Five spellings of the same square, so a single expectation fits them: trailing comments, CR
    // LF and lone CR line ends, a byte order mark, tabs, joined lines, and last lines without a
    // line end.
    const std::string variants[] = {
        "v 0 0 0 # origin\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4 # the square\n",
        "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nf 1 2 \\\r\n3 4",
        "v 0 0 0\rv 1 0 0\rv 1 1 0\rv 0 1 0\rf 1 2 3 4   ",
        "\xEF\xBB\xBFv 0 0 0\nv 1 \\\n 0 0\n\n\nv 1 1 0\nv 0 1 0\nf\t1\t2\t3\t4",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4#no space before the comment\n",
    };
    for (const std::string& text : variants) {
        Imported r = ReadText(dir, text);
        ASSERT_TRUE(r.ok) << text;
        EXPECT_EQ(FaceList(r.Mesh().faces, r.Mesh().numFaces), (Faces{{1, 2, 3}, {3, 0, 1}})) << text;
        // In the fourth variant this position is split over two lines by a backslash, so a join
        // that lost its second half would show here.
        EXPECT_EQ(r.Mesh().verts[1], Point3f(1, 0, 0)) << text;
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ObjReaderTest, GroupsBecomeNodesWithTheirOwnPositions) {
    TempDir dir;
    RecordingUI ui;
    const std::string text = kSquare + "v 2 0 0\n" +
                             "f 1 2 3\n"    // default
                             "g a extra\n"  // further names are ignored
                             "f 2 5 3\n"
                             "g\n"
                             "f 1 3 4\n"  // default again
                             "g empty\n"
                             "g a\n"
                             "f 3 5 2\n";
    // In a node summary such as "a 2+2 v4+3 n0+0" each pair is a first index and a count, for
    // triangles, positions and normals in turn. The group named empty has no triangle and gets no
    // node.
    Imported r = ReadText(dir, text);
    ASSERT_TRUE(r.ok);
    // Triangles are grouped by group in table order; each group has its own
    // run of positions (position 2 and 3 appear in both groups).
    EXPECT_EQ(NodeSummary(r.Hier()), (std::vector<std::string>{"default 0+2 v0+4 n0+0", "a 2+2 v4+3 n0+0"}));
    const TriMesh& m = r.Mesh();
    // Four positions for the default group and three for group a, although the file has just five:
    // those on the border are stored twice.
    EXPECT_EQ(m.numVerts, 7u);
    const std::vector<Point3f> expected = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}, {1, 0, 0}};
    // Listed in mesh order, not file order: the third face of the text belongs to the default
    // group and so comes second.
    EXPECT_EQ(Corners(m, nullptr).pos, expected);
    // Triangles 2 and 3 belong to group a, whose positions start at 4. A smaller index would reach
    // into the run of the default group.
    for (uint32_t f = 2; f < 4; ++f) {
        for (int k = 0; k < 3; ++k) EXPECT_GE(m.faces[f][k], 4u);
    }
    EXPECT_TRUE(r.Hier().subSel);
}

TEST(ObjReaderTest, PositionsNoTriangleUsesAreDropped) {
    TempDir dir;
    RecordingUI ui;
    Imported r = ReadText(dir, "v 9 9 9\n" + kSquare + "v 8 8 8\nf 2 3 4\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Mesh().numVerts, 3u);
    // The unused first position is gone, so the file's 2, 3 and 4 become 0, 1 and 2.
    EXPECT_EQ(FaceList(r.Mesh().faces, 1), (Faces{{0, 1, 2}}));
    EXPECT_EQ(r.Mesh().verts[0], Point3f(0, 0, 0));
}

TEST(ObjReaderTest, WindingFollowsTheFirstCornersNormal) {
    TempDir dir;
    RecordingUI ui;
    const std::string data = kSquare + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nvn 0 0 -1\n";
    // The square winds counter-clockwise around +z.
    Imported agree = ReadText(dir, data + "f 1/1/1 2/2/1 3/3/1 4/4/1\n");
    // Only the first corner has the normal that points down; the other three still point up. The
    // whole polygon is turned all the same.
    Imported disagree = ReadText(dir, data + "f 1/1/2 2/2/1 3/3/1 4/4/1\n");
    ASSERT_TRUE(agree.ok);
    ASSERT_TRUE(disagree.ok);
    EXPECT_EQ(FaceList(agree.Mesh().faces, 2), (Faces{{1, 2, 3}, {3, 0, 1}}));
    // Turning a triangle swaps its first two corners: {1, 2, 3} becomes {2, 1, 3} and {3, 0, 1}
    // becomes {0, 3, 1}. The texture faces must be swapped in the same way, or corners would get
    // each other's coordinates.
    EXPECT_EQ(FaceList(disagree.Mesh().faces, 2), (Faces{{2, 1, 3}, {0, 3, 1}}));
    EXPECT_EQ(FaceList(disagree.uvs->tFaces, 2), (Faces{{2, 1, 3}, {0, 3, 1}}));
    const TriMesh& m = disagree.Mesh();
    // Normals move along with their corners. Without the swap the second triangle would start at
    // corner 3, whose normal is +z, and the second check would fail.
    EXPECT_EQ(m.normals[m.normalFaces[0][0]], Point3f(0, 0, 1));   // corner 2 of the face
    EXPECT_EQ(m.normals[m.normalFaces[1][0]], Point3f(0, 0, -1));  // corner 0 of the face
}

TEST(ObjReaderTest, DroppedCornersKeepTheTextureOfTheCornersLeft) {
    TempDir dir;
    RecordingUI ui;
    // Corners 2 and 3 lie at the same place; corner 2 is dropped and the
    // triangle takes the texture coordinates of corners 1, 3 and 4.
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 0 0\nv 1 1 0\n"
        "vt 0.1 0\nvt 0.2 0\nvt 0.3 0\nvt 0.4 0\n"
        "f 1/1 2/2 3/3 4/4\n";
    Imported r = ReadText(dir, text);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.Mesh().numFaces, 1u);
    // The middle value is 0.3 and not 0.2: of two corners at the same place, the later one stays
    // with its own texture coordinate.
    EXPECT_EQ(Corners(r.Mesh(), r.uvs.get()).uv, (std::vector<Point2f>{{0.1f, 0}, {0.3f, 0}, {0.4f, 0}}));
    EXPECT_EQ(Corners(r.Mesh(), r.uvs.get()).pos, (std::vector<Point3f>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
}

TEST(ObjReaderTest, DegeneratePolygonsLeaveNoGapBetweenGroups) {
    TempDir dir;
    RecordingUI ui;
    // The second face has corners 1 1 2 and the fourth 1 2 2 2. Both keep only two different
    // places and give no triangle, so five faces leave three triangles: two in group a and one in
    // group b.
    const std::string text = kSquare + "vt 0 0\nvt 1 1\n" +
                             "g a\nf 1/1 2/1 3/1\nf 1/1 1/1 2/1\nf 1/2 3/2 4/2\n"
                             "usemtl red\n"
                             "g b\nf 1/2 2/2 2/2 2/2\nf 2/2 3/2 4/2\n";
    Imported r = ReadText(dir, text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(NodeSummary(r.Hier()), (std::vector<std::string>{"a 0+2 v0+4 n0+0", "b 2+1 v4+3 n0+0"}));
    EXPECT_EQ(Corners(r.Mesh(), r.uvs.get()).pos, (std::vector<Point3f>{{0, 0, 0},
                                                                        {1, 0, 0},
                                                                        {1, 1, 0},
                                                                        {0, 0, 0},
                                                                        {1, 1, 0},
                                                                        {0, 1, 0},
                                                                        {1, 0, 0},
                                                                        {1, 1, 0},
                                                                        {0, 1, 0}}));
    EXPECT_EQ(r.uvs->numTFaces, 3u);
    // The last triangle uses the second texture coordinate, so the texture faces have closed up
    // over the dropped polygons just like the mesh faces.
    EXPECT_EQ(r.uvs->tFaces[2][0], 1u);
    ASSERT_EQ(r.numLayers, 2u);
    // The set is sized by the triangles that were kept. The dropped face under red has no bit, and
    // the one triangle of that material is number 2.
    EXPECT_EQ(r.layers[1].faces.GetSize(), 3u);
    EXPECT_EQ(r.layers[1].faces.NumberSet(), 1u);
    EXPECT_EQ(r.layers[1].faces[2], 1);
}

TEST(ObjReaderTest, MaterialsBecomeLayerSuggestions) {
    TempDir dir;
    {
        RecordingUI ui;
        Imported r = ReadText(dir, kSquare + "f 1 2 3\nf 1 3 4\n");
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.numLayers, 1u);
        // Triangles without a usemtl before them belong to the default layer.
        EXPECT_STREQ(r.layers[0].name.CStr(), "default");
        EXPECT_EQ(r.layers[0].faces.NumberSet(), 2u);
        EXPECT_TRUE(r.layers[0].texFile.IsEmpty());
        EXPECT_EQ(r.layers[0].projType, 4u);
        EXPECT_EQ(r.layers[0].opacity, 1.0f);
        EXPECT_EQ(r.layers[0].tileU, 1);
        EXPECT_EQ(r.layers[0].hidden, 0);
        EXPECT_TRUE(ui.messages.empty());  // no material library question
    }
    {
        // Materials in table order; names with spaces are whole; the user
        // declines the material library.
        RecordingUI ui(kDlgResultNo);
        // The first name ends in a space and the third does not, yet both mean one material, so
        // trailing blanks are not part of a name.
        Imported r = ReadText(dir, kSquare +
                                       "usemtl Hard Shiny Plastic \nf 1 2 3\nusemtl wood\nf 1 3 4\n"
                                       "usemtl Hard Shiny Plastic\nf 2 3 4\n");
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.numLayers, 3u);
        EXPECT_STREQ(r.layers[1].name.CStr(), "Hard Shiny Plastic");
        EXPECT_STREQ(r.layers[2].name.CStr(), "wood");
        // The default layer stays first even when no triangle uses it, so the materials of the
        // file start at index 1.
        EXPECT_EQ(r.layers[0].faces.NumberSet(), 0u);
        EXPECT_EQ(r.layers[1].faces.NumberSet(), 2u);
        // Each set covers the whole mesh, not just the triangles of its own material.
        EXPECT_EQ(r.layers[1].faces.GetSize(), 3u);
        EXPECT_EQ(ui.messages, std::vector<std::string>{Message(2053)});
    }
    {
        // Without layer pointers there are no suggestions and no question.
        RecordingUI ui;
        // The last argument asks for no layers. The usemtl line would otherwise lead to the
        // question about the library.
        Imported r = ReadText(dir, kSquare + "usemtl wood\nf 1 2 3\n", false);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.layers, nullptr);
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST(ObjReaderTest, MaterialLibraryGivesTextureFiles) {
    TempDir dir;
    const std::string obj = kSquare +
                            "usemtl skin\nf 1 2 3\nusemtl bark\nf 1 3 4\nusemtl stone\nf 2 3 4\n"
                            "usemtl plain\nf 1 2 4\nusemtl tiled\nf 1 2 3\nusemtl numbered\nf 2 3 4\n";
    // The map_Kd lines mix options with file names. Names may hold spaces and backslashes, a
    // comment after the name is cut off, and blanks before the name are skipped while those inside
    // it stay.
    const std::string mtl =
        "# library\n"
        "newmtl unused\nmap_Kd never.png\n"
        "newmtl skin\nKd 1 1 1\nmap_Kd -clamp on skin.png\n"
        "newmtl bark\nmap_Kd -s 1 1 1 -clamp off textures\\bark wood.png # the bark\n"
        "newmtl stone\nmap_Kd C:\\Art\\my stone.png\n"
        "newmtl plain\nmap_Kd -clamp plain.png\n"
        "newmtl tiled\n"
        "map_Kd\t-bm 0.5  spaced  name.jpg\n"
        "newmtl numbered\nmap_Kd -o 0.5 0.5 2\n";
    const std::string mtlPath = dir.Write("lib.mtl", mtl);
    // The answers are queued before the read, in the order the reader asks: first the question,
    // then the file dialog.
    ScriptedUI ui;
    ui.AnswerMessage(kDlgResultYes);
    ui.AnswerOpen(mtlPath);
    Imported r = ReadText(dir, obj);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(ui.Prompts().size(), 2u);
    EXPECT_EQ(ui.Prompts()[0].text, quillo::ObjText(2053));
    EXPECT_EQ(ui.Prompts()[0].caption, "OBJ Import");
    EXPECT_EQ(ui.Prompts()[0].flags, 0x12);
    EXPECT_EQ(ui.Prompts()[1].kind, ScriptedPrompt::kOpenFile);
    EXPECT_EQ(ui.Prompts()[1].request.defaultExt, "mtl");

    // The default layer and the six materials the faces use. The library's own entry named unused
    // makes no layer.
    ASSERT_EQ(r.numLayers, 7u);
    struct Expect {
        const char* name;
        const char* tex;
        uint8_t tile;
    };
    // Only "-clamp on" turns tiling off. In plain, -clamp is followed by neither on nor off, so
    // that word is taken as the file name and tiling stays on. In numbered, -o leaves its last
    // number over, because a map_Kd line needs a name.
    const Expect expected[] = {{"default", "", 1},
                               {"skin", "skin.png", 0},
                               {"bark", "textures\\bark wood.png", 1},
                               {"stone", "C:\\Art\\my stone.png", 1},
                               {"plain", "plain.png", 1},
                               {"tiled", "spaced  name.jpg", 1},
                               {"numbered", "2", 1}};  // a name that reads as a number is still the name
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(r.layers[i].name.CStr(), expected[i].name);
        EXPECT_STREQ(r.layers[i].texFile.CStr(), expected[i].tex) << expected[i].name;
        EXPECT_EQ(r.layers[i].tileU, expected[i].tile) << expected[i].name;
        EXPECT_EQ(r.layers[i].tileV, expected[i].tile) << expected[i].name;
    }
}

TEST(ObjReaderTest, MaterialLibraryErrorsAreReportedAndTheImportGoesOn) {
    TempDir dir;
    const std::string obj = kSquare + "usemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n";
    struct Case {
        std::string mtl;  // empty: the file is missing
        const char* reason;
        const char* texA;
    };
    // In the second case a newmtl without a name stops the reading. The texture found for a before
    // that point is kept, while b comes after it and gets none.
    const Case cases[] = {
        {"", "File not found", ""},
        {"newmtl a\nmap_Kd a.png\nnewmtl\nnewmtl b\nmap_Kd b.png\n", "Invalid file format", "a.png"},
        {"newmtl a\nmap_Kd\n", "Invalid file format", ""},
    };
    for (const Case& c : cases) {
        const std::string mtlPath = dir.File("lib.mtl");
        // Removes what the case before may have left, so that an empty mtl really means a missing
        // file.
        std::remove(mtlPath.c_str());
        if (!c.mtl.empty()) dir.Write("lib.mtl", c.mtl);
        ScriptedUI ui;
        ui.AnswerMessage(kDlgResultYes);
        ui.AnswerOpen(mtlPath);
        // The error message is a third prompt and needs its own answer.
        ui.AnswerMessage(kDlgResultOK);
        Imported r = ReadText(dir, obj);
        ASSERT_TRUE(r.ok) << c.mtl;
        ASSERT_EQ(ui.Prompts().size(), 3u) << c.mtl;
        EXPECT_EQ(ui.Prompts()[2].text, "An error occurred while trying to read the material file \"" +
                                            mtlPath + "\":\n\n" + c.reason);
        EXPECT_EQ(ui.Prompts()[2].flags, 0);
        EXPECT_STREQ(r.layers[1].texFile.CStr(), c.texA);
        // Layer 2 is material b, which no case gets far enough to fill.
        EXPECT_TRUE(r.layers[2].texFile.IsEmpty());
    }
    // Cancelling the file dialog ends the step quietly.
    ScriptedUI ui;
    ui.AnswerMessage(kDlgResultYes);
    ui.CancelFileDialog();
    EXPECT_TRUE(ReadText(dir, obj).ok);
}

TEST(ObjReaderTest, TheFormatReadsAgainAfterAFailure) {
    TempDir dir;
    RecordingUI ui;
    EXPECT_FALSE(ReadText(dir, kSquare + "f 1 2 9\n").ok);
    quillo::ObjFormat format;
    // OpenFile accepts this file because its first position reads; index 9 is not noticed until
    // ReadObject.
    ASSERT_TRUE(format.OpenFile(String(dir.Write("a.obj", kSquare + "f 1 2 9\n").c_str())));
    // A pointer that is not null shows that a failed ReadObject clears it, rather than leaving it
    // as it was.
    GeomObject* model = reinterpret_cast<GeomObject*>(1);
    EXPECT_FALSE(format.ReadObject(&model, nullptr, nullptr, nullptr));
    EXPECT_EQ(model, nullptr);
    // The same format object as in the failed read, so nothing of that read may carry over.
    ASSERT_TRUE(format.OpenFile(String(dir.Write("b.obj", kSquare + "f 1 2 3\n").c_str())));
    ASSERT_TRUE(format.ReadObject(&model, nullptr, nullptr, nullptr));
    EXPECT_NE(model, nullptr);
    // The caller owns the model that ReadObject hands out.
    delete model;
    // A file that went missing after OpenFile fails with its own file error.
    ASSERT_TRUE(format.OpenFile(String(dir.Write("c.obj", kSquare + "f 1 2 3\n").c_str())));
    std::remove(dir.File("c.obj").c_str());
    // A missing file leaves ReadObject as an exception, whereas bad content makes it return false.
    EXPECT_THROW(format.ReadObject(&model, nullptr, nullptr, nullptr), FException);
}

// A file of 2 GiB and more: one long comment, mostly a hole of the sparse
// file, with the statements after the 2 GiB offset.
TEST(ObjReaderTest, FilesPast2GiBImport) {
    TempDir dir;
    const std::string path = dir.File("far.obj");
    const std::string head = "# a comment that runs past 2 GiB";
    // The leading line feed ends the comment. Without it the statements would be part of the
    // comment and the file would have no geometry.
    const std::string tail = "\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng far\nf 1 2 3\n";
    // 2147483664, just past what a signed 32-bit offset can hold. The cast comes before the shift
    // because 1 << 31 does not fit an int.
    const off_t tailAt = (off_t{1} << 31) + 16;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate stretches the file to where the tail goes. The gap reads as zero bytes without
    // taking up disk space on a file system with sparse files, and all of it belongs to the
    // comment.
    const bool written = pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
                         ftruncate(fd, tailAt) == 0 &&
                         pwrite(fd, tail.data(), tail.size(), tailAt) == ssize_t(tail.size());
    close(fd);
    // Skipped rather than failed, since a file system may not be able to hold such a file. The
    // descriptor is already closed by then.
    if (!written) GTEST_SKIP() << "no room for a sparse file of 2 GiB in " << dir.path;

    RecordingUI ui;
    // Reads the file once with a single worker thread and once with the setting 0, which must give
    // the same model.
    for (uint32_t threads : {1u, 0u}) {
        SetWorkerThreadCount(threads);
        quillo::ObjFormat format;
        ASSERT_TRUE(format.OpenFile(String(path.c_str())));
        GeomObject* model = nullptr;
        ASSERT_TRUE(format.ReadObject(&model, nullptr, nullptr, nullptr)) << threads << " threads";
        std::unique_ptr<GeomObject> owned(model);
        const HierObject& h = *static_cast<HierObject*>(model);
        EXPECT_EQ(h.mesh->numFaces, 1u);
        // The second corner of the face has to be the second position, so the statements behind
        // the gap were read from their right offset.
        EXPECT_EQ(h.mesh->verts[h.mesh->faces[0][1]], Point3f(1, 0, 0));
        EXPECT_EQ(NodeSummary(h), (std::vector<std::string>{"far 0+1 v0+3 n0+0"}));
    }
    // The thread count outlasts the format objects, so it is set back to 0 for the tests that
    // follow.
    SetWorkerThreadCount(0);
    EXPECT_TRUE(ui.messages.empty());
}
