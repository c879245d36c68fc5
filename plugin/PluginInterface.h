#pragma once

// The binary contract between the program and its plug-in libraries.
//
// A plug-in library is a shared object that links libOVKernel.so and exports
// two plain-named entry points, GetLibVersion and GetPluginDesc (see the
// function types at the end). Every interface here is a class with a single
// table of virtual operations; the order of declaration below is the order of
// the table slots and must never change. Descriptors, formats and links live
// inside the library for as long as it is loaded: the host never deletes them.
//
// Memory crosses the boundary freely: both sides use the one C++ run-time of
// the process. Whatever a plug-in hands to the host (models, UV meshes, layer
// suggestions, images, pixel blocks) becomes the host's; records the host hands
// to a plug-in stay the host's and are valid only during the call.

#include <cstddef>
#include <cstdint>

#include "kernel/BitArray.h"
#include "kernel/Matrix3.h"
#include "kernel/OVExport.h"
#include "kernel/Point2i.h"
#include "kernel/String.h"

class FStream;
class GeomObject;
class HierObject;
class UVMesh;
class PluginImage;
class PluginGeom;
class LiveLink;

// A library whose GetLibVersion (or GetLiveLinkVersion) returns anything else
// is unloaded.
inline constexpr uint32_t kLibVersion = 336;

// ---------------------------------------------------------------------------
// Pixel blocks
//
// Rows are stored bottom row first, each padded to a multiple of 4 bytes.
// kImgColor: 3 bytes per pixel in blue, green, red order.
// kImgAlpha: 1 byte per pixel, 0 transparent ... 255 opaque (also grey images).
// kImgColorAlpha: both blocks together; WriteImage receives them separately.
enum ImageFormat : uint32_t {
    kImgColor = 1,
    kImgAlpha = 2,
    kImgColorAlpha = 4,
};

// Bytes per row of a block of the given width: 3 * width (kImgColor) or
// width (kImgAlpha) rounded up to a multiple of 4.
inline constexpr size_t ImageRowBytes(ImageFormat format, int32_t width) {
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    return format == kImgAlpha ? (w + 3) & ~size_t{3} : (3 * w + 3) & ~size_t{3};
}

// Bytes of a whole block of the given size.
inline constexpr size_t ImageBlockBytes(ImageFormat format, int32_t width, int32_t height) {
    return ImageRowBytes(format, width) * (height > 0 ? static_cast<size_t>(height) : 0);
}

// ---------------------------------------------------------------------------
// Records passed across the boundary. Field order is part of the contract;
// the byte offsets are those of the 64-bit compiler (checked below).

// One layer of a model export (host -> PluginGeom::ExportObject).
struct ModelExportLayer {
    String name;
    String texFile;
    // The texture file itself when the alpha is the texture's own channel,
    // the separate alpha image's file, or empty when the layer has no alpha.
    String alphaFile;
    const UVMesh* uv = nullptr;  // one texture face per mesh face
    BitArray faces{0};           // the faces the layer affects
    float opacity = 1.0f;
    uint8_t tileU = 0;
    uint8_t tileV = 0;
};

// A model export request (host -> PluginGeom::ExportObject).
struct ModelExportInfo {
    uint32_t modelFormat = 0;  // identifier of the format that read the model
    String modelFile;          // the model's own file
    String fileName;           // the file to write
    GeomObject* model = nullptr;
    float modelColor[3] = {0.0f, 0.0f, 0.0f};  // red, green, blue 0..1
    uint32_t numLayers = 0;
    ModelExportLayer* layers = nullptr;  // numLayers records
};

// One layer sent to a live link (host -> LiveLink::ZapData).
struct LinkLayerData {
    String name;
    String texFile;
    uint8_t alphaInTexture = 0;  // alpha is the texture's own channel
    String alphaFile;            // the separate alpha image, when used
    const UVMesh* uv = nullptr;
    BitArray faces{0};
    float opacity = 1.0f;
    uint8_t tileU = 0;
    uint8_t tileV = 0;
};

// One suggested layer (PluginGeom::ReadObject -> host). Importers allocate an
// array of these with new[]; the host releases it with delete[].
struct LayerImportInfo {
    String name;            // layer name (material name)
    String texFile;         // texture image file
    String alphaFile;       // alpha image file; empty for none
    uint32_t projType = 4;  // gizmo projection type; 4 = the model's own UVs
    Matrix3 gizmoTM;        // the gizmo's transform; not used for type 4
    BitArray faces{0};      // sized to the model's face count
    float opacity = 1.0f;
    uint8_t tileU = 1;
    uint8_t tileV = 1;
    uint8_t hidden = 0;

    // The transform starts as the identity so that a record nobody filled in
    // never carries stray values.
    LayerImportInfo() : gizmoTM(Matrix3::kIdentityMtx) {}
};

// ---------------------------------------------------------------------------
// Interfaces

