#include "plugins/obj/ObjFormat.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/HierObject.h"
#include "kernel/ParallelFor.h"
#include "kernel/TFStream.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugins/obj/ObjExport.h"
#include "plugins/obj/ObjMaterials.h"
#include "plugins/obj/ObjStrings.h"

namespace quillo {

namespace {

// The whole text of a stream opened with kRead: the memory view when there
// is one, else (an empty file, or one under 2 GiB that could not be mapped)
// a copy.
struct FileText {
    // The pointers refer either to the stream's mapping or to this object's own buffer, so keep
    // the stream open while they are in use and don't copy the struct: a copy's pointers would
    // still refer to the first one's buffer.
    explicit FileText(FStream& file) {
        if (file.IsMapped()) {
            begin = reinterpret_cast<const char*>(file.MapCursor());
            end = begin + file.MapBytesLeft();
            return;
        }
        const int32_t length = file.GetLength();
        if (length > 0) {
            copy.resize(static_cast<size_t>(length));
            file.ReadBlock(copy.data(), static_cast<uint32_t>(length));
        }
        // Taken only after the resize, which may move the buffer. With a length of 0 both pointers
        // are equal and the text is empty.
        begin = copy.data();
        end = begin + copy.size();
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    std::vector<char> copy;
};

// Drops the page tables of a memory view of a file, piece by piece on the
// worker pool, once the text has been read: unmapping a view of several GB
// otherwise clears them on one thread, a quarter of a threaded import. The
// view keeps its contents (a later touch maps the file's pages again), so
// this is for views of files only, never for memory of the program's own.
void DropFileView(const char* begin, const char* end) {
    if (GetWorkerThreadCount() < 2) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    constexpr uintptr_t kPiece = uintptr_t{64} << 20;
    if (to <= from + kPiece) return;
    const uint32_t pieces = static_cast<uint32_t>((to - from + kPiece - 1) / kPiece);
    ParallelFor(pieces, 1, [&](uint32_t first, uint32_t last) {
        for (uint32_t i = first; i < last; ++i) {
            const uintptr_t a = from + uintptr_t{i} * kPiece;
            const uintptr_t b = std::min(to, a + kPiece);
            madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
        }
    });
}

void ShowImportMessage(const std::string& text) {
    ShowDialogBox(String(text.c_str()), String(ObjText(2048)), kDlgOK | kDlgIconStop);
}

// Owns its one format by value, so the pointer handed out is valid as long as the descriptor and
// must not be deleted.
class QuilloDesc final : public PluginDesc {
  public:
    uint32_t GetNumGeomFmt() override { return 1; }
    PluginGeom* GetGeomFmt(uint32_t index) override { return index == 0 ? &format : nullptr; }

  private:
    ObjFormat format;
};

}  // namespace

uint32_t ObjFormat::GetFormatID() {
    return kFormatID;
}

bool ObjFormat::GetFormatName(String& name) {
    name = ObjText(1024);
    return true;
}

bool ObjFormat::GetFilePattern(String& pattern) {
    pattern = ObjText(1025);
    return true;
}

bool ObjFormat::CanImport() {
    return true;
}

bool ObjFormat::CanExport() {
    return true;
}

bool ObjFormat::OpenFile(const String& path) {
    try {
        TFStream file(path, FStream::kRead | FStream::kLargeFile);
        const FileText text(file);
        if (!LooksLikeObj(text.begin, text.end)) return false;
        fileName = path;
        return true;
    } catch (const FException&) {
        fileName.Clear();
        return false;
    } catch (const std::bad_alloc&) {
        fileName.Clear();
        return false;
    }
}

bool ObjFormat::ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers, LayerImportInfo** layers) {
    if (object != nullptr) *object = nullptr;
    if (uvs != nullptr) *uvs = nullptr;
    if (numLayers != nullptr) *numLayers = 0;
    if (layers != nullptr) *layers = nullptr;
    const bool wantLayers = numLayers != nullptr && layers != nullptr;

    try {
        // Errors opening the file itself reach the host, which reports them.
        TFStream file(fileName, FStream::kRead | FStream::kLargeFile);
        const FileText text(file);
        reader.Read(text.begin, text.end, wantLayers);
        if (file.IsMapped()) DropFileView(text.begin, text.end);
    } catch (ErrorObj error) {
        reader.Release();
        ShowImportMessage(ObjText(ErrorObjMessage(error)));
        return false;
    } catch (const std::bad_alloc&) {
        reader.Release();
        ShowImportMessage(ObjText(ErrorObjMessage(kObjNoMemory)));
        return false;
    } catch (...) {
        reader.Release();
        throw;
    }

    if (wantLayers && reader.HasNamedMaterialFaces()) AskForMaterialLibrary();

    GeomObject* model = reader.TakeModel();
    UVMesh* uv = reader.TakeUVs();
    uint32_t count = 0;
    LayerImportInfo* records = reader.TakeLayers(count);
    reader.Release();
    if (object != nullptr) {
        *object = model;
    } else {
        delete model;
    }
    if (uvs != nullptr) {
        *uvs = uv;
    } else {
        delete uv;
    }
    if (wantLayers) {
        *numLayers = count;
        *layers = records;
    } else {
        delete[] records;
    }
    return true;
}

// A library that fails doesn't fail the import: the message is shown and ReadObject carries on.
// Texture files set before the error stay in their layers.
void ObjFormat::AskForMaterialLibrary() {
    if (ShowDialogBox(String(ObjText(2053)), String(ObjText(2048)), kDlgYesNo | kDlgIconQuestion) !=
        kDlgResultYes) {
        return;
    }
    String path;
    if (!BrowseForFile(path, 1, ObjText(1026))) return;
    try {
        TFStream file(path, FStream::kRead);
        const FileText text(file);
        ReadMaterialLibrary(text.begin, text.end, reader.Layers(), reader.NumLayers());
    } catch (const FException& e) {
        String reason;
        e.GetErrorMsg(reason);
        ShowImportMessage(FormatObjText(2054, path.CStr(), reason.CStr()));
    } catch (const std::bad_alloc&) {
        String reason;
        FException(FException::kOutOfMemory).GetErrorMsg(reason);
        ShowImportMessage(FormatObjText(2054, path.CStr(), reason.CStr()));
    }
}

void ObjFormat::ExportObject(const ModelExportInfo* info) {
    if (info == nullptr) throw FException(FException::kBadParam);
    ExportObj(*info);
}

PluginDesc* QuilloPluginDesc() {
    // Built on the first call and shared by all later ones, along with the format's stored path
    // and reader.
    static QuilloDesc desc;
    return &desc;
}

}  // namespace quillo
