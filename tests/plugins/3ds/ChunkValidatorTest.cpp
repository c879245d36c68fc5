/*
 * Runs ValidateChunkTree over 3DS files built in memory and checks both what it accepts and why it
 * refuses the rest. Small helpers assemble triangles, nodes and key tracks from Chunk, File wraps
 * them into a whole file, and Check hands the bytes to the validator. Accepted files must also
 * load through ReadDatabase, so a check looser than the reader shows up. Refused files come from a
 * table that pairs a builder with the expected fault and chunk. Chunk computes its own length
 * fields, so a wrong one comes only from Length() or from editing the finished bytes.
 */
#include "plugins/3ds/ChunkValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plugins/3ds/ChunkBuilder.h"
#include "plugins/3ds/Database3ds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Nine floats make three points, so 0, 1 and 2 are the valid face indices and 3 is the first bad
// one.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The vector's size is the only bound the validator gets, and the offset in the result is used
// below as an index into the same bytes.
ChunkCheck Check(const Bytes& b) {
    return ValidateChunkTree(b.data(), b.size());
}

// One triangle object "tri" plus whatever extra mesh sub-chunks are given.
Chunk TriObject(std::vector<Chunk> extra = {}) {
    // The extras follow the points and faces, so a case may add a second face array here and still
    // refer to the three points.
    std::vector<Chunk> mesh = {Points(kTriangle), Faces({0, 1, 2})};
    mesh.insert(mesh.end(), extra.begin(), extra.end());
    return Object("tri", mesh);
}

// An object node with the given identifier and parent.
Chunk ObjectNode(uint16_t id, uint16_t parent, std::vector<Chunk> extra = {}) {
    Chunk n(LIB3DS_OBJECT_NODE_TAG);
    // The identifier is written before the header, and the name matches the object TriObject
    // makes.
    n.Child(Chunk(LIB3DS_NODE_ID).U16(id)).Child(NodeHeader("tri", parent));
    for (const Chunk& c : extra) {
        n.Child(c);
    }
    return n;
}

// A position track with one key: frame 0, no optional floats, the value.
Chunk PositionTrack(float x, float y, float z) {
    // The calls chain on a temporary and return a reference to it; std::move lets the result take
    // over its payload instead of copying it.
    return std::move(Track(LIB3DS_POS_TRACK_TAG, 1).I32(0).U16(0).F32s({x, y, z}));
}

// A chain of count object nodes, each the parent of the next.
std::vector<Chunk> NodeChain(uint32_t count) {
    std::vector<Chunk> nodes;
    for (uint32_t i = 0; i < count; ++i) {
        // Node 0 gets parent 65535, which stands for no parent, node 1 names 0, node 2 names 1,
        // and so on. The chain is therefore exactly count nodes deep. Identifiers are 16 bits, so
        // count must stay below 65536 or they would repeat.
        nodes.push_back(ObjectNode(static_cast<uint16_t>(i), i == 0 ? 65535 : static_cast<uint16_t>(i - 1)));
    }
    return nodes;
}

// A track of n position keys with their data.
Chunk PositionKeys(uint32_t n) {
    // The count in the header agrees with the keys written below, so a track over a limit is
    // refused for its count and not for missing data.
    Chunk t = Track(LIB3DS_POS_TRACK_TAG, static_cast<int32_t>(n));
    for (uint32_t i = 0; i < n; ++i) {
        // A key without optional floats takes 18 bytes: a 4-byte frame, 2 bytes of flags and three
        // floats.
        t.I32(static_cast<int32_t>(i)).U16(0).F32s({0, 0, 0});
    }
    return t;
}

// With an empty list File leaves out the keyframer chunk altogether, so WithTriangle({}) is a file
// with editor data only.
Bytes WithTriangle(std::vector<Chunk> kfdata) {
    return File({TriObject()}, kfdata);
}

