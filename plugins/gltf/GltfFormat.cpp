/*
 * Puts the reader and the exporter behind the host's geometry-format interface. OpenFile only
 * probes the file and remembers its path; ReadObject, called after it, opens the file again,
 * converts it through ReadGltf and hands the results to the host. The path is the one state
 * between the two calls. Export goes straight to ExportGltf and needs no earlier call.
 */
#include "plugins/gltf/GltfFormat.h"

#include <new>
#include <vector>

#include "kernel/FStream.h"
#include "plugin/HostServices.h"
#include "plugins/gltf/GltfExport.h"
#include "plugins/gltf/GltfReader.h"
#include "plugins/gltf/GltfStrings.h"

namespace gltfplug {

namespace {

// The whole file: its memory view where the system maps it, else a copy.
struct FileBytes {
    // In the mapped case data points into the stream's mapping, else into copy, so the FStream
    // must outlive this object and the object must not be copied. An empty file leaves size at 0.
    explicit FileBytes(FStream& file) {
        if (file.IsMapped()) {
            data = file.MapCursor();
            size = file.MapBytesLeft();
            return;
        }
        const int32_t length = file.GetLength();
        if (length > 0) {
            copy.resize(static_cast<size_t>(length));
            file.ReadBlock(copy.data(), static_cast<uint32_t>(length));
        }
        data = copy.data();
        size = copy.size();
    }
    const unsigned char* data = nullptr;
    size_t size = 0;
    std::vector<unsigned char> copy;
};

void ShowImportMessage(const std::string& text, uint16_t flags) {
    ShowDialogBox(String(text.c_str()), String(GltfText(kStrImportCaption)), flags);
}

class GltfDesc final : public PluginDesc {
  public:
    uint32_t GetNumGeomFmt() override { return 1; }
    PluginGeom* GetGeomFmt(uint32_t index) override { return index == 0 ? &format : nullptr; }

  private:
    GltfFormat format;
};

}  // namespace

bool GltfFormat::GetFormatName(String& name) {
    name = GltfText(kStrFilterName);
    return true;
}

bool GltfFormat::GetFilePattern(String& pattern) {
    pattern = GltfText(kStrFilePattern);
    return true;
}

bool GltfFormat::OpenFile(const String& path) {
    // Cleared first, so that a file that is turned down does not leave an earlier path for
    // ReadObject.
    fileName.Clear();
    try {
        FStream file(path, FStream::kRead);
        const FileBytes bytes(file);
        if (!LooksLikeGltf(bytes.data, bytes.size)) return false;
        fileName = path;
        return true;
    } catch (const FException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool GltfFormat::ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers,
                            LayerImportInfo** layers) {
    if (object != nullptr) *object = nullptr;
    if (uvs != nullptr) *uvs = nullptr;
    if (numLayers != nullptr) *numLayers = 0;
    if (layers != nullptr) *layers = nullptr;
    if (fileName.IsEmpty()) return false;
    // Layers are made only when the caller can take both the count and the array.
    const bool wantLayers = numLayers != nullptr && layers != nullptr;
    const String path = fileName;
    // One OpenFile serves one ReadObject; a second call without a new OpenFile returns false.
    fileName.Clear();

    GltfImport result;
    LayerImportInfo* records = nullptr;
    try {
        // Errors opening the file itself reach the host, which reports them.
        FStream file(path, FStream::kRead);
        const FileBytes bytes(file);
        result = ReadGltf(path.CStr(), bytes.data, bytes.size, wantLayers);
        if (wantLayers && !result.layers.empty()) {
            // The host gets a plain array, so the records move out of the vector, which keeps its
            // length for the count below.
            records = new LayerImportInfo[result.layers.size()];
            for (size_t i = 0; i < result.layers.size(); ++i) records[i] = std::move(result.layers[i]);
        }
    } catch (const GltfError& e) {
        ShowImportMessage(e.message, kDlgOK | kDlgIconStop);
        return false;
    } catch (const std::bad_alloc&) {
        ShowImportMessage(GltfText(kStrNoMemory), kDlgOK | kDlgIconStop);
        return false;
    }
    if (!result.warnings.empty()) {
        std::string list;
        for (const std::string& w : result.warnings) list += (list.empty() ? "" : "\n") + w;
        ShowImportMessage(FormatGltfText(kStrWarnings, {list}), kDlgOK | kDlgIconExclamation);
    }
    // Ownership passes to the caller here; a result that was not asked for is deleted.
    GeomObject* model = result.object.release();
    if (object != nullptr) {
        *object = model;
    } else {
        delete model;
    }
    UVMesh* uv = result.uvs.release();
    if (uvs != nullptr) {
        *uvs = uv;
    } else {
        delete uv;
    }
    if (wantLayers) {
        *numLayers = records != nullptr ? static_cast<uint32_t>(result.layers.size()) : 0;
        *layers = records;
    }
    return true;
}

void GltfFormat::ExportObject(const ModelExportInfo* info) {
    if (info == nullptr) throw FException(FException::kBadParam);
    ExportGltf(*info);
}

PluginDesc* GltfPluginDesc() {
    // Made at the first call and kept until the library goes, so the pointer stays valid for the
    // host.
    static GltfDesc desc;
    return &desc;
}

}  // namespace gltfplug
