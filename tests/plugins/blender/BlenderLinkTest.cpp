// The link library as the program loads it: blender.so's link takes a
// request file, hands its model over and writes the result of each kind of
// Zap beside it; a bad request or argument is refused.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "common/ScriptedUI.h"
#include "common/TempDir.h"
#include "kernel/HierObject.h"
#include "kernel/UVMesh.h"
#include "plugin/LiveLinkIds.h"
#include "plugin/PluginInterface.h"
#include "plugins/blender/GoldenRequest.h"

namespace {

// SetLiveLinkLoadModelHook is given a lambda without captures, so the model and its coordinates
// reach the tests through these globals. They are null at the start of each test because TearDown
// deletes and clears them.
GeomObject* gModel = nullptr;
UVMesh* gUVs = nullptr;

// A file that cannot be opened reads as an empty string, so a missing error text shows up as "" in
// the tests, and a missing manifest fails in the JSON parse.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BlenderLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every function symbol here, so an unresolved one fails the load
        // instead of a later call. RTLD_LOCAL keeps the plug-in's symbols out of the lookups of
        // other libraries.
        handle = dlopen(OV_PLUGIN_DIR "/blender.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // The casts are the only statement of these signatures. The compiler cannot compare them
        // with what the library exports, so a change there must be repeated here.
        auto version = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "GetLiveLinkVersion"));
        auto desc = reinterpret_cast<LiveLinkDesc* (*)()>(dlsym(handle, "GetLiveLinkDesc"));
        ASSERT_TRUE(version != nullptr && desc != nullptr);
        EXPECT_EQ(version(), kLibVersion);
        ASSERT_EQ(desc()->GetNumLiveLink(), 1u);
        link = desc()->GetLiveLink(0);
        SetLiveLinkLoadModelHook([](GeomObject* model, UVMesh* uvs) {
            gModel = model;
            gUVs = uvs;
        });
        request = dir.File("request.ovbr");
        // The temporary stream closes at the end of the statement, so the whole request is on disk
        // before a test names it.
        std::ofstream(request, std::ios::binary) << kGolden;
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp failed, hence the null checks. The link and
        // the model came from the library, so they are dealt with while it is still loaded;
        // dlclose comes last.
        if (link != nullptr) link->Disconnect();
        SetLiveLinkLoadModelHook(nullptr);
        delete gModel;
        delete gUVs;
        gModel = nullptr;
        gUVs = nullptr;
        if (handle != nullptr) dlclose(handle);
    }
    bool Texturize(const std::string& argument) { return link->Texturize(String(argument.c_str())); }
    nlohmann::json Manifest() const { return nlohmann::json::parse(Slurp(dir.File("request.result.json"))); }

    void* handle = nullptr;
    LiveLink* link = nullptr;
    testutil::TempDir dir;
    std::string request;
};

TEST_F(BlenderLinkTest, DescribesItselfAsTheBlenderLink) {
    String name, hostName;
    ASSERT_TRUE(link->GetLinkName(name));
    ASSERT_TRUE(link->GetHostName(hostName));
    EXPECT_STREQ(name.CStr(), "Blender");
    EXPECT_STREQ(hostName.CStr(), "Blender");
    EXPECT_EQ(link->GetLinkID(), kBlenderLinkId);
    EXPECT_TRUE(link->SupportLayers());
    EXPECT_TRUE(link->SupportGMG());
    EXPECT_TRUE(link->AllowMultiGMG());
    EXPECT_FALSE(link->AllowAnyUV());
    EXPECT_EQ(link->GetDefImageType(), 0x5089u);  // the image plug-in's PNG
}

TEST_F(BlenderLinkTest, TwoMeshesArriveAsAHierarchyAndOneMapPerMeshGoesBack) {
    ASSERT_TRUE(Texturize("(\"" + request + "\")"));
    ASSERT_NE(gModel, nullptr);
    ASSERT_TRUE(gModel->IsSubClassOf(kHierObjectClassID));
    ASSERT_NE(gUVs, nullptr);
    EXPECT_EQ(gUVs->numTFaces, 2u);

    const String files[2] = {String("/maps/a01.png"), String("/maps/a02.png")};
    ScriptedUI ui;
    // The static type of the first argument picks the overload. The cast is valid because the
    // class was checked above, and the array carries no length of its own: one file is expected
    // for each of the two meshes.
    ASSERT_TRUE(link->ZapData(static_cast<HierObject*>(gModel), nullptr, files));
    nlohmann::json m = Manifest();
    EXPECT_EQ(m["kind"], "map");
    EXPECT_EQ(m["maps"][1]["file"], "/maps/a02.png");
    EXPECT_EQ(m["maps"][1]["mesh"], 1);
    EXPECT_EQ(m["meshes"][0]["uvMap"], "UV");

    // The layers of the same model, with the faces the layer affects.
    LinkLayerData layer;
    layer.name = "Paint";
    layer.texFile = "/maps/paint.png";
    layer.uv = gUVs;
    layer.faces = BitArray(2);
    // Only face 0 of the two is set, so the layer needs a mask in the manifest.
    layer.faces.Set(0);
    ASSERT_TRUE(link->ZapData(gModel, 1, &layer));
    m = Manifest();
    EXPECT_EQ(m["kind"], "layers");
    EXPECT_FALSE(m["layers"][0]["mask"].is_null());

    // Another model than the one sent is refused, and the user is told.
    TriObject other(nullptr);
    // The answer is scripted first because the prompt comes up during ZapData itself.
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(link->ZapData(&other, nullptr, String("/maps/x.png")));
    EXPECT_NE(ui.OnlyPrompt().text.find("no longer the one"), std::string::npos);
    // The refusal left the manifest of the layer transfer in place.
    EXPECT_EQ(Manifest()["kind"], "layers");
}

TEST_F(BlenderLinkTest, ABadRequestOrArgumentIsRefusedAndABadFileSaysWhy) {
    EXPECT_FALSE(Texturize(request));               // no parentheses and quotes
    EXPECT_FALSE(Texturize("(\"request.ovbr\")"));  // not an absolute path
    EXPECT_FALSE(Texturize("(\"" + dir.File("missing.ovbr") + "\")"));
    EXPECT_NE(Slurp(dir.File("missing.error.txt")), "");
    // Mesh B's record starts at byte 187, so a cut at 200 keeps mesh A whole and ends inside B's
    // transform.
    std::ofstream(request, std::ios::binary | std::ios::trunc) << kGolden.substr(0, 200);
    EXPECT_FALSE(Texturize("(\"" + request + "\")"));
    EXPECT_NE(Slurp(dir.File("request.error.txt")).find("The request file"), std::string::npos);
    // The hook has not run, so not even the intact mesh A was handed over.
    EXPECT_EQ(gModel, nullptr);
    // Without a request served there is nothing to zap.
    ScriptedUI ui;
    ui.AnswerMessage(kDlgResultOK);
    TriObject other(nullptr);
    EXPECT_FALSE(link->ZapData(&other, nullptr, String("/maps/x.png")));
}

}  // namespace