// The descriptor a library returns from GetPluginDesc: its formats by index.
class OV_API PluginDesc {
  public:
    virtual uint32_t GetNumImageFmt();                 // default 0
    virtual PluginImage* GetImageFmt(uint32_t index);  // default null
    virtual uint32_t GetNumGeomFmt();                  // default 0
    virtual PluginGeom* GetGeomFmt(uint32_t index);    // default null

  protected:
    ~PluginDesc() = default;  // owned by the library, never deleted by the host
};

// A geometry (model) format.
class OV_API PluginGeom {
  public:
    // Unique among all formats of all libraries and fixed forever: project
    // files store it.
    virtual uint32_t GetFormatID() = 0;
    // The text shown in file dialogs ("Wavefront Files").
    virtual bool GetFormatName(String& name) = 0;
    // One or more patterns separated by ";" ("*.obj").
    virtual bool GetFilePattern(String& pattern) = 0;
    virtual bool CanImport();  // default false
    virtual bool CanExport();  // default false
    // Whether this format takes the file; prepares for reading. Shows no
    // message and returns false for a file it does not recognise. Default false.
    virtual bool OpenFile(const String& path);
    // Builds the model read by OpenFile: the object (new), optionally a UV
    // mesh (new) with one texture face per mesh face, and - only when both
    // layer pointers are non-null - the layer suggestions (new[]; null and 0
    // when there are none). Ownership passes to the caller. On failure the
    // format reports the problem with ShowDialogBox, releases everything it
    // made, sets the outputs to null and returns false. Default false.
    virtual bool ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers, LayerImportInfo** layers);
    // Writes the described model to info->fileName; file failures throw
    // FException. Default does nothing.
    virtual void ExportObject(const ModelExportInfo* info);

  protected:
    ~PluginGeom() = default;
};

// One image read by an image format. Created by PluginImage::CreateImage and
// owned by the caller after that, who deletes it through the virtual
// destructor.
class OV_API Image {
  public:
    virtual ~Image();
    // Reads the whole image from a stream positioned at the start of the
    // file; failures throw FException.
    virtual void ReadImage(FStream& file) = 0;
    // Kept free in the table; the host never calls it.
    virtual void Reserved();
    // Width and height in pixels.
    virtual Point2i GetSize() = 0;
    virtual bool HasAlpha() = 0;
    // A newly allocated block (new[] of uint8_t, released by the caller with
    // delete[]) in the layout of the format (kImgColor or kImgAlpha); null
    // when memory is short or the image has not been read. The host passes 0
    // as the flag.
    virtual uint8_t* GetPixels(ImageFormat format, uint8_t flag) = 0;
    // A description of the file's format.
    virtual void GetFormatName(String& name) = 0;
};

// An image file format.
class OV_API PluginImage {
  public:
    virtual uint32_t GetFormatID() = 0;
    virtual bool GetFormatName(String& name) = 0;
    virtual bool GetFilePattern(String& pattern) = 0;
    // Whether CreateImage can be used. Default false.
    virtual bool CanReadImage();
    // A fresh Image, or null when this format does not take the file. The
    // argument is a drawing-context handle of the host and may be null.
    // Default null.
    virtual Image* CreateImage(void* context);
    // Whether WriteImage can write that kind of image. Default false.
    virtual bool CanWriteImage(ImageFormat format);
    // Writes an image of the given size into a stream open for writing. The
    // colour block (kImgColor layout) and the alpha block (kImgAlpha layout)
    // are passed separately; either may be null when the kind does not need
    // it. Failures throw FException. Default does nothing.
    virtual void WriteImage(FStream& file, const Point2i& size, const uint8_t* color, const uint8_t* alpha,
                            ImageFormat format, uint8_t flag);

  protected:
    ~PluginImage() = default;
};

// The descriptor a live-link library returns from GetLiveLinkDesc.
class OV_API LiveLinkDesc {
  public:
    virtual uint32_t GetNumLiveLink();              // default 0
    virtual LiveLink* GetLiveLink(uint32_t index);  // default null

  protected:
    ~LiveLinkDesc() = default;
};

// A connection to one host 3D application.
class OV_API LiveLink {
  public:
    virtual uint32_t GetLinkID() = 0;
    virtual bool GetLinkName(String& name) = 0;
    // The application's name, as in "&Zap to %1...".
    virtual bool GetHostName(String& name) = 0;
    virtual bool Connect();     // default true
    virtual void Disconnect();  // default does nothing
    virtual bool Texturize(const String& request) = 0;
    virtual bool SupportGMG();     // can receive one generated global map; default true
    virtual bool AllowMultiGMG();  // can receive one map per sub-object; default false
    // May receive a map in a layer's coordinates rather than the model's own.
    virtual bool AllowAnyUV();  // default false
    // Image format identifier to preselect for the map file; default 0.
    virtual uint32_t GetDefImageType();
    virtual bool SupportLayers();  // can receive the layers themselves; default false
    // The layers themselves. Default false.
    virtual bool ZapData(GeomObject* model, uint32_t numLayers, const LinkLayerData* layers);
    // One map file per sub-object; null coordinates mean the model's own.
    // Default false.
    virtual bool ZapData(HierObject* model, const UVMesh* uvs, const String* fileNames);
    // One generated map; null coordinates mean the model's own. Default false.
    virtual bool ZapData(GeomObject* model, const UVMesh* uvs, const String& mapFile);

