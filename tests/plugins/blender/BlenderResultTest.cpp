// The result writer: the manifest parsed as JSON, the side file's arrays
// read back, and a refused transfer that leaves the earlier result alone.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "kernel/BitArray.h"
#include "plugin/PluginInterface.h"
#include "plugins/links/blender/BlenderResult.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three faces in two meshes; texture face f uses vertices f, f+1, f+2 of
// vertices (i, 10 i).
struct Fixture {
    testutil::TempDir dir;
    LinkedRequest request;
    UVMesh uv;
    Fixture() {
        request.folder = dir.path;
        request.stem = "request";
        request.numFaces = 3;
        // Crate covers faces 0 and 1 and Lid covers face 2, which adds up to numFaces. The quotes
        // in the second name test the escaping in the manifest.
        request.meshes = {{"Crate", "UVMap", 0, 2, 0, 4}, {"Lid \"top\"", "", 2, 1, 4, 3}};
        // Five vertices are just enough: the last face, f = 2, uses 2, 3 and 4.
        Point2f* tv = MeshAlloc<Point2f>(5);
        for (int i = 0; i < 5; ++i) tv[i] = Point2f(static_cast<float>(i), 10.0f * i);
        TriFace* tf = MeshAlloc<TriFace>(3);
        for (uint32_t f = 0; f < 3; ++f) tf[f] = TriFace{{f, f + 1, f + 2}};
        uv.SetTVerts(5, tv);
        uv.SetTFaces(3, tf);
    }
    nlohmann::json Manifest() const { return nlohmann::json::parse(Slurp(request.ManifestPath())); }
    // Reads count floats from a byte offset in the side file. EXPECT is used because ASSERT cannot
    // return from a function with a value; since it does not stop, the bounds are tested again
    // before the copy, and a short file gives zeros.
    std::vector<float> Floats(uint64_t offset, size_t count) const {
        const std::string side = Slurp(request.SidePath());
        std::vector<float> out(count);
        EXPECT_LE(offset + count * 4, side.size());
        if (offset + count * 4 <= side.size()) std::memcpy(out.data(), side.data() + offset, count * 4);
        return out;
    }
};

TEST(BlenderResult, LayersGiveAManifestWhoseArraysHoldEachFacesCorners) {
    Fixture fx;
    LinkLayerData layers[2];
    layers[0].name = "Wood";
    layers[0].texFile = "/maps/wood.png";
    layers[0].alphaInTexture = 1;
    layers[0].uv = &fx.uv;
    layers[0].faces = BitArray(3);
    layers[0].faces.SetAll(1);
    layers[0].opacity = 0.25f;
    layers[0].tileU = 1;
    // A control character, which JSON must escape, and a byte that is not valid UTF-8, which comes
    // back as the replacement character EF BF BD.
    layers[1].name = "Dirt\x01\xff";
    layers[1].texFile = "/maps/dirt.png";
    layers[1].uv = &fx.uv;
    layers[1].faces = BitArray(3);
    layers[1].faces.Set(1);
    std::string why;
    ASSERT_TRUE(WriteLayerResult(fx.request, 2, layers, why)) << why;

    const nlohmann::json m = fx.Manifest();
    EXPECT_EQ(m["kind"], "layers");
    EXPECT_EQ(m["data"], "request.result.bin");
    EXPECT_EQ(m["meshes"][1]["name"], "Lid \"top\"");
    EXPECT_EQ(m["meshes"][1]["firstFace"], 2);
    const auto& wood = m["layers"][0];
    EXPECT_EQ(wood["alpha"], "/maps/wood.png");  // the texture's own channel
    EXPECT_DOUBLE_EQ(wood["opacity"].get<double>(), 0.25);
    EXPECT_EQ(wood["tileU"], true);
    EXPECT_EQ(wood["tileV"], false);
    EXPECT_TRUE(wood["mask"].is_null());  // every face
    const auto& dirt = m["layers"][1];
    EXPECT_EQ(dirt["name"], "Dirt\x01\xEF\xBF\xBD");
    EXPECT_EQ(dirt["alpha"], "");

    // Face 1 uses texture vertices 1, 2, 3.
    const std::vector<float> corners = fx.Floats(dirt["uv"]["offset"].get<uint64_t>() + 24, 6);
    EXPECT_EQ(corners, (std::vector<float>{1, 10, 2, 20, 3, 30}));
    const std::string side = Slurp(fx.request.SidePath());
    const uint64_t mask = dirt["mask"]["offset"].get<uint64_t>();
    // substr throws when its start lies past the end, so the size is asserted first.
    ASSERT_LE(mask + 3, side.size());
    // The mask has one byte per face, 1 where the layer applies. The explicit length is needed
    // because the text begins with a zero byte.
    EXPECT_EQ(side.substr(mask, 3), std::string("\0\1\0", 3));
    // Two layers of three faces at 24 bytes give 144, plus 3 for Dirt's mask: 147. Wood covers
    // every face and adds no mask, and there is no padding.
    EXPECT_EQ(side.size(), 2 * 3 * 24 + 3u);
}

TEST(BlenderResult, ARefusedTransferLeavesTheEarlierResultAsItWas) {
    Fixture fx;
    std::string why;
    ASSERT_TRUE(WriteMapResult(fx.request, nullptr, {"/maps/map.png"}, why)) << why;
    const std::string before = Slurp(fx.request.ManifestPath());
    const nlohmann::json m = nlohmann::json::parse(before);
    EXPECT_TRUE(m["data"].is_null());  // the model's own UVs: nothing to write
    EXPECT_TRUE(m["uv"].is_null());
    // A single map for the whole model belongs to no one mesh, which is written as -1.
    EXPECT_EQ(m["maps"][0]["mesh"], -1);

    // Left empty, so it has no texture faces against the three of the request.
    UVMesh shortUV;  // fewer texture faces than the model has faces
    LinkLayerData layer;
    layer.name = "Short";
    layer.uv = &shortUV;
    EXPECT_FALSE(WriteLayerResult(fx.request, 1, &layer, why));
    EXPECT_NE(why.find("Short"), std::string::npos);
    // Three files fit neither one map for the model nor one for each of the two meshes.
    EXPECT_FALSE(WriteMapResult(fx.request, nullptr, {"/a.png", "/b.png", "/c.png"}, why));
    // Comparing the raw text catches any rewrite, so both refusals must come before the manifest
    // is touched.
    EXPECT_EQ(Slurp(fx.request.ManifestPath()), before);

    // One map per mesh, in the layer's coordinates.
    ASSERT_TRUE(WriteMapResult(fx.request, &fx.uv, {"/a.png", "/b.png"}, why)) << why;
    const nlohmann::json two = fx.Manifest();
    EXPECT_EQ(two["maps"][1]["mesh"], 1);
    // Face 2 starts at 2 * 24 = 48 bytes and uses vertices 2, 3 and 4.
    EXPECT_EQ(fx.Floats(two["uv"]["offset"].get<uint64_t>() + 48, 6),
              (std::vector<float>{2, 20, 3, 30, 4, 40}));
}

}  // namespace
