// Fuzzes the OBJ import from a file, the material library it may ask for,
// and the export of whatever was read.
//
// The input is written to an OBJ file; a part after a line "#MTL" becomes the
// material library, which the UI chooses when asked.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/FStream.h"
#include "kernel/HierObject.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjFormat.h"

namespace {

class FuzzUI final : public UIServices {
  public:
    // Yes-or-no questions get Yes, so the import goes on into the optional work it asks about;
    // other button sets get OK.
    uint16_t MessageBox(const std::string&, const std::string&, uint16_t flags) override {
        const uint16_t buttons = flags & 0x0F;
        return buttons == kDlgYesNo || buttons == kDlgYesNoCancel ? kDlgResultYes : kDlgResultOK;
    }
    bool FileDialog(FileDialogRequest&, std::string& path) override {
        path = mtlPath;
        return !mtlPath.empty();
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
    // Path handed out by FileDialog; while it is empty the dialog reports a cancel.
    std::string mtlPath;
};

void WriteFile(const std::string& path, std::string_view data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzUI ui;
    // The process id keeps fuzzers running side by side from overwriting one another's files.
    static const std::string base = "/tmp/ov-fuzz-obj-" + std::to_string(getpid());
    SetUIServices(&ui);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view obj = input, mtl;
    // The first marker splits the input: "a\n#MTL\nb" has split 1, giving the OBJ text "a\n" and,
    // from offset 7, the library "b". An input that begins with "#MTL" is not split there, since
    // the marker needs a newline before it.
    const size_t split = input.find("\n#MTL\n");
    if (split != std::string_view::npos) {
        obj = input.substr(0, split + 1);
        mtl = input.substr(split + 6);
    }
    const std::string objPath = base + ".obj";
    WriteFile(objPath, obj);
    // ui outlives the call, so a path left from an earlier input would otherwise be offered to
    // this one.
    ui.mtlPath.clear();
    if (split != std::string_view::npos) {
        ui.mtlPath = base + ".mtl";
        WriteFile(ui.mtlPath, mtl);
    }

    quillo::ObjFormat format;
    if (!format.OpenFile(String(objPath.c_str()))) return 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    uint32_t numLayers = 0;
    LayerImportInfo* layers = nullptr;
    if (!format.ReadObject(&model, &uvs, &numLayers, &layers)) return 0;
    // The results are owned from here on, so they are freed on leaving the function; uvs may be
    // null.
    std::unique_ptr<GeomObject> ownedModel(model);
    std::unique_ptr<UVMesh> ownedUVs(uvs);
    std::unique_ptr<LayerImportInfo[]> ownedLayers(layers);

    // The cast is unchecked and relies on ReadObject having made a HierObject.
    const TriMesh* mesh = static_cast<HierObject*>(model)->mesh;
    if (!mesh->CheckMesh() || (uvs != nullptr && (!uvs->CheckMesh() || uvs->numTFaces != mesh->numFaces))) {
        __builtin_trap();
    }

    // Export it again, each suggested layer with the model's UVs.
    std::unique_ptr<ModelExportLayer[]> exportLayers(new ModelExportLayer[numLayers]);
    ModelExportInfo info;
    info.fileName = (base + "-out.obj").c_str();
    info.model = model;
    // Without UVs no layers are exported: three suggested layers and a null uvs give a count of 0,
    // and the loop below does nothing.
    info.numLayers = uvs != nullptr ? numLayers : 0;
    info.layers = exportLayers.get();
    for (uint32_t i = 0; i < info.numLayers; ++i) {
        exportLayers[i].name = layers[i].name;
        // The layers share one UV mesh, which ownedUVs still owns, and differ in their names and
        // face sets.
        exportLayers[i].uv = uvs;
        exportLayers[i].faces = layers[i].faces;
    }
    try {
        format.ExportObject(&info);
    } catch (const FException&) {
    }
    return 0;
}