    // For links to call while they handle a request: installs a model sent by
    // the host application. Ownership of both objects passes to the program.
    static void LoadModel(GeomObject* model, UVMesh* uvs);

  protected:
    ~LiveLink() = default;
};

// The live-link host installs the handler behind LiveLink::LoadModel. Without
// one, LoadModel releases the objects it was given.
using LiveLinkLoadModelFn = void (*)(GeomObject* model, UVMesh* uvs);
OV_API void SetLiveLinkLoadModelHook(LiveLinkLoadModelFn fn);

// ---------------------------------------------------------------------------
// Entry points, exported by plain name (extern "C") from every library.

extern "C" {
using GetLibVersionFn = uint32_t (*)();         // must return kLibVersion
using GetPluginDescFn = PluginDesc* (*)();      // null makes the host unload
using GetLiveLinkVersionFn = uint32_t (*)();    // must return kLibVersion
using GetLiveLinkDescFn = LiveLinkDesc* (*)();  // null makes the host unload
}

// Marks an entry point of a plug-in library (built with hidden visibility):
//   OV_PLUGIN_ENTRY uint32_t GetLibVersion() { return kLibVersion; }
#define OV_PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Layout checks: both sides compile these records, so a change in any of the
// kernel types they hold must not go unnoticed.

static_assert(sizeof(String) == sizeof(void*), "String is one pointer");
static_assert(sizeof(BitArray) == 16, "BitArray is a count and a pointer");
static_assert(sizeof(Matrix3) == 64, "Matrix3 is 16 floats");
static_assert(sizeof(Point2i) == 8, "Point2i is two 32-bit integers");

static_assert(offsetof(ModelExportInfo, modelFormat) == 0);
static_assert(offsetof(ModelExportInfo, modelFile) == 8);
static_assert(offsetof(ModelExportInfo, fileName) == 16);
static_assert(offsetof(ModelExportInfo, model) == 24);
static_assert(offsetof(ModelExportInfo, modelColor) == 32);
static_assert(offsetof(ModelExportInfo, numLayers) == 44);
static_assert(offsetof(ModelExportInfo, layers) == 48);
static_assert(sizeof(ModelExportInfo) == 56);

static_assert(offsetof(ModelExportLayer, name) == 0);
static_assert(offsetof(ModelExportLayer, texFile) == 8);
static_assert(offsetof(ModelExportLayer, alphaFile) == 16);
static_assert(offsetof(ModelExportLayer, uv) == 24);
static_assert(offsetof(ModelExportLayer, faces) == 32);
static_assert(offsetof(ModelExportLayer, opacity) == 48);
static_assert(offsetof(ModelExportLayer, tileU) == 52);
static_assert(offsetof(ModelExportLayer, tileV) == 53);
static_assert(sizeof(ModelExportLayer) == 56);

static_assert(offsetof(LinkLayerData, name) == 0);
static_assert(offsetof(LinkLayerData, texFile) == 8);
static_assert(offsetof(LinkLayerData, alphaInTexture) == 16);
static_assert(offsetof(LinkLayerData, alphaFile) == 24);
static_assert(offsetof(LinkLayerData, uv) == 32);
static_assert(offsetof(LinkLayerData, faces) == 40);
static_assert(offsetof(LinkLayerData, opacity) == 56);
static_assert(offsetof(LinkLayerData, tileU) == 60);
static_assert(offsetof(LinkLayerData, tileV) == 61);
static_assert(sizeof(LinkLayerData) == 64);

static_assert(offsetof(LayerImportInfo, name) == 0);
static_assert(offsetof(LayerImportInfo, texFile) == 8);
static_assert(offsetof(LayerImportInfo, alphaFile) == 16);
static_assert(offsetof(LayerImportInfo, projType) == 24);
static_assert(offsetof(LayerImportInfo, gizmoTM) == 28);
static_assert(offsetof(LayerImportInfo, faces) == 96);
static_assert(offsetof(LayerImportInfo, opacity) == 112);
static_assert(offsetof(LayerImportInfo, tileU) == 116);
static_assert(offsetof(LayerImportInfo, tileV) == 117);
static_assert(offsetof(LayerImportInfo, hidden) == 118);
static_assert(sizeof(LayerImportInfo) == 120);
