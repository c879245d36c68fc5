#include "plugin/host/PluginHost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/AddedIds.h"
#include "kernel/AtomicFile.h"
#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/MessageFormat.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugin/host/HostText.h"

namespace {

// String-table entries of the host.
constexpr uint16_t kStrLoadFailedCaption = 1050;
constexpr uint16_t kStrModelLoadFailed = 1051;
constexpr uint16_t kStrObjectExportCaption = 1076;
constexpr uint16_t kStrGetPluginDesc = 12288;
constexpr uint16_t kStrGetLibVersion = 12289;
constexpr uint16_t kStrFilterEntry = 12290;
constexpr uint16_t kStrAllFilesFilter = 12291;
constexpr uint16_t kStrImageFilesFilter = 12292;
constexpr uint16_t kStrGeometryFilesFilter = 12293;
constexpr uint16_t kStrAppTitle = 57344;

void ShowMessage(const std::string& text, uint16_t captionID, uint16_t flags) {
    ShowDialogBox(String(text.c_str()), String(LoadHostText(captionID).c_str()), flags);
}

// Anything other than an FException thrown by a plug-in is turned into one,
// so that callers deal with a single error type.
FException AsFileError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const FException& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return FException(FException::kOutOfMemory);
    } catch (...) {
        return FException(FException::kUnknownError);
    }
}

// One format's entry "%1 (%2)|%2|" and its lower-cased pattern; false for a
// format without a pattern, which no dialog can offer.
template <class Format>
bool FilterEntry(Format* format, std::string& entry, std::string& pattern) {
    String name;
    String patternText;
    format->GetFormatName(name);
    format->GetFilePattern(patternText);
    patternText.ToLower();
    pattern = patternText.CStr();
    if (pattern.empty()) return false;
    entry = FormatMessageText(LoadHostText(kStrFilterEntry), {name.CStr(), pattern});
    return true;
}

// The filter of an open dialog: the combined entry (leadID), one entry per
// qualifying format, then "All Files".
template <class Format, class Qualifies>
std::string OpenFilter(const TypedTable<Format*>& formats, uint16_t leadID, Qualifies qualifies) {
    std::string entries;
    std::string combined;
    for (Format* format : formats) {
        if (!qualifies(format)) continue;
        std::string entry;
        std::string pattern;
        if (!FilterEntry(format, entry, pattern)) continue;
        entries += entry;
        if (!combined.empty()) combined += ';';
        combined += pattern;
    }
    std::string filter;
    if (!combined.empty()) filter = FormatMessageText(LoadHostText(leadID), {combined});
    filter += entries;
    filter += LoadHostText(kStrAllFilesFilter);
    return filter;
}

bool RunOpenDialog(const std::string& filter, int& rememberedEntry, String& path) {
    FileDialogRequest request;
    request.open = true;
    request.filter = filter;
    request.mustExist = true;
    request.hideReadOnly = true;
    request.overMainWindow = false;
    const int entries = static_cast<int>(ParseDialogFilter(filter).size());
    request.filterIndex = rememberedEntry < entries ? rememberedEntry : 0;
    std::string chosen;
    if (!UI().FileDialog(request, chosen)) return false;
    rememberedEntry = request.filterIndex;
    path = chosen.c_str();
    return true;
}

// A save dialog over the given entries (one per format ID); true with the
// path and the ID of the entry the user confirmed on.
bool RunSaveDialog(const std::string& entries, const std::vector<uint32_t>& ids, uint32_t preferredID,
                   const char* defaultExt, String& path, uint32_t& chosenID) {
    if (ids.empty()) return false;
    FileDialogRequest request;
    request.open = false;
    request.filter = entries + "|";
    request.defaultExt = defaultExt;
    request.confirmOverwrite = true;
    request.hideReadOnly = true;
    const auto preferred = std::find(ids.begin(), ids.end(), preferredID);
    request.filterIndex = preferred != ids.end() ? static_cast<int>(preferred - ids.begin()) : 0;
    const int preselected = request.filterIndex;
    std::string chosen;
    if (!UI().FileDialog(request, chosen)) return false;
    const int entry = request.filterIndex >= 0 && request.filterIndex < static_cast<int>(ids.size())
                          ? request.filterIndex
                          : preselected;
    chosenID = ids[static_cast<size_t>(entry)];
    path = chosen.c_str();
    return true;
}

