// The test link library: one link "Test" to the host application "Test
// Host", answering as the test tells it through OVTestLinkControl. Variants
// (compile definitions) break one rule of the link contract each:
//   TL_DUPLICATE     a second link with the first one's identifier
//   TL_NEITHER       supports neither layers nor maps
//   TL_BAD_ID        an identifier outside the accepted list
//   TL_THROWS        GetLinkID throws
//   TL_NULL_NAMES    GetLinkName gives no name
//   TL_VERSION=n     GetLiveLinkVersion returns n
//
// With OV_TEST_LINK_REPORT set in the environment, every transfer is also
// written to that file as text, for tests that run the host in another
// process: one line "layer|name|texFile|alphaInTexture|alphaFile|uvFaces|
// affected|opacity|tileU|tileV" per layer, or "map|file" per map file, then
// "end".

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "kernel/BitArray.h"
#include "kernel/HierObject.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "livelink/TestLinkControl.h"
#include "plugin/LiveLinkIds.h"
#include "plugin/PluginInterface.h"

#ifndef TL_VERSION
#define TL_VERSION 336
#endif

namespace {

TestLinkControl gControl;

// A flat N x N grid of quads in the x-y plane, 0..1, with coordinates equal
// to the positions.
void MakeGrid(uint32_t n, GeomObject*& model, UVMesh*& uvs) {
    const uint32_t numVerts = (n + 1) * (n + 1);
    const uint32_t numFaces = 2 * n * n;
    Point3f* verts = MeshAlloc<Point3f>(numVerts);
    Point2f* tverts = MeshAlloc<Point2f>(numVerts);
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) {
            const float fx = static_cast<float>(x) / n, fy = static_cast<float>(y) / n;
            verts[y * (n + 1) + x] = Point3f(fx, fy, 0);
            tverts[y * (n + 1) + x] = Point2f(fx, fy);
        }
    TriFace* faces = MeshAlloc<TriFace>(numFaces);
    TriFace* tfaces = MeshAlloc<TriFace>(numFaces);
    uint32_t f = 0;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            faces[f] = TriFace{{a, b, d}};
            faces[f + 1] = TriFace{{a, d, c}};
            tfaces[f] = faces[f];
            tfaces[f + 1] = faces[f + 1];
            f += 2;
        }
    model = new TriObject(new TriMesh(numVerts, verts, numFaces, faces));
    uvs = new UVMesh(numVerts, tverts, numFaces, tfaces);
}

void HandOver(const std::string& argument) {
    // The argument arrives as the command gave it: ("cube") or ("grid:N").
    std::string what = argument;
    if (what.size() >= 4 && what.front() == '(' && what[1] == '"') what = what.substr(2, what.size() - 4);
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    if (what.rfind("grid:", 0) == 0) {
        MakeGrid(static_cast<uint32_t>(std::strtoul(what.c_str() + 5, nullptr, 10)), model, uvs);
    } else {
        MakeGrid(1, model, uvs);
    }
    LiveLink::LoadModel(model, uvs);
}

