// The live link to Blender: link and host name "Blender". The add-on in
// blender/orvana_link writes a request file and sends [texturize("<path>")];
// Texturize reads it and installs the model. Zap writes the result beside
// the request (BlenderResult.h), which the add-on reads once the request is
// answered positively. A request the link refuses leaves the reason in
// "<stem>.error.txt" beside it, for the add-on to show.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kernel/HierObject.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugin/LiveLinkIds.h"
#include "plugin/PluginInterface.h"
#include "plugins/links/blender/BlenderRequest.h"
#include "plugins/links/blender/BlenderResult.h"

namespace {

// The image plug-in's PNG format: the add-on's materials load it directly.
constexpr uint32_t kPngFormatId = 0x5089;

// The path inside ("<path>"); empty when the argument has another shape.
std::string RequestPath(const std::string& argument) {
    if (argument.size() < 5 || argument.compare(0, 2, "(\"") != 0 ||
        argument.compare(argument.size() - 2, 2, "\")") != 0)
        return std::string();
    return argument.substr(2, argument.size() - 4);
}

void WriteText(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

uint32_t ModelFaces(GeomObject* model) {
    if (model == nullptr || !model->IsSubClassOf(kTriObjectClassID)) return 0;
    const TriMesh* mesh = static_cast<TriObject*>(model)->mesh;
    return mesh != nullptr ? mesh->numFaces : 0;
}

class BlenderLink final : public LiveLink {
  public:
    uint32_t GetLinkID() override { return kBlenderLinkId; }
    bool GetLinkName(String& out) override {
        out = "Blender";
        return true;
    }
    bool GetHostName(String& out) override {
        out = "Blender";
        return true;
    }
    void Disconnect() override { request.reset(); }
    bool SupportGMG() override { return true; }
    bool AllowMultiGMG() override { return true; }
    uint32_t GetDefImageType() override { return kPngFormatId; }
    bool SupportLayers() override { return true; }

    bool Texturize(const String& argument) override {
        const std::string path = RequestPath(argument.CStr());
        if (path.empty() || path[0] != '/') return false;
        const size_t slash = path.find_last_of('/');
        LinkedRequest linked;
        linked.folder = slash == 0 ? std::string() : path.substr(0, slash);
        std::string name = path.substr(slash + 1);
        const size_t dot = name.find_last_of('.');
        linked.stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        if (linked.stem.empty()) return false;
        // A result from an earlier request must not pass for this one's.
        unlink(linked.ManifestPath().c_str());
        const std::string errorPath = linked.folder + "/" + linked.stem + ".error.txt";
        unlink(errorPath.c_str());
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        try {
            BlenderRequest read = ReadBlenderRequestFile(path);
            linked.meshes = read.meshes;
            linked.numFaces = read.mesh->numFaces;
            uvs = read.uvs.release();
            model = read.TakeModel();
        } catch (const BlenderRequestError& e) {
            WriteText(errorPath, e.message);
            return false;
        } catch (const std::bad_alloc&) {
            delete uvs;
            WriteText(errorPath, "There is not enough memory for the request's model.");
            return false;
        }
        request = std::move(linked);
        LiveLink::LoadModel(model, uvs);
        return true;
    }

    bool ZapData(GeomObject* model, uint32_t numLayers, const LinkLayerData* layers) override {
        std::string why;
        if (!Matches(model, why) || !WriteLayerResult(*request, numLayers, layers, why)) return Refuse(why);
        return true;
    }

    bool ZapData(HierObject* model, const UVMesh* uvs, const String* fileNames) override {
        std::string why;
        if (!Matches(model, why)) return Refuse(why);
        // One file per node with faces, depth first, as the map dialog wrote
        // them; the link's nodes are the request's meshes in order.
        std::vector<const HierObjNode*> nodes;
        std::vector<const HierObjNode*> stack;
        if (model->root != nullptr) stack.push_back(model->root);
        while (!stack.empty()) {
            const HierObjNode* n = stack.back();
            stack.pop_back();
            if (n->faceCount > 0) nodes.push_back(n);
            for (uint32_t i = n->NumChildren(); i > 0; --i) stack.push_back(n->GetChild(i - 1));
        }
        if (fileNames == nullptr || nodes.size() != request->meshes.size()) return Refuse(MismatchText());
        std::vector<std::string> files;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i]->firstFace != request->meshes[i].firstFace ||
                nodes[i]->faceCount != request->meshes[i].faceCount)
                return Refuse(MismatchText());
            files.emplace_back(fileNames[i].CStr());
        }
        if (!WriteMapResult(*request, uvs, files, why)) return Refuse(why);
        return true;
    }

    bool ZapData(GeomObject* model, const UVMesh* uvs, const String& mapFile) override {
        std::string why;
        if (!Matches(model, why) || !WriteMapResult(*request, uvs, {mapFile.CStr()}, why)) return Refuse(why);
        return true;
    }

  private:
    static std::string MismatchText() { return "The model is no longer the one that Blender sent."; }

    bool Matches(GeomObject* model, std::string& why) const {
        if (!request || ModelFaces(model) != request->numFaces) {
            why = MismatchText();
            return false;
        }
        return true;
    }

    // A failed transfer: the user is told why and may try again.
    static bool Refuse(const std::string& why) {
        ShowDialogBox(String(("The result could not be handed to Blender. " + why).c_str()),
                      String("Blender"), 0x00);
        return false;
    }

    std::optional<LinkedRequest> request;
};

BlenderLink gLink;

class BlenderDesc final : public LiveLinkDesc {
  public:
    uint32_t GetNumLiveLink() override { return 1; }
    LiveLink* GetLiveLink(uint32_t index) override { return index == 0 ? &gLink : nullptr; }
};

BlenderDesc gDesc;

}  // namespace

OV_PLUGIN_ENTRY uint32_t GetLiveLinkVersion() {
    return kLibVersion;
}

OV_PLUGIN_ENTRY LiveLinkDesc* GetLiveLinkDesc() {
    return &gDesc;
}