// What tells a rewritten file from an untouched one: a replaced file has a
// new inode, one written in place a new modification time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    off_t size = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               size == o.size;
    }
};

FileStamp StampOf(const String& path) {
    FileStamp stamp;
    struct stat info {};
    if (path.IsEmpty() || ::stat(path.CStr(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    stamp.size = info.st_size;
    return stamp;
}

bool IsNotThisFormat(const FException& e) {
    return e.code == FException::kBadFileFormat || e.code == FException::kInvalidFormat;
}

}  // namespace

PluginHost::~PluginHost() {
    UnloadPlugins();
}

PluginHost& PluginHost::Get() {
    static PluginHost host;
    return host;
}

void PluginHost::LoadPlugins(const String& folder) {
    std::string dir = folder.CStr();
    if (dir.empty()) dir = ".";
    if (dir.back() != '/') dir += '/';

    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string_view name = entry->d_name;
            if (name.size() > 3 && name.substr(name.size() - 3) == ".so") names.emplace_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string path = dir + name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        LoadLibrary(path.c_str());
    }
}

void PluginHost::LoadLibrary(const char* file) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;

    const std::string versionName = LoadHostText(kStrGetLibVersion);
    const std::string descName = LoadHostText(kStrGetPluginDesc);
    const auto getVersion = reinterpret_cast<GetLibVersionFn>(dlsym(handle, versionName.c_str()));
    const auto getDesc = reinterpret_cast<GetPluginDescFn>(dlsym(handle, descName.c_str()));
    PluginDesc* desc = nullptr;
    if (getVersion != nullptr && getDesc != nullptr && getVersion() == kLibVersion) desc = getDesc();
    if (desc == nullptr) {
        dlclose(handle);
        return;
    }

    bool added = false;
    for (uint32_t i = 0; i < desc->GetNumImageFmt(); ++i) {
        PluginImage* format = desc->GetImageFmt(i);
        if (format == nullptr || FindImageFormat(format->GetFormatID()) != nullptr) continue;
        imageFormats.Append(format);
        added = true;
    }
    for (uint32_t i = 0; i < desc->GetNumGeomFmt(); ++i) {
        PluginGeom* format = desc->GetGeomFmt(i);
        if (format == nullptr || FindGeomFormat(format->GetFormatID()) != nullptr) continue;
        geomFormats.Append(format);
        added = true;
    }

    if (added) {
        modules.Append(Module{handle, desc});
    } else {
        dlclose(handle);
    }
}

void PluginHost::UnloadPlugins() {
    imageFormats.Free();
    geomFormats.Free();
    // Last loaded first, so that no library goes before one loaded after it.
    for (uint32_t i = modules.Count(); i-- > 0;) dlclose(modules[i].handle);
    modules.Free();
}

PluginImage* PluginHost::FindImageFormat(uint32_t formatID) const {
    for (PluginImage* format : imageFormats) {
        if (format->GetFormatID() == formatID) return format;
    }
    return nullptr;
}

PluginGeom* PluginHost::FindGeomFormat(uint32_t formatID) const {
    for (PluginGeom* format : geomFormats) {
        if (format->GetFormatID() == formatID) return format;
    }
    return nullptr;
}

uint32_t PluginHost::CountImageReaders() {
    uint32_t n = 0;
    for (PluginImage* format : imageFormats) n += format->CanReadImage() ? 1 : 0;
    return n;
}

uint32_t PluginHost::CountImageWriters(ImageFormat kind) {
    uint32_t n = 0;
    for (PluginImage* format : imageFormats) n += format->CanWriteImage(kind) ? 1 : 0;
    return n;
}

uint32_t PluginHost::CountGeomImporters() {
    uint32_t n = 0;
    for (PluginGeom* format : geomFormats) n += format->CanImport() ? 1 : 0;
    return n;
}

bool PluginHost::BrowseOpenImage(String& path) {
    const std::string filter =
        OpenFilter(imageFormats, kStrImageFilesFilter, [](PluginImage* f) { return f->CanReadImage(); });
    return RunOpenDialog(filter, lastOpenImageFilter, path);
}

