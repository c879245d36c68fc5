/*
 * Checks how a mesh of texture coordinates is saved, restored, validated and resized. A small
 * golden byte string built from little helpers fixes the file layout, and the restore tests cut it
 * short or corrupt it. After each failure the counts must still match the arrays, so that the mesh
 * stays usable.
 */
#include "kernel/UVMesh.h"

#include <gtest/gtest.h>

#include <string>

#include "common/Fixtures.h"
#include "kernel/FStream.h"

namespace {

using fixtures::U32;

// Copies the bit pattern with memcpy, since reading a float through an integer pointer is
// undefined, and then encodes it like an integer.
std::string F32(float f) {
    uint32_t v;
    static_assert(sizeof v == sizeof f);
    __builtin_memcpy(&v, &f, 4);
    return U32(v);
}

// The arrays pass to the mesh, and the mesh passes to the caller, who has to delete it.
UVMesh* ThreeVertsOneFace() {
    Point2f* tv = MeshAlloc<Point2f>(3);
    tv[0] = {0, 0}, tv[1] = {1, 0}, tv[2] = {0.5f, 1};
    TriFace* tf = MeshAlloc<TriFace>(1);
    tf[0] = {{0, 1, 2}};
    return new UVMesh(3, tv, 1, tf);
}

// A count, then the vertices as two floats each, then a face count and three indices per face: 4 +
// 24 + 4 + 12 = 44 bytes. The vertex part ends at byte 28, which the tests below use as a cut.
const std::string kGolden =
    U32(3) + F32(0) + F32(0) + F32(1) + F32(0) + F32(0.5f) + F32(1) + U32(1) + U32(0) + U32(1) + U32(2);

TEST(UVMesh, SavesTheDocumentedBytes) {
    std::unique_ptr<UVMesh> uv(ThreeVertsOneFace());
    std::string bytes = fixtures::SaveBytes([&](FStream& s) { uv->SaveOn(s); });
    EXPECT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes, kGolden);

    UVMesh back;
    fixtures::RestoreBytes(bytes, [&](FStream& s) { back.RestoreFrom(s); });
    ASSERT_EQ(back.numTVerts, 3u);
    ASSERT_EQ(back.numTFaces, 1u);
    EXPECT_EQ(back.tVerts[2], Point2f(0.5f, 1));
    EXPECT_EQ(back.tFaces[0].v[2], 2u);

    UVMesh empty;
    // An empty mesh still writes both counts, so the reader needs no special case.
    EXPECT_EQ(fixtures::SaveBytes([&](FStream& s) { empty.SaveOn(s); }), U32(0) + U32(0));
}

TEST(UVMesh, EveryTruncationFailsCleanly) {
    for (size_t len = 0; len < kGolden.size(); ++len) {
        // Restores into a mesh that already has contents, so that leftovers from before would show
        // up in the counts.
        UVMesh uv(*std::unique_ptr<UVMesh>(ThreeVertsOneFace()));
        try {
            fixtures::RestoreBytes(kGolden.substr(0, len), [&](FStream& s) { uv.RestoreFrom(s); });
            ADD_FAILURE() << "prefix " << len << " was accepted";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kUnexpectedEOF) << "prefix " << len;
        }
        // What was read completely is kept; counts always match the arrays.
        EXPECT_TRUE(uv.CheckMesh()) << "prefix " << len;
        // From 28 bytes on the vertices are complete and are kept even though the faces fail.
        EXPECT_EQ(uv.numTVerts, len >= 28 ? 3u : 0u) << "prefix " << len;
        EXPECT_EQ(uv.numTFaces, 0u);
        EXPECT_EQ(uv.tFaces, nullptr);
    }
}

TEST(UVMesh, RejectsCorruptCountsAndIndices) {
    struct Case {
        const char* what;
        std::string bytes;
        FException::ExCode code;
    };
    // Element counts come from the file, so their byte size can exceed 32 bits: 0xFFFFFFFF
    // vertices of 8 bytes each do. A wrapped size would look small enough to fit. Index 3 is the
    // first one past three vertices.
    const Case cases[] = {
        {"vertex count beyond the file", U32(0x7FFFFFFF) + F32(0) + F32(0), FException::kUnexpectedEOF},
        {"largest vertex count", U32(0xFFFFFFFF) + std::string(64, '\0'), FException::kUnexpectedEOF},
        {"face count beyond the file", kGolden.substr(0, 28) + U32(0x10000000) + U32(0),
         FException::kUnexpectedEOF},
        {"index past the vertices", kGolden.substr(0, 40) + U32(3), FException::kBadFileFormat},
        {"faces without vertices", U32(0) + U32(1) + U32(0) + U32(0) + U32(0), FException::kBadFileFormat},
    };
    for (const Case& c : cases) {
        UVMesh uv;
        try {
            fixtures::RestoreBytes(c.bytes, [&](FStream& s) { uv.RestoreFrom(s); });
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, c.code) << c.what;
        }
        EXPECT_TRUE(uv.CheckMesh()) << c.what;
        // A bad index discards both arrays, unlike a truncated file, where complete vertices
        // survive.
        if (c.code == FException::kBadFileFormat) {
            EXPECT_EQ(uv.numTVerts, 0u) << c.what;
            EXPECT_EQ(uv.numTFaces, 0u) << c.what;
        }
    }
}

TEST(UVMesh, ResizingKeepsOrDropsLeadingElements) {
    std::unique_ptr<UVMesh> uv(ThreeVertsOneFace());
    const Point2f* before = uv->tVerts;
    uv->SetNumTVerts(3, 0);
    EXPECT_EQ(uv->tVerts, before);  // unchanged count: nothing happens

    // The second argument asks to keep the leading elements. Only those are checked, not the two
    // new ones.
    uv->SetNumTVerts(5, 1);
    ASSERT_EQ(uv->numTVerts, 5u);
    EXPECT_EQ(uv->tVerts[1], Point2f(1, 0));
    EXPECT_EQ(uv->tVerts[2], Point2f(0.5f, 1));
    uv->SetNumTVerts(2, 1);
    EXPECT_EQ(uv->tVerts[1], Point2f(1, 0));
    // A count of zero releases the array and leaves a null pointer, even when asked to keep
    // elements. Faces are not adjusted, so the caller has to bring them back in line.
    uv->SetNumTVerts(0, 1);
    EXPECT_EQ(uv->tVerts, nullptr);
    EXPECT_FALSE(uv->CheckMesh());  // the face now points past the vertices

    uv->SetNumTFaces(0, 0);
    EXPECT_TRUE(uv->CheckMesh());
    uv->SetTVerts(1, MeshAlloc<Point2f>(1));
    uv->SetTFaces(1, MeshAlloc<TriFace>(1));
    uv->tFaces[0] = {{0, 0, 0}};
    EXPECT_TRUE(uv->CheckMesh());

    UVMesh copy(*uv);
    // A copy owns its arrays; with shared ones both destructors would release the same block.
    EXPECT_NE(copy.tFaces, uv->tFaces);
    EXPECT_EQ(copy.numTFaces, 1u);
}

}  // namespace
