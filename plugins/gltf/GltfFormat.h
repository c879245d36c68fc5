#pragma once

// The glTF 2.0 geometry format of the plug-in: "glTF 2.0 Files",
// "*.gltf;*.glb"; it imports (GltfReader) and exports (GltfExport).
//
// OpenFile takes a binary glTF or a JSON text naming an "asset" and keeps
// its path; a file that turns out to be damaged is still taken, so that
// ReadObject can tell the user why it cannot be read. ReadObject shows its
// failure ("glTF Import") and returns false with null outputs; the remarks of
// an import that succeeded (skipped points and lines, images left out) are
// shown once, together.

#include <cstdint>

#include "kernel/String.h"
#include "plugin/PluginInterface.h"

namespace gltfplug {

class GltfFormat final : public PluginGeom {
  public:
    static constexpr uint32_t kFormatID = 18244;

    GltfFormat() = default;
    ~GltfFormat() = default;

    uint32_t GetFormatID() override { return kFormatID; }
    bool GetFormatName(String& name) override;
    bool GetFilePattern(String& pattern) override;
    bool CanImport() override { return true; }
    bool CanExport() override { return true; }
    bool OpenFile(const String& path) override;
    bool ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers,
                    LayerImportInfo** layers) override;
    void ExportObject(const ModelExportInfo* info) override;

  private:
    String fileName;
};

// The library's descriptor: no image format, this one geometry format.
PluginDesc* GltfPluginDesc();

}  // namespace gltfplug