bool PluginHost::BrowseOpenModel(String& path) {
    const std::string filter =
        OpenFilter(geomFormats, kStrGeometryFilesFilter, [](PluginGeom* f) { return f->CanImport(); });
    return RunOpenDialog(filter, lastOpenModelFilter, path);
}

bool PluginHost::BrowseSaveImage(String& path, ImageFormat kind, uint32_t preferredID, uint32_t& chosenID,
                                 uint8_t mustAlsoRead) {
    std::string entries;
    std::vector<uint32_t> ids;
    for (PluginImage* format : imageFormats) {
        if (!format->CanWriteImage(kind) || (mustAlsoRead != 0 && !format->CanReadImage())) continue;
        std::string entry;
        std::string pattern;
        if (!FilterEntry(format, entry, pattern)) continue;
        entries += entry;
        ids.push_back(format->GetFormatID());
    }
    return RunSaveDialog(entries, ids, preferredID, "BMP", path, chosenID);
}

bool PluginHost::BrowseSaveImage(String& path, ImageFormat kind, uint32_t& chosenID, uint8_t mustAlsoRead) {
    if (!BrowseSaveImage(path, kind, lastSaveImageID, chosenID, mustAlsoRead)) return false;
    lastSaveImageID = chosenID;
    return true;
}

bool PluginHost::BrowseExportModel(String& path, uint32_t& chosenID) {
    std::string entries;
    std::vector<uint32_t> ids;
    for (PluginGeom* format : geomFormats) {
        if (!format->CanExport()) continue;
        std::string entry;
        std::string pattern;
        if (!FilterEntry(format, entry, pattern)) continue;
        entries += entry;
        ids.push_back(format->GetFormatID());
    }
    if (!RunSaveDialog(entries, ids, lastExportID, "3DS", path, chosenID)) return false;
    lastExportID = chosenID;
    return true;
}

Image* PluginHost::ReadImageFile(const String& path, uint32_t* formatID, uint32_t* fileLength,
                                 void* context) {
    FStream file(path, FStream::kRead);
    if (fileLength != nullptr) *fileLength = static_cast<uint32_t>(file.GetLength());
    // No format reads an empty file; say so rather than "Invalid file format".
    if (file.GetLength() == 0)
        throw FException::WithReason(FException::kBadFileFormat, LoadHostText(AddedIds::kEmptyFile).c_str());

    // A format cannot see the file before its Image reads it, so a format
    // whose reader finds the file is not of its kind (kBadFileFormat) passes
    // it on to the next one. Any other error is the file's and ends the read.
    // A format that knew the file but refused it with a reason (an image too
    // large) is the one whose reason is reported when no format reads it.
    FException refused(FException::kBadFileFormat);
    for (PluginImage* format : imageFormats) {
        if (!format->CanReadImage()) continue;
        std::unique_ptr<Image> image(format->CreateImage(context));
        if (!image) continue;
        file.SetPos(0, FStream::kSeekBeg);
        try {
            image->ReadImage(file);
        } catch (...) {
            const FException error = AsFileError(std::current_exception());
            if (IsNotThisFormat(error)) {
                if (error.HasReason() && !refused.HasReason()) refused = error;
                continue;
            }
            throw error;
        }
        if (formatID != nullptr) *formatID = format->GetFormatID();
        return image.release();
    }
    throw refused;
}

bool PluginHost::WriteImageFile(const String& path, uint32_t formatID, ImageFormat kind, uint8_t flag,
                                const Point2i& size, const uint8_t* color, const uint8_t* alpha) {
    try {
        PluginImage* format = FindImageFormat(formatID);
        if (format == nullptr) throw FException(FException::kBadParam);
        // The image goes to a temporary file that replaces the target only
        // once complete, so a failed write leaves the old file intact.
        AtomicFile out(path);
        try {
            format->WriteImage(out.Stream(), size, color, alpha, kind, flag);
        } catch (...) {
            throw AsFileError(std::current_exception());
        }
        out.Commit();
        return true;
    } catch (const FException& e) {
        String msg;
        e.GetErrorMsg(msg, path.CStr(), 1);
        ShowMessage(msg.CStr(), kStrAppTitle, kDlgOK | kDlgIconStop);
        return false;
    }
}

