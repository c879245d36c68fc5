#pragma once

// The program's side of the format plug-ins: finds and loads the plug-in
// libraries, keeps the image-format and geometry-format registries, builds the
// file-dialog filters from them, reads and writes image files, imports and
// exports models, and reports file errors to the user.
//
// Registration order is the order in which libraries were loaded and, within
// a library, the descriptor's index order. It decides which format reads a
// file when several could, and the order of entries in every dialog.

#include <cstdint>

#include "kernel/String.h"
#include "kernel/TableData.h"
#include "plugin/PluginInterface.h"

class PluginHost {
  public:
    // One library kept loaded.
    struct Module {
        void* handle;  // from dlopen
        PluginDesc* desc;
    };

    PluginHost() = default;
    // Unloads whatever is still loaded.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // The one host of the program.
    static PluginHost& Get();

    // Loads every "*.so" file of the folder, in name order. A library stays
    // loaded when GetLibVersion returns kLibVersion, GetPluginDesc gives a
    // descriptor and at least one of its formats has an identifier no
    // registered format of its kind has yet; every other library is unloaded
    // again, silently. Files that are not loadable libraries are skipped.
    void LoadPlugins(const String& folder);
    // Empties both registries and unloads every library.
    void UnloadPlugins();

    uint32_t CountImageReaders();
    uint32_t CountImageWriters(ImageFormat kind);
    uint32_t CountGeomImporters();

    // Open dialog over the readable image formats; remembers the filter entry
    // the user confirmed on. True with the full path on confirmation.
    bool BrowseOpenImage(String& path);
    // Save dialog over the formats that write kind (and read images as well
    // when mustAlsoRead is set), preselecting the format preferredID. True
    // with the path and the chosen format on confirmation; false without a
    // dialog when no format qualifies.
    bool BrowseSaveImage(String& path, ImageFormat kind, uint32_t preferredID, uint32_t& chosenID,
                         uint8_t mustAlsoRead);
    // The same, preselecting the format chosen last time and remembering the
    // new choice.
    bool BrowseSaveImage(String& path, ImageFormat kind, uint32_t& chosenID, uint8_t mustAlsoRead);
    // Open dialog over the importing geometry formats; remembers the entry.
    bool BrowseOpenModel(String& path);
    // Save dialog over the exporting geometry formats, preselecting and then
    // remembering the format of the last export.
    bool BrowseExportModel(String& path, uint32_t& chosenID);

    // Reads an image file through the first image format that takes it.
    // formatID and fileLength (either may be null) receive the format's
    // identifier and the file's length. The caller owns the returned Image.
    // Throws FException: the stream's errors, kBadFileFormat when no format
    // reads the file, and the reader's own errors.
    Image* ReadImageFile(const String& path, uint32_t* formatID, uint32_t* fileLength, void* context);
    // Writes an image through the format formatID, replacing the file only
    // once the whole image is written. On failure the user is told why, the
    // previous file is left as it was and the result is false.
    bool WriteImageFile(const String& path, uint32_t formatID, ImageFormat kind, uint8_t flag,
                        const Point2i& size, const uint8_t* color, const uint8_t* alpha);
    // CanWriteImage of the format formatID; false when no format has it.
    bool CanFormatWrite(ImageFormat kind, uint32_t formatID);

    // Reads a model through the first geometry format whose OpenFile takes
    // it. Layer suggestions are asked for only when both layer pointers are
    // non-null. On a file error the user is told (message 1051) and the
    // result is false; a format's own failure is reported by the format.
    bool ImportModel(const String& path, uint32_t* formatID, GeomObject** model, UVMesh** uvs,
                     uint32_t* numLayers, LayerImportInfo** layers);
    // Exports through the geometry format formatID; a file error is shown to
    // the user and gives false. False without a message as well when the
    // format wrote nothing (the user answered its question No or Cancel).
    bool ExportModel(uint32_t formatID, const ModelExportInfo* info);

    // The registries, in registration order.
    uint32_t NumImageFormats() const { return imageFormats.Count(); }
    PluginImage* GetImageFormat(uint32_t index) const { return imageFormats[index]; }
    uint32_t NumGeomFormats() const { return geomFormats.Count(); }
    PluginGeom* GetGeomFormat(uint32_t index) const { return geomFormats[index]; }
    uint32_t NumModules() const { return modules.Count(); }
    const Module& GetModule(uint32_t index) const { return modules[index]; }

    // The registered format with that identifier, or null.
    PluginImage* FindImageFormat(uint32_t formatID) const;
    PluginGeom* FindGeomFormat(uint32_t formatID) const;

  private:
    void LoadLibrary(const char* file);

    TypedTable<Module> modules{8};
    TypedTable<PluginImage*> imageFormats{8};
    TypedTable<PluginGeom*> geomFormats{8};

    // Remembered dialog state.
    int lastOpenImageFilter = 0;
    int lastOpenModelFilter = 0;
    uint32_t lastSaveImageID = 0;
    uint32_t lastExportID = 0;
};

static_assert(sizeof(PluginHost::Module) == 2 * sizeof(void*));