void Report(const std::string& text) {
    const char* path = std::getenv("OV_TEST_LINK_REPORT");
    if (path == nullptr || *path == '\0') return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

class TestLink final : public LiveLink {
  public:
    TestLink(uint32_t id, const char* name) : id(id), name(name) {}

    uint32_t GetLinkID() override {
#ifdef TL_THROWS
        throw std::runtime_error("no identifier");
#endif
        return id;
    }
    bool GetLinkName(String& out) override {
#ifdef TL_NULL_NAMES
        (void)out;
        return name == nullptr;  // always false: no name
#else
        out = name;
        return true;
#endif
    }
    bool GetHostName(String& out) override {
        out = "Test Host";
        return true;
    }
    bool Connect() override {
        ++gControl.connects;
        return gControl.connect;
    }
    void Disconnect() override {
        ++gControl.disconnects;
    }
    bool Texturize(const String& request) override {
        gControl.requests.emplace_back(request.CStr());
        if (!gControl.texturize) return false;
        if (gControl.onTexturize) {
            gControl.onTexturize(request.CStr());
        } else {
            HandOver(request.CStr());
        }
        return true;
    }
    bool SupportGMG() override {
#ifdef TL_NEITHER
        return false;
#endif
        return gControl.supportGMG;
    }
    bool AllowMultiGMG() override {
        return gControl.allowMultiGMG;
    }
    bool AllowAnyUV() override {
        return gControl.allowAnyUV;
    }
    uint32_t GetDefImageType() override {
        return gControl.defImageType;
    }
    bool SupportLayers() override {
#ifdef TL_NEITHER
        return false;
#endif
        return gControl.supportLayers;
    }
    bool ZapData(GeomObject*, uint32_t numLayers, const LinkLayerData* layers) override {
        ++gControl.zaps;
        gControl.layers.clear();
        if (!gControl.keepDetails) return gControl.zap && numLayers > 0 && layers != nullptr;
        std::string report;
        for (uint32_t i = 0; i < numLayers; ++i) {
            const LinkLayerData& in = layers[i];
            TestLinkControl::Layer out;
            out.name = in.name.CStr();
            out.texFile = in.texFile.CStr();
            out.alphaInTexture = in.alphaInTexture;
            out.alphaFile = in.alphaFile.CStr();
            out.uvFaces = in.uv != nullptr ? in.uv->numTFaces : 0;
            uint32_t affected = 0;
            for (uint32_t f = 0; f < in.faces.GetSize(); ++f) {
                out.faces.push_back(in.faces[f] != 0);
                affected += in.faces[f] != 0 ? 1 : 0;
            }
            out.opacity = in.opacity;
            out.tileU = in.tileU;
            out.tileV = in.tileV;
            char line[64];
            std::snprintf(line, sizeof(line), "|%u|%u|%.3f|%u|%u\n", out.uvFaces, affected, out.opacity,
                          out.tileU, out.tileV);
            report += "layer|" + out.name + "|" + out.texFile + "|" + std::to_string(out.alphaInTexture) +
                      "|" + out.alphaFile + line;
            gControl.layers.push_back(std::move(out));
        }
        if (gControl.zap) Report(report + "end\n");
        return gControl.zap;
    }
    bool ZapData(HierObject*, const UVMesh* uvs, const String* fileNames) override {
        // One file per node of the hierarchy; the test knows how many.
        (void)fileNames;
        ++gControl.zaps;
        gControl.mapWithLayerUVs = uvs != nullptr;
        return gControl.zap;
    }
    bool ZapData(GeomObject*, const UVMesh* uvs, const String& mapFile) override {
        ++gControl.zaps;
        gControl.maps = {mapFile.CStr()};
        gControl.mapWithLayerUVs = uvs != nullptr;
        if (gControl.zap) Report("map|" + std::string(mapFile.CStr()) + "\nend\n");
        return gControl.zap;
    }

  private:
    uint32_t id;
    const char* name;
};

#if defined(TL_BAD_ID)
TestLink gLink(0x12345678, "Test");
#else
TestLink gLink(kTestLinkId, "Test");
#endif
TestLink gSecond(kTestLinkId, "Second");

class TestDesc final : public LiveLinkDesc {
  public:
    uint32_t GetNumLiveLink() override {
#ifdef TL_DUPLICATE
        return 2;
#else
        return 1;
#endif
    }
    LiveLink* GetLiveLink(uint32_t index) override {
        return index == 0 ? &gLink : index == 1 ? &gSecond : nullptr;
    }
};

TestDesc gDesc;

}  // namespace

OV_PLUGIN_ENTRY uint32_t GetLiveLinkVersion() {
    return TL_VERSION;
}

OV_PLUGIN_ENTRY LiveLinkDesc* GetLiveLinkDesc() {
    return &gDesc;
}

OV_PLUGIN_ENTRY TestLinkControl* OVTestLinkControl() {
    return &gControl;
}
