#pragma once

// The one document of the application: a 3D model and an ordered set of
// texture layers. Exactly one Project exists for the whole run
// (TheProject()); the platform document class forwards New, Open, Save and
// Close to it, and every subsystem reaches the layers through it.
//
// Layers are known by their index, 0 .. NumLayers() - 1 in creation order.
// The layer table holds the mapping state (LayerRecord), the layer info list
// the user's settings (LayerInfo) in display order. After every complete
// operation each record has exactly one info naming it.

#include <cstdint>

#include "kernel/BitArray.h"
#include "kernel/String.h"
#include "kernel/TableData.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/ProjectRecords.h"

class FStream;
namespace streamio {
class BlockWriter;
}
class GeomObject;
class UVMesh;
class TextureImage;
struct LayerImportInfo;

constexpr uint32_t kProjectMagic = 0x8D3FC974;
constexpr uint16_t kProjectVersion = 272;

// Model section kinds.
enum : uint8_t {
    kModelNone = 0,
    kModelFile = 1,
    kModelEmbeddedState = 2,
};

// Which image of a layer an image operation means.
enum class LayerImage { kTexture, kAlpha };

class LayerTable : public TypedTable<LayerRecord> {
  public:
    LayerTable() : TypedTable<LayerRecord>(8) {}
    ~LayerTable() override { FreeOnDestroy(); }
    void FreeItems(uint32_t n, LayerRecord* first) override;
};

class LayerInfoTable : public TypedTable<LayerInfo*> {
  public:
    LayerInfoTable() : TypedTable<LayerInfo*>(8) {}
    ~LayerInfoTable() override { FreeOnDestroy(); }
    void FreeItems(uint32_t n, LayerInfo** first) override;
};

class Project {
  public:
    Project();
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    uint32_t NumLayers() const { return layers.Count(); }
    bool IsLayer(uint32_t index) const { return index < layers.Count(); }
    LayerRecord& Layer(uint32_t index) { return layers[index]; }
    const LayerRecord& Layer(uint32_t index) const { return layers[index]; }
    bool HasModel() const { return model != nullptr; }

    // Empties the project (the model stays while keepModel is set).
    void Clear();

    // Appends a layer with the image (may be null) and returns its index.
    // The caller creates and inserts its LayerInfo. Empties the history.
    uint32_t AddLayer(TextureImage* image);
    // Removes the layer and its info; every layer observer is renumbered.
    void DeleteLayer(uint32_t index);
    // Appends a copy of the source layer's flags, gizmo, control points,
    // affected faces, alpha source and opacity (no images), named
    // "Copy of ...". The caller inserts the returned info.
    LayerInfo* DuplicateLayer(const LayerInfo& source);
    // Stores the image as the layer's texture; an old one is destroyed.
    void SetLayerTexture(uint32_t index, TextureImage* image);
    // new = (old & ~mask) | (value & mask) on bits 0x1F; returns the bits
    // that changed and reacts to them.
    uint32_t SetLayerFlags(uint32_t index, uint32_t mask, uint32_t value);
    // The same on the two render bits, with no side effects.
    uint32_t SetRenderBits(uint32_t index, uint32_t mask, uint32_t value);
    // Frees the layer's RGBA cache (its GL size or its texture changed); the
    // next upload fills a temporary buffer unless painting allocates anew.
    void ReleaseRenderBuffer(uint32_t index);

    LayerInfo* FindLayerInfo(uint32_t index) const;
    // The layer's alpha image: its texture ("From Image"), its separate
    // alpha image ("File:") or null.
    TextureImage* GetAlphaImage(uint32_t index) const;
    // The faces the layer affects (sized 0 without a model); with
    // facingOnly, a flashlight layer's set is restricted to the faces facing
    // its gizmo.
    void GetLayerFaces(uint32_t index, BitArray& out, uint8_t facingOnly) const;

    void RebuildLayerMapping(uint32_t index);
    void RebuildAllMappings();

    // Installs a new model (owned from then on) read from file by the
    // format formatId; the old model and its UVs are destroyed.
    void ReplaceModel(const String& file, uint32_t formatId, GeomObject* newModel, UVMesh* newUVs);

    // "Collapse Layers": the image at path becomes the only layer's texture.
    bool CollapseToLayer(uint32_t index, const String& path);