TEST(ChunkValidator, AcceptsFilesLib3dsReadsSafely) {
    struct Case {
        const char* what;
        Bytes file;
    };
    // Several entries sit just inside a limit whose other side is in the fault table: 63
    // characters here against 64 there, and kMaxNodeDepth nodes against one more.
    const std::vector<Case> cases = {
        {"a triangle with a keyframer node",
         WithTriangle({ObjectNode(0, 65535, {PositionTrack(1, 2, 3), Chunk(LIB3DS_PIVOT).F32s({0, 0, 0})})})},
        {"a name of 63 characters",
         File({Object(std::string(63, 'n'), {Points(kTriangle), Faces({0, 1, 2})})})},
        {"a node whose parent does not exist", WithTriangle({ObjectNode(0, 77)})},
        {"a parent chain as deep as allowed", WithTriangle(NodeChain(kMaxNodeDepth))},
        {"unknown chunks with any payload",
         File({Chunk(0x1234).Raw("\xff\xff\xff"), TriObject({Chunk(0x4999).U32(0xFFFFFFFF)})})},
        {"an empty face array followed by stray bytes",
         File({Object("e", {Chunk(LIB3DS_FACE_ARRAY).U16(0).Raw("xyz")})})},
        {"material group and smoothing masks in range",
         File({TriObject({Chunk(LIB3DS_FACE_ARRAY)
                              .U16(1)
                              .U16(0)
                              .U16(1)
                              .U16(2)
                              .U16(7)
                              .Child(Chunk(LIB3DS_SMOOTH_GROUP).U32(1))
                              .Child(Chunk(LIB3DS_MSH_MAT_GROUP).Str("m").U16(1).U16(0))})})},
        {"anything after a chunk of identifier 0, which ends the list for lib3ds",
         File({TriObject(), Chunk(LIB3DS_NULL_CHUNK), Chunk(0x1234).Length(0)})},
        {"two nodes naming each other as parents, which lib3ds settles",
         WithTriangle({ObjectNode(1, 2), ObjectNode(2, 1)})},
        {"a light whose attenuation flag has no data",
         File({Chunk(LIB3DS_NAMED_OBJECT)
                   .Str("lamp")
                   .Child(Chunk(LIB3DS_N_DIRECT_LIGHT).F32s({0, 0, 0}).Child(Chunk(LIB3DS_DL_ATTENUATE)))})},
    };
    for (const Case& c : cases) {
        const ChunkCheck r = Check(c.file);
        EXPECT_TRUE(r.Ok()) << c.what << ": " << ChunkFaultName(r.fault) << " at " << r.offset;
        // What the check accepts, lib3ds reads.
        EXPECT_TRUE(ReadDatabase(c.file.data(), c.file.size())) << c.what;
    }
}

// The builder is a function so that the bytes are made when the test runs; some of these files are
// large and would otherwise be built during static initialisation.
struct FaultCase {
    const char* name;
    std::function<Bytes()> make;
    ChunkFault fault;
    uint16_t chunk;  // the chunk the fault is reported in
};

