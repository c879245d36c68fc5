#pragma once

// The Wavefront format object of the plug-in: format ID 27768, "Wavefront
// Files", "*.obj"; it imports and exports.
//
// OpenFile accepts a file whose first "v" statement reads correctly and
// remembers its path. ReadObject reads it (ObjReader); on failure it shows
// the reader's message ("OBJ Import") and returns false with null outputs. With
// layer suggestions wanted and a material other than "default" in use, the
// user is asked for a material library, which gives the suggestions their
// texture files. ExportObject is ExportObj.

#include <cstdint>

#include "kernel/String.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjReader.h"

namespace quillo {

class ObjFormat final : public PluginGeom {
  public:
    static constexpr uint32_t kFormatID = 27768;

    ObjFormat() = default;
    ~ObjFormat() = default;

    uint32_t GetFormatID() override;
    bool GetFormatName(String& name) override;
    bool GetFilePattern(String& pattern) override;
    bool CanImport() override;
    bool CanExport() override;
    bool OpenFile(const String& path) override;
    bool ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers,
                    LayerImportInfo** layers) override;
    void ExportObject(const ModelExportInfo* info) override;

  private:
    void AskForMaterialLibrary();

    String fileName;
    ObjReader reader;
};

// The library's descriptor: no image format, this one geometry format.
PluginDesc* QuilloPluginDesc();

}  // namespace quillo