    // The project file. projectPath must name the file being written or
    // read: relative paths are taken against its folder.
    void SaveOn(FStream& stream) const;
    void RestoreFrom(FStream& stream);

    // --- Layers panel operations shared with import --------------------
    // "New Layer": a layer without image named "New Layer #n", its info
    // inserted right after `after` (at the top when null).
    LayerInfo* NewLayer(const LayerInfo* after);
    void InsertLayerInfo(LayerInfo* info, const LayerInfo* after);

    // --- Layer images ---------------------------------------------------
    // Opens an image file into a layer (a new one when layer is kNoLayer);
    // shows "unable to load the texture" on failure. Returns the layer index
    // or kNoLayer. projectLoading skips the alpha rule, the panel and the
    // budget.
    uint32_t OpenImageIntoLayer(const String& path, uint32_t layer, bool projectLoading);
    // Loads a separate alpha image for the layer; throws FException.
    void LoadAlphaFile(uint32_t layer, const String& path);
    // The panel's Alpha radio buttons: "From Image" and "File:" without a file.
    void NewAlphaFromImage(uint32_t layer);
    void NewAlphaFile(uint32_t layer);
    // Reloads the layer's texture and/or separate alpha image from files
    // (empty paths mean none).
    void ReloadLayerImages(LayerInfo& info, const String& texturePath, const String& alphaPath);
    // "Reload Textures": every image whose file changed or that is modified.
    void ReloadTextures();
    // Writes an image back through the image plug-ins.
    bool SaveImage(uint32_t layer, LayerImage which, bool askName);
    // Offers to save a modified image: false when the user cancelled.
    bool SaveImagePrompt(uint32_t layer, LayerImage which);
    // Offers every modified image of every layer; false on cancel.
    bool SaveAllImagesPrompt();
    // "Revert Alpha".
    bool CanRevertAlpha(uint32_t layer) const;
    void RevertAlpha(uint32_t layer);

    // --- Document operations ----------------------------------------------
    void NewDocument();
    // Opens a project file; on failure the project is empty, the user was
    // told why and the result is false.
    bool OpenDocument(const String& path);
    // Writes the project file atomically: a failed write leaves the previous
    // file as it was, tells the user and returns false.
    bool SaveDocument(const String& path);
    // "Save Project Copy": the same, leaving the current project path and
    // the modified flag as they were.
    bool SaveDocumentCopy(const String& path);
    // Asks for a project file (save dialog, ".ovp") and saves there; false
    // when cancelled or failed.
    bool SaveDocumentAs();
    // Before the project is closed or replaced: offers every modified image,
    // then, when the project is modified, asks whether to save it. False
    // when the user cancelled (or a save failed).
    bool SaveModified();
    // The document's title: the project file's name, or "Project".
    String DocumentTitle() const;

    // --- Model commands ---------------------------------------------------
    // "Import Model...": asks for a file; false when cancelled or failed.
    bool ImportModelCommand();
    // Imports one model file with layer suggestions (the command without
    // the dialog).
    bool ImportModelFile(const String& path);
    // Offers to build layers from a model's layer suggestions.
    void CreateImportedLayers(uint32_t count, const LayerImportInfo* records,
                              const char* const* searchFolders, uint32_t numFolders);
    // "Export Model...".
    bool ExportModelCommand();
    bool ExportModelFile(const String& path, uint32_t formatId);

    uint8_t modified;
    uint8_t keepModel;
    String modelFileName;
    uint32_t modelFormatId;
    GeomObject* model;  // owned
    UVMesh* modelUVs;   // owned
    LayerTable layers;
    LayerInfoTable layerInfos;  // display order

    // The project file being written or read (relative paths).
    String projectPath;
    // The version of the file read last (kProjectVersion for a new project).
    uint16_t fileVersion;
    // What the model section of the file read last held, so that a project
    // left without a model can say why: its kind (kModelNone when it named
    // no model), and the model file that could not be found or imported.
    uint8_t storedModelKind = kModelNone;
    String unloadedModelFile;
    // The sections that belong to the shell, as read and as to be written.
    WindowLayout windowLayout;
    LayersPanelState panelState;

  private:
    void ReleaseModel();
    void ReadModelSection(FStream& stream, uint16_t version, uint32_t numLayers);
    void ReadTrailingSections(FStream& stream, uint16_t version);
    void WriteTrailingSections(streamio::BlockWriter& out) const;
};

// The single project of the run.
Project& TheProject();