const FaultCase kFaultCases[] = {
    {"FileShorterThanAHeader",
     [] {
         // A chunk header takes 6 bytes, 2 for the identifier and 4 for the length. These 5 end
         // inside the length field, so no chunk can be named and 0 is expected.
         return Bytes{0x4D, 0x4D, 5, 0, 0};
     },
     ChunkFault::kFileTooShort, 0},
    {"TopChunkIsNotTheMainChunk", [] { return Chunk(LIB3DS_MDATA).Child(TriObject()).Bytes(); },
     ChunkFault::kNotMeshFile, LIB3DS_MDATA},
    {"TruncatedByOneByte",
     [] {
         // The top length was computed before the edit, so it now exceeds the file by one byte;
         // the next case has it one byte short.
         Bytes b = WithTriangle({});
         b.pop_back();
         return b;
     },
     ChunkFault::kFileLength, LIB3DS_M3DMAGIC},
    {"ByteAppended",
     [] {
         Bytes b = WithTriangle({});
         b.push_back(0);
         return b;
     },
     ChunkFault::kFileLength, LIB3DS_M3DMAGIC},
    {"ZeroChunkLength", [] { return File({Chunk(0x1234).Length(0)}); }, ChunkFault::kChunkLength, 0x1234},
    {"ChunkLengthBelowHeader", [] { return File({Chunk(0x1234).Length(5)}); }, ChunkFault::kChunkLength,
     0x1234},
    {"ChunkLengthPastParent", [] { return File({Object("o", {Points(kTriangle).Length(1000)})}); },
     ChunkFault::kChunkLength, LIB3DS_POINT_ARRAY},
    {"StrayBytesAfterLastChild",
     [] { return File({Chunk(LIB3DS_MAT_ENTRY).Child(Chunk(LIB3DS_MAT_NAME).Str("m")).Raw("abc")}); },
     ChunkFault::kTrailingBytes, LIB3DS_MAT_ENTRY},
    {"MeshMatrixShort",
     [] {
         // Eleven floats are 44 bytes, while the matrix needs twelve, or 48.
         return File({TriObject({Chunk(LIB3DS_MESH_MATRIX).F32s({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0})})});
     },
     ChunkFault::kPayloadShort, LIB3DS_MESH_MATRIX},
    {"PointCountPastChunk",
     [] {
         // Four points need 48 bytes of floats and only 36 follow the count.
         return File({Object("o", {Chunk(LIB3DS_POINT_ARRAY).U16(4).F32s({0, 0, 0, 1, 0, 0, 0, 1, 0})})});
     },
     ChunkFault::kPayloadShort, LIB3DS_POINT_ARRAY},
    {"TextureVertexCountPastChunk",
     [] {
         return File({TriObject({Chunk(LIB3DS_TEX_VERTS).U16(3).F32s({0, 0, 1, 0})})});
     },
     ChunkFault::kPayloadShort, LIB3DS_TEX_VERTS},
    {"FaceCountPastChunk",
     [] {
         return File(
             {Object("o", {Points(kTriangle), Chunk(LIB3DS_FACE_ARRAY).U16(2).U16(0).U16(1).U16(2).U16(7)})});
     },
     ChunkFault::kPayloadShort, LIB3DS_FACE_ARRAY},
    {"SmoothingMasksFewerThanFaces",
     [] {
         // Two faces need two 4-byte masks, but the chunk holds one.
         return File({Object(
             "o", {Points(kTriangle), Faces({0, 1, 2, 0, 2, 1}).Child(Chunk(LIB3DS_SMOOTH_GROUP).U32(1))})});
     },
     ChunkFault::kPayloadShort, LIB3DS_SMOOTH_GROUP},
    {"MaterialGroupCountPastChunk",
     [] {
         return File(
             {Object("o", {Points(kTriangle),
                           Faces({0, 1, 2}).Child(Chunk(LIB3DS_MSH_MAT_GROUP).Str("m").U16(5).U16(0))})});
     },
     ChunkFault::kPayloadShort, LIB3DS_MSH_MAT_GROUP},
    {"NameWithoutTerminator", [] { return File({Chunk(LIB3DS_NAMED_OBJECT).Raw("abc")}); },
     ChunkFault::kBadString, LIB3DS_NAMED_OBJECT},
    {"NameOf64Characters",
     [] {
         // With its terminator this name takes 65 bytes, one more than the accepted name of 63
         // characters plus NUL.
         return File({Object(std::string(64, 'n'), {Points(kTriangle), Faces({0, 1, 2})})});
     },
     ChunkFault::kBadString, LIB3DS_NAMED_OBJECT},
    {"KeyframerHeaderNameOf13Characters",
     [] { return WithTriangle({Chunk(LIB3DS_KFHDR).U16(5).Str("ThirteenChars").U32(100)}); },
     ChunkFault::kBadString, LIB3DS_KFHDR},
    {"FaceIndexAtPointCount",
     [] {
         return File({Object("o", {Points(kTriangle), Faces({0, 1, 3})})});
     },
     ChunkFault::kFaceIndex, LIB3DS_FACE_ARRAY},
    {"FacesWithoutPoints",
     [] {
         return File({Object("o", {Faces({0, 0, 0})})});
     },
     ChunkFault::kFaceIndex, LIB3DS_FACE_ARRAY},
    {"FaceIndexPastALaterSmallerPointArray",
     [] {
         // The faces fit the three points before them but not the single point after them. A check
         // made only when the faces are met would pass this file.
         return File({Object("o", {Points(kTriangle), Faces({0, 1, 2}), Points({0, 0, 0})})});
     },
     ChunkFault::kFaceIndex, LIB3DS_FACE_ARRAY},
    {"MaterialGroupIndexAtFaceCount",
     [] {
         // The mesh has one face, so 0 is the only valid entry and the group names face 1.
         return File(
             {Object("o", {Points(kTriangle),
                           Faces({0, 1, 2}).Child(Chunk(LIB3DS_MSH_MAT_GROUP).Str("m").U16(1).U16(1))})});
     },
     ChunkFault::kMaterialFaceIndex, LIB3DS_MSH_MAT_GROUP},
    {"NegativeKeyCount",
     [] { return WithTriangle({ObjectNode(0, 65535, {Track(LIB3DS_POS_TRACK_TAG, -1)})}); },
     ChunkFault::kKeyCount, LIB3DS_POS_TRACK_TAG},
    {"HugeKeyCount",
     [] { return WithTriangle({ObjectNode(0, 65535, {Track(LIB3DS_ROT_TRACK_TAG, 0x7FFFFFFF)})}); },
     ChunkFault::kKeyCount, LIB3DS_ROT_TRACK_TAG},
    {"MoreKeysThanTheTrackHolds",
     [] {
         // Two keys need at least 36 bytes and 18 are present, so the count itself is at fault.
         return WithTriangle(
             {ObjectNode(0, 65535, {Track(LIB3DS_SCL_TRACK_TAG, 2).I32(0).U16(0).F32s({1, 1, 1})})});
     },
     ChunkFault::kKeyCount, LIB3DS_SCL_TRACK_TAG},
    {"KeysOverTheTrackLimit",
     [] { return WithTriangle({ObjectNode(0, 65535, {PositionKeys(kMaxKeysPerTrack + 1)})}); },
     ChunkFault::kKeyCount, LIB3DS_POS_TRACK_TAG},
    {"KeysOverTheFileLimit",
     [] {
         // Each track is exactly at its own limit, so only the total can fail. The division rounds
         // down and one track is added, which puts the sum above the file limit for whatever
         // values the constants have.
         std::vector<Chunk> tracks(kMaxKeysPerFile / kMaxKeysPerTrack + 1, PositionKeys(kMaxKeysPerTrack));
         return WithTriangle({ObjectNode(0, 65535, tracks)});
     },
     ChunkFault::kKeyCount, LIB3DS_POS_TRACK_TAG},
    {"OptionalKeyFloatTruncated",
     [] {
         // The five flag bits announce five floats ahead of the three values, eight in all, and
         // five are given. The 26 bytes are enough for one minimal key, so the count passes and
         // the shortage shows only once the flags are read.
         return WithTriangle(
             {ObjectNode(0, 65535, {Track(LIB3DS_POS_TRACK_TAG, 1).I32(0).U16(0x1F).F32s({0, 0, 0, 0, 0})})});
     },
     ChunkFault::kPayloadShort, LIB3DS_POS_TRACK_TAG},
    {"NaNPoint",
     [] {
         return File({Object("o", {Points({0, 0, 0, kNaN, 0, 0, 0, 1, 0}), Faces({0, 1, 2})})});
     },
     ChunkFault::kNotFinite, LIB3DS_POINT_ARRAY},
    {"InfiniteMatrixEntry",
     [] {
         // The infinity is the tenth float, the first of the translation row.
         return File({TriObject({Chunk(LIB3DS_MESH_MATRIX).F32s({1, 0, 0, 0, 1, 0, 0, 0, 1, kInf, 0, 0})})});
     },
     ChunkFault::kNotFinite, LIB3DS_MESH_MATRIX},
    {"NaNTextureVertex",
     [] {
         return File({TriObject({Chunk(LIB3DS_TEX_VERTS).U16(1).F32s({kNaN, 0})})});
     },
     ChunkFault::kNotFinite, LIB3DS_TEX_VERTS},
    {"NaNPivot",
     [] {
         return WithTriangle({ObjectNode(0, 65535, {Chunk(LIB3DS_PIVOT).F32s({0, kNaN, 0})})});
     },
     ChunkFault::kNotFinite, LIB3DS_PIVOT},
    {"InfinitePositionKey", [] { return WithTriangle({ObjectNode(0, 65535, {PositionTrack(0, 0, -kInf)})}); },
     ChunkFault::kNotFinite, LIB3DS_POS_TRACK_TAG},
    {"NaNKeyTension",
     [] {
         // Flag bit 0 adds one float before the position, so the NaN is the tension and the
         // position itself is finite.
         return WithTriangle(
             {ObjectNode(0, 65535, {Track(LIB3DS_POS_TRACK_TAG, 1).I32(0).U16(1).F32s({kNaN, 0, 0, 0})})});
     },
     ChunkFault::kNotFinite, LIB3DS_POS_TRACK_TAG},
    {"FourGradientColours",
     [] {
         Chunk g(LIB3DS_V_GRADIENT);
         // The float precedes the colours, and the fault is expected in the colour chunk rather
         // than in the gradient around it.
         g.F32(0.5f);
         for (int i = 0; i < 4; ++i) {
             g.Child(Chunk(LIB3DS_COLOR_F).F32s({0, 0, 0}));
         }
         return File({g, TriObject()});
     },
     ChunkFault::kTooManyItems, LIB3DS_COLOR_F},
    {"ObjectsOverTheLimit",
     [] {
         std::vector<Chunk> objects(kMaxObjects + 1, Object("o", {}));
         return File(objects);
     },
     ChunkFault::kTooManyItems, LIB3DS_N_TRI_OBJECT},
    {"FacesOverTheFileLimit",
     [] {
         // This gives 65535 faces, the most a 16-bit count can hold. Every index is 0, which the
         // single point of each object satisfies, so only the total number of faces is wrong.
         std::vector<uint16_t> abc(3 * 65535, 0);
         const Chunk faces = Faces(abc);
         std::vector<Chunk> objects(kMaxFileFaces / 65535 + 1, Object("o", {Points({0, 0, 0}), faces}));
         return File(objects);
     },
     ChunkFault::kTooLarge, LIB3DS_FACE_ARRAY},
    {"NodeWithoutHeaderIsItsOwnParent", [] { return WithTriangle({Chunk(LIB3DS_OBJECT_NODE_TAG)}); },
     ChunkFault::kNodeCycle, LIB3DS_OBJECT_NODE_TAG},
    // lib3ds stops at the null chunk, never sees the header and gives the node
    // identifier 0 and parent 0.
    {"NodeHeaderAfterANullChunk",
     [] {
         return WithTriangle({Chunk(LIB3DS_OBJECT_NODE_TAG)
                                  .Child(Chunk(LIB3DS_NULL_CHUNK).U16(0))
                                  .Child(NodeHeader("tri", 65535))});
     },
     ChunkFault::kNodeCycle, LIB3DS_OBJECT_NODE_TAG},
    // lib3ds numbers nodes without identifier from 0 in every keyframer chunk:
    // the second chunk's node is node 0 and names itself as parent.
    {"NodeNumbersRestartInEachKeyframerChunk",
     [] {
         // Built by hand because File writes at most one keyframer chunk. If numbering ran on
         // across chunks, the second node would not be 0 and its parent 0 would form no cycle.
         return Chunk(LIB3DS_M3DMAGIC)
             .Child(Chunk(LIB3DS_MDATA).Child(TriObject()))
             .Child(Chunk(LIB3DS_KFDATA).Child(ObjectNode(5, 65535)))
             .Child(Chunk(LIB3DS_KFDATA).Child(Chunk(LIB3DS_OBJECT_NODE_TAG).Child(NodeHeader("tri", 0))))
             .Bytes();
     },
     ChunkFault::kNodeCycle, LIB3DS_OBJECT_NODE_TAG},
    {"SecondMorphTrackWithKeys",
     [] {
         // Each copy is well formed by itself, with one key, no flags and a name, so only the
         // repetition can be refused.
         const Chunk morph = std::move(Track(LIB3DS_MORPH_TRACK_TAG, 1).I32(0).U16(0).Str("m"));
         return WithTriangle({ObjectNode(0, 65535, {morph, morph})});
     },
     ChunkFault::kRepeatedTrack, LIB3DS_MORPH_TRACK_TAG},
    {"ParentChainDeeperThanTheLimit", [] { return WithTriangle(NodeChain(kMaxNodeDepth + 1)); },
     ChunkFault::kNodeDepth, LIB3DS_OBJECT_NODE_TAG},
};

class ChunkFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ChunkFaults, RefusedForTheRightReason) {
    const Bytes file = GetParam().make();
    const ChunkCheck r = Check(file);
    // Fault and chunk are both compared, so a file refused for some other defect does not pass by
    // accident.
    EXPECT_EQ(r.fault, GetParam().fault) << "got: " << ChunkFaultName(r.fault) << " at " << r.offset;
    EXPECT_EQ(r.chunk, GetParam().chunk) << std::hex << r.chunk;
    // An offset equal to the size is allowed, since a fault may lie where the data ends.
    EXPECT_LE(r.offset, file.size());
}

INSTANTIATE_TEST_SUITE_P(BadInput, ChunkFaults, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             // The name becomes part of the test's name, so GoogleTest requires it
                             // to be unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(ChunkValidator, ReportsTheOffsetOfTheBadIndex) {
    // With three points, the 7 in the second face is the only index out of range.
    const Bytes file = File({Object("o", {Points(kTriangle), Faces({0, 1, 2, 2, 7, 0})})});
    const ChunkCheck r = Check(file);
    ASSERT_EQ(r.fault, ChunkFault::kFaceIndex);
    // Both bytes of the index must lie inside the file before they are read, hence ASSERT and not
    // EXPECT.
    ASSERT_LT(r.offset + 2, file.size());
    EXPECT_EQ(file[r.offset] | (file[r.offset + 1] << 8), 7);
}

// Every cut of a valid file, with the top length patched to the cut, must be
// refused or accepted without touching bytes past the cut (ASan watches).
TEST(ChunkValidator, EveryTruncationIsHandled) {
    // The file is 182 bytes long. The accepted cuts are at 6, after the bare header, at 16, after
    // the 10-byte version chunk, and at 108, after the 92-byte editor chunk.
    const Bytes whole = WithTriangle({ObjectNode(0, 65535, {PositionTrack(1, 2, 3)})});
    size_t accepted = 0;
    for (size_t n = 6; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        // Patching the low two length bytes is enough because the file is far below 65536 bytes
        // and the upper two are already zero. Without the patch every cut would fail on the file
        // length alone.
        cut[2] = static_cast<uint8_t>(n);
        cut[3] = static_cast<uint8_t>(n >> 8);
        std::vector<uint8_t> exact(cut);  // heap block of exactly n bytes
        accepted += Check(exact).Ok() ? 1 : 0;
    }
    // Only the cuts after the header, the version chunk and the editor chunk
    // leave a well-formed file.
    EXPECT_EQ(accepted, 3u);
}

}  // namespace