bool PluginHost::CanFormatWrite(ImageFormat kind, uint32_t formatID) {
    PluginImage* format = FindImageFormat(formatID);
    return format != nullptr && format->CanWriteImage(kind);
}

namespace {

// A model a plug-in returned: its mesh indices are in range and its UV mesh
// runs parallel to the mesh's faces. Layer face sets of another size are
// resized to the face count (new faces unaffected).
bool IsConsistentModel(GeomObject* model, const UVMesh* uvs, uint32_t numLayers, LayerImportInfo* layers) {
    if (model == nullptr) return false;
    // The mesh itself, not the render mesh: building normals would already
    // index with the unchecked faces.
    const TriMesh* mesh =
        model->IsSubClassOf(kTriObjectClassID) ? static_cast<TriObject*>(model)->mesh : nullptr;
    if (mesh == nullptr || !mesh->CheckMesh()) return false;
    if (uvs != nullptr && (!uvs->CheckMesh() || uvs->numTFaces != mesh->numFaces)) return false;
    for (uint32_t i = 0; layers != nullptr && i < numLayers; ++i) {
        if (layers[i].faces.GetSize() != mesh->numFaces) layers[i].faces.SetSize(mesh->numFaces, 1);
    }
    return true;
}

}  // namespace

bool PluginHost::ImportModel(const String& path, uint32_t* formatID, GeomObject** model, UVMesh** uvs,
                             uint32_t* numLayers, LayerImportInfo** layers) {
    assert(model != nullptr && uvs != nullptr);
    WaitCursor wait;
    *model = nullptr;
    *uvs = nullptr;
    const bool wantLayers = numLayers != nullptr && layers != nullptr;
    if (wantLayers) {
        *numLayers = 0;
        *layers = nullptr;
    }
    try {
        // A missing or locked file fails with its own error before any
        // plug-in sees it. The probe takes files of any size: whether one
        // is too large is the format's to say.
        { FStream probe(path, FStream::kRead | FStream::kLargeFile); }

        PluginGeom* reader = nullptr;
        for (PluginGeom* format : geomFormats) {
            if (format->OpenFile(path)) {
                reader = format;
                break;
            }
        }
        if (reader == nullptr) throw FException(FException::kBadFileFormat);
        if (formatID != nullptr) *formatID = reader->GetFormatID();
        bool read = false;
        try {
            read = reader->ReadObject(model, uvs, wantLayers ? numLayers : nullptr,
                                      wantLayers ? layers : nullptr);
        } catch (...) {
            throw AsFileError(std::current_exception());
        }
        if (read &&
            !IsConsistentModel(*model, *uvs, wantLayers ? *numLayers : 0, wantLayers ? *layers : nullptr)) {
            // Nothing downstream may index with what a plug-in returned
            // before the counts are known to hold.
            delete *model;
            delete *uvs;
            *model = nullptr;
            *uvs = nullptr;
            if (wantLayers) {
                delete[] * layers;
                *layers = nullptr;
                *numLayers = 0;
            }
            throw FException(FException::kBadFileFormat);
        }
        return read;
    } catch (const FException& e) {
        String reason;
        e.GetErrorMsg(reason);
        ShowMessage(FormatPrintf(LoadHostText(kStrModelLoadFailed).c_str(), path.CStr(), reason.CStr()),
                    kStrLoadFailedCaption, kDlgOK | kDlgIconStop);
        return false;
    }
}

bool PluginHost::ExportModel(uint32_t formatID, const ModelExportInfo* info) {
    assert(info != nullptr);
    try {
        PluginGeom* format = FindGeomFormat(formatID);
        if (format == nullptr) throw FException(FException::kBadParam);
        // ExportObject reports nothing when the format wrote nothing (the
        // user declined its question about blended layers, or it told the
        // user why itself): only a file that is new or changed counts as an
        // export.
        const FileStamp before = StampOf(info->fileName);
        try {
            format->ExportObject(info);
        } catch (...) {
            throw AsFileError(std::current_exception());
        }
        const FileStamp after = StampOf(info->fileName);
        return after.exists && !(before == after);
    } catch (const FException& e) {
        String msg;
        e.GetErrorMsg(msg, info->fileName.CStr(), 1);
        ShowMessage(msg.CStr(), kStrObjectExportCaption, kDlgOK | kDlgIconStop);
        return false;
    }
}
