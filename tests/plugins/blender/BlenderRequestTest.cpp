// The request reader: a golden request of two meshes, every truncation of
// it, and a table of hostile fields.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel/HierObject.h"
#include "plugins/blender/GoldenRequest.h"
#include "plugins/links/blender/BlenderRequest.h"

namespace {

// Byte offsets of fields in kGolden.
constexpr size_t kMeshCount = 8, kFlags = 12, kVersion = 4;
// Mesh A's record starts after the 16-byte header. Each name is a 4-byte length and its bytes: "A"
// fills byte 20, and "UV" fills 25 and 26, which puts the matrix at 27.
constexpr size_t kNameLenA = 16, kNameA = 20, kUvNameLenA = 21, kMatrixA = 27;
// The matrix takes 16 floats, 27 + 64 = 91. After three counts come 3 positions (36 bytes), 3
// vertex indices (12), 3 UV pairs (24) and 3 loop indices (12), so mesh A ends at 187. A change to
// kGolden moves all these offsets.
constexpr size_t kVertsA = 91, kLoopsA = 95, kTrisA = 99, kPosA = 103, kTriA = 139, kUvA = 151,
                 kTriLoopA = 175;
constexpr size_t kLoopsB = 264, kPosB = 272;

BlenderRequest Read(const std::string& bytes, const BlenderRequestLimits& limits = BlenderRequestLimits()) {
    return ReadBlenderRequest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limits);
}

// Patches a copy, so kGolden stays intact for the other cases. Offsets such as 27 and 91 are not
// multiples of four, hence memcpy instead of a store through a uint32_t pointer.
std::string With(size_t offset, uint32_t value) {
    std::string s = kGolden;
    std::memcpy(&s[offset], &value, 4);
    return s;
}
std::string WithFloat(size_t offset, float value) {
    std::string s = kGolden;
    std::memcpy(&s[offset], &value, 4);
    return s;
}

