// Fuzzes the glTF reader: the input is a .glb (when it starts with the binary
// magic) or a .gltf text in a folder that also holds a small buffer file
// "b.bin" and an image "i.png", so that external references are followed
// too. Whatever is read must be a consistent model; it is then exported
// again.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "kernel/FStream.h"
#include "kernel/UIServices.h"
#include "plugins/gltf/GltfExport.h"
#include "plugins/gltf/GltfReader.h"

namespace {

class QuietUI final : public UIServices {
  public:
    uint16_t MessageBox(const std::string&, const std::string&, uint16_t) override { return kDlgResultOK; }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
};

void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietUI ui;
    static const std::string dir = [] {
        const std::string d = "/tmp/ov-fuzz-gltf-" + std::to_string(getpid());
        std::filesystem::create_directories(d);
        std::string bin(96, '\0');
        for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>(i * 7);
        WriteFile(d + "/b.bin", bin.data(), bin.size());
        WriteFile(d + "/i.png", "\x89PNG\r\n\x1a\n", 8);
        // The scratch folder goes when the fuzzer ends.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all("/tmp/ov-fuzz-gltf-" + std::to_string(getpid()), ec);
        });
        return d;
    }();
    SetUIServices(&ui);
    const bool binary = size >= 4 && data[0] == 'g' && data[1] == 'l' && data[2] == 'T' && data[3] == 'F';
    const std::string path = dir + (binary ? "/m.glb" : "/m.gltf");

    gltfplug::ReadLimits limits;
    limits.maxJsonBytes = 1 << 20;
    limits.maxFileBytes = limits.maxTotalBytes = 1 << 20;
    limits.maxVerts = limits.maxFaces = 1 << 18;
    try {
        gltfplug::GltfImport model = gltfplug::ReadGltf(path, data, size, true, limits);
        const TriMesh* mesh = model.object->mesh;
        if (!mesh->CheckMesh() || mesh->numFaces == 0) __builtin_trap();
        if (model.uvs && (model.uvs->numTFaces != mesh->numFaces || !model.uvs->CheckMesh()))
            __builtin_trap();
        for (const LayerImportInfo& layer : model.layers)
            if (layer.faces.GetSize() != mesh->numFaces) __builtin_trap();
        ModelExportLayer layer;
        layer.uv = model.uvs.get();
        layer.faces.SetSize(mesh->numFaces);
        layer.faces.SetAll(1);
        layer.texFile = (dir + "/i.png").c_str();
        ModelExportInfo info;
        const std::string out = dir + "/out.glb";
        info.fileName = out.c_str();
        info.model = model.object.get();
        info.numLayers = 1;
        info.layers = &layer;
        try {
            gltfplug::ExportGltf(info);
        } catch (const FException&) {
        }
    } catch (const gltfplug::GltfError&) {
    } catch (const std::bad_alloc&) {
    }
    // Images the reader wrote beside the model go, so the folder stays small.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "b.bin" && name != "i.png") std::filesystem::remove(entry.path(), ec);
    }
    return 0;
}
