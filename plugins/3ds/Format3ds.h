#pragma once

// The 3DS geometry format (identifier 4669) and the plug-in's descriptor.

#include <cstdint>

#include "plugin/PluginInterface.h"
#include "plugins/3ds/Database3ds.h"
#include "plugins/3ds/Import3ds.h"

inline constexpr uint32_t kFormatID3ds = 4669;

class Format3ds final : public PluginGeom {
  public:
    Format3ds() = default;
    ~Format3ds() { Close(); }
    Format3ds(const Format3ds&) = delete;
    Format3ds& operator=(const Format3ds&) = delete;

    uint32_t GetFormatID() override { return kFormatID3ds; }
    bool GetFormatName(String& name) override;
    bool GetFilePattern(String& pattern) override;
    bool CanImport() override { return true; }
    bool CanExport() override { return true; }
    // Takes every file whose top chunk is the 3DS main chunk. A file that fails
    // the chunk check, or that lib3ds cannot read, is still taken, so that
    // ReadObject can tell the user why it cannot be read.
    bool OpenFile(const String& path) override;
    bool ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers,
                    LayerImportInfo** layers) override;
    void ExportObject(const ModelExportInfo* info) override;

    // Releases the database read by OpenFile.
    void Close();
    bool IsOpen() const { return db_ != nullptr || pending_ != 0; }

  private:
    Database3ds db_;
    ChunkInventory order_;  // file order of objects and nodes
    int pending_ = 0;       // the Error3ds of a damaged file OpenFile took
};

class PluginDesc3ds final : public PluginDesc {
  public:
    uint32_t GetNumGeomFmt() override { return 1; }
    PluginGeom* GetGeomFmt(uint32_t index) override { return index == 0 ? &format : nullptr; }

    Format3ds format;
};