void ExpectPoint(const Point3f& p, float x, float y, float z) {
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

TEST(BlenderRequest, GoldenRequestGivesWorldPositionsInTheProgramsFrameAndOneRunPerMesh) {
    BlenderRequest r = Read(kGolden);
    ASSERT_EQ(r.meshes.size(), 2u);
    EXPECT_EQ(r.meshes[0].name, "A");
    EXPECT_EQ(r.meshes[0].uvName, "UV");
    EXPECT_EQ(r.meshes[1].name, "B");
    EXPECT_EQ(r.meshes[1].uvName, "");
    // Runs are laid end to end: A has one face and three vertices, so B starts at face 1 and
    // vertex 3.
    EXPECT_EQ(r.meshes[1].firstFace, 1u);
    EXPECT_EQ(r.meshes[1].firstVert, 3u);

    const TriMesh& m = *r.mesh;
    ASSERT_EQ(m.numVerts, 6u);
    ASSERT_EQ(m.numFaces, 2u);
    // Blender's (x, y, z) after the object's transform becomes (x, z, -y).
    ExpectPoint(m.verts[0], 1, 3, -2);
    ExpectPoint(m.verts[1], 2, 3, -2);
    ExpectPoint(m.verts[2], 1, 3, -3);
    ExpectPoint(m.verts[4], 0, 2, 0);
    ExpectPoint(m.verts[5], 2, 2, -2);
    // B's corners 5, 3, 4 are its own vertices 2, 0, 1 moved up by the three vertices of A.
    EXPECT_EQ((std::vector<uint32_t>{m.faces[0][0], m.faces[0][1], m.faces[0][2], m.faces[1][0],
                                     m.faces[1][1], m.faces[1][2]}),
              (std::vector<uint32_t>{0, 1, 2, 5, 3, 4}));

    // One texture vertex per loop; the mesh without a UV map gets one (0, 0).
    ASSERT_NE(r.uvs, nullptr);
    const UVMesh& uv = *r.uvs;
    // Three loops of A plus the single shared vertex of B make four.
    ASSERT_EQ(uv.numTVerts, 4u);
    ASSERT_EQ(uv.numTFaces, 2u);
    EXPECT_TRUE(uv.CheckMesh());
    // Corner 0 of A's face is vertex 0 but loop 2, so this fails if coordinates are looked up by
    // vertex index instead of loop index.
    EXPECT_EQ(uv.tVerts[uv.tFaces[0][0]].y, 1.0f);  // loop 2 of A: (0, 1)
    EXPECT_EQ(uv.tVerts[uv.tFaces[0][1]].x, 1.0f);  // loop 1 of A: (1, 0)
    EXPECT_EQ(uv.tFaces[1][0], 3u);
    EXPECT_EQ(uv.tVerts[3].x, 0.0f);

    // Several meshes: a hierarchy with one named node per mesh.
    GeomObject* model = r.TakeModel();
    ASSERT_TRUE(model->IsSubClassOf(kHierObjectClassID));
    const HierObjNode* root = static_cast<HierObject*>(model)->root;
    ASSERT_EQ(root->NumChildren(), 2u);
    EXPECT_STREQ(root->GetChild(1)->name.CStr(), "B");
    EXPECT_EQ(root->GetChild(1)->firstFace, 1u);
    EXPECT_EQ(root->GetChild(1)->faceCount, 1u);
    // TakeModel gives the model to the caller, who has to delete it.
    delete model;
}

TEST(BlenderRequest, OneMeshGivesAPlainObjectAndNoUVsWithoutAUVMap) {
    // Mesh B alone, as the only mesh.
    std::string one = kGolden.substr(0, 16) + kGolden.substr(187);
    const uint32_t count = 1;
    // The copied header still announces two meshes; without this patch the request would be
    // refused as too short.
    std::memcpy(&one[kMeshCount], &count, 4);
    BlenderRequest r = Read(one);
    EXPECT_EQ(r.uvs, nullptr);
    GeomObject* model = r.TakeModel();
    EXPECT_FALSE(model->IsSubClassOf(kHierObjectClassID));
    EXPECT_TRUE(model->IsSubClassOf(kTriObjectClassID));
    delete model;
}

TEST(BlenderRequest, EveryTruncationAndAnyExtraByteIsRefused) {
    // Starts at 0, so empty input is covered too, and stops one byte short of the full request,
    // which is valid.
    for (size_t n = 0; n < kGolden.size(); ++n)
        EXPECT_THROW(Read(kGolden.substr(0, n)), BlenderRequestError) << "prefix of " << n << " bytes";
    // The reader has to end exactly at the last byte; leftovers are an error even after two good
    // meshes.
    EXPECT_THROW(Read(kGolden + '\0'), BlenderRequestError);
}

TEST(BlenderRequest, HostileFieldsAreRefusedWithAReason) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::string zeroInName = kGolden;
    zeroInName[kNameA] = '\0';
    BlenderRequestLimits oneMesh;
    oneMesh.maxMeshes = 1;
    BlenderRequestLimits oneFace;
    oneFace.maxFaces = 1;
    BlenderRequestLimits shortNames;
    // "A" just fits this cap; the two-byte "UV" is the name that breaks it.
    shortNames.maxNameBytes = 1;
    // The default for limits lets a case leave it out; only the cap cases set it, and those send
    // the unchanged golden bytes.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
        BlenderRequestLimits limits = BlenderRequestLimits();
    };
    // Each case breaks one thing, and the values aim at particular checks. Mesh count 3 is under
    // the limit but more than the file holds. 0x40000000 loops of 8 bytes are 2^33 bytes, which
    // would wrap to 0 in 32 bits. Vertex index 3 is one past A's own vertices, though the joined
    // mesh has six. 3e38 is still a finite float and overflows only once the transform is applied.
    const Case cases[] = {
        {"other magic", "X" + kGolden.substr(1), "not an Orvana PRO request"},
        {"version 2", With(kVersion, 2), "version 2"},
        {"unknown flags", With(kFlags, 1), "flags"},
        {"no mesh", With(kMeshCount, 0), "no mesh"},
        {"a mesh count the file cannot hold", With(kMeshCount, 0xFFFFFFFF), "than the limit"},
        {"a mesh count above the file", With(kMeshCount, 3), "shorter than its mesh count"},
        {"more meshes than the cap", kGolden, "more meshes", oneMesh},
        {"a huge name length", With(kNameLenA, 0xFFFFFFF0), "longer than the limit"},
        {"a name over the cap", kGolden, "longer than the limit", shortNames},
        {"an empty name", With(kNameLenA, 0), "empty"},
        {"a zero byte in a name", zeroInName, "zero byte"},
        {"a UV map name past the end", With(kUvNameLenA, 400), "ends inside"},
        {"a non-finite transform", WithFloat(kMatrixA + 12, inf), "transform"},
        {"a projective transform", WithFloat(kMatrixA + 48, 0.5f), "not affine"},
        {"a vertex count past the end", With(kVertsA, 0xFFFFFFFF), "ends inside"},
        {"a loop count past the end", With(kLoopsA, 0x40000000), "ends inside"},
        {"no triangles", With(kTrisA, 0), "no triangles"},
        {"no vertices", With(kVertsA, 0), "no vertices"},
        {"a UV map without loops", With(kLoopsA, 0), "no loops"},
        {"loops without a UV map", With(kLoopsB, 3), "no UV map"},
        {"more triangles than the cap", kGolden, "more triangles", oneFace},
        {"a vertex index out of range", With(kTriA + 8, 3), "vertex index"},
        {"a loop index out of range", With(kTriLoopA, 0xFFFFFFFF), "loop index"},
        {"a NaN position", WithFloat(kPosA + 4, nan), "position"},
        {"an infinite UV", WithFloat(kUvA + 4, -inf), "UV coordinate"},
        {"a position that overflows in the transform", WithFloat(kPosB, 3e38f), "position"},
    };
    for (const Case& c : cases) {
        try {
            Read(c.bytes, c.limits);
            // Reached only when Read did not throw. ADD_FAILURE does not stop the test, so the
            // remaining cases still run.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const BlenderRequestError& e) {
            // Matching the reason shows that the intended check refused the request, not an
            // earlier one that happened to fail.
            EXPECT_NE(e.message.find(c.reason), std::string::npos) << c.what << ": " << e.message;
        }
    }
}

}  // namespace
