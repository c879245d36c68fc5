// The document-facing operations (New, Open, Save) and the model commands
// ("Import Model...", "Export Model...") of the project.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kernel/AtomicFile.h"
#include "kernel/DisplayText.h"
#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/MessageFormat.h"
#include "kernel/TriMesh.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "mapping/Gizmo.h"
#include "plugin/HostServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/PluginHost.h"
#include "project/MappingEngine.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/ProjectViews.h"
#include "project/SaveCheck.h"
#include "project/TextureImage.h"

namespace {

// Relative paths are taken against the current directory and "." and ".." are removed by text
// alone, so the file need not exist yet, as on a first save. In /work, "a/../b.ovp" gives
// "/work/b.ovp". An empty path stays empty, and a path that cannot be made absolute comes back as
// given.
String AbsolutePath(const String& path) {
    if (path.IsEmpty()) return path;
    // With ec passed in, failure is reported there instead of thrown as filesystem_error, a type
    // the FException handlers of the callers would not catch.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path.CStr()), ec);
    if (ec) return path;
    return String(p.lexically_normal().string().c_str());
}

String ProgramName() {
    return LoadProjectString(ProjectStr::kProgramName, "Orvana PRO");
}

void ShowFileError(const FException& e, const String& path, bool writing) {
    String text;
    e.GetErrorMsg(text, path.CStr(), writing ? 1 : 0);
    ShowDialogBox(text, ProgramName(), kDlgOK | kDlgIconStop);
}

// Passes every prompt on and notes the folders of the files the user opens,
// so that texture names a material library gives relative to its own folder
// can be found.
class OpenedFolderRecorder final : public UIServices {
  public:
    // The previous services are remembered before this object takes their place, and the
    // destructor puts them back. Recorders must therefore end in the reverse order of their
    // creation, as scoped locals do.
    OpenedFolderRecorder() : next(GetUIServices()) { SetUIServices(this); }
    ~OpenedFolderRecorder() override { SetUIServices(next); }
    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override {
        return Next().MessageBox(text, caption, flags);
    }
    bool FileDialog(FileDialogRequest& request, std::string& path) override {
        const bool ok = Next().FileDialog(request, path);
        // Only a confirmed open dialog counts: a cancelled one has no path, and the folder of a
        // save target is no place to look for textures.
        if (ok && request.open) {
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            if (!folder.empty()) folders.push_back(folder.string());
        }
        return ok;
    }
    void BeginWaitCursor() override { Next().BeginWaitCursor(); }
    void EndWaitCursor() override { Next().EndWaitCursor(); }
    void* GetAppWindow() override { return Next().GetAppWindow(); }

    // In the order the user opened the files, repeats included. The list ends with the recorder,
    // so it has to be copied out before that.
    std::vector<std::string> folders;

  private:
    // With no earlier services to forward to, the recorder is taken out while UI() is asked. Left
    // installed, it would be handed back itself and each forwarded call would loop. It is
    // installed again before returning, so later dialogs are still recorded.
    UIServices& Next() {
        if (next != nullptr) return *next;
        SetUIServices(nullptr);  // the built-in fallback, reached through UI()
        UIServices& fallback = UI();
        SetUIServices(this);
        return fallback;
    }
    // Not owned; null when no services were installed at construction.
    UIServices* next;
};

// Tests for both Unix and Windows forms on any platform, because a model file may have been
// written on another system. "/maps/a.png", "\\server\a.png" and "C:\a.png" all count, as does any
// other name whose second character is a colon.
bool IsAbsoluteName(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    return name.size() >= 2 && name[1] == ':';
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A texture name from a model file: absolute names stay; relative ones
// ("Maps\wood.png") are looked for in the given folders in order and
// otherwise taken against the first of them.
String ResolveSuggestedFile(const String& name, const std::vector<std::string>& folders) {
    std::string text(name.CStr());
    if (text.empty() || IsAbsoluteName(text)) return name;
    // Where the backslash is an ordinary file name character, "Maps\wood.png" would otherwise be
    // one name and not a file inside a folder.
    std::replace(text.begin(), text.end(), '\\', '/');
    for (const std::string& folder : folders) {
        // With folders /m/lib and /m, "Maps/wood.png" is tried as /m/lib/Maps/wood.png and then as
        // /m/Maps/wood.png; the first that exists wins.
        const std::string candidate = (std::filesystem::path(folder) / text).lexically_normal().string();
        if (FileExists(candidate)) return String(candidate.c_str());
    }
    if (folders.empty()) return String(text.c_str());
    return String((std::filesystem::path(folders.front()) / text).lexically_normal().string().c_str());
}

}  // namespace

// Discards the project without asking; SaveModified is the function that asks. With the path
// empty, the next save prompted there goes through SaveDocumentAs and the title falls back to the
// default name.
void Project::NewDocument() {
    Clear();
    projectPath.Clear();
}

// Returns true only once the project is read. Both handlers call Clear, so a failure leaves no
// half-read project behind, and this holds even when the file could not be opened at all.
bool Project::OpenDocument(const String& path) {
    WaitCursor wait;
    const String file = AbsolutePath(path);
    try {
        // Read, not mapped: the file's bytes are copied into the project's
        // own storage once, the face sets straight from the file.
        FStream stream(file, FStream::kRead | FStream::kSequential);
        Clear();
        modified = 1;
        // Must be set before reading: RestoreFrom resolves the texture, alpha and model references
        // against projectPath.
        projectPath = file;
        RestoreFrom(stream);
        // ReadModelSection still consults keepModel, so it is reset only after RestoreFrom. The
        // handlers reset it too, so that it applies to one open and not to the next.
        keepModel = 0;
        modified = 0;
        return true;
    } catch (const FException& e) {
        keepModel = 0;
        Clear();
        ShowFileError(e, file, false);
        return false;
    } catch (const std::bad_alloc&) {
        keepModel = 0;
        Clear();
        ShowFileError(FException(FException::kOutOfMemory), file, false);
        return false;
    }
}

bool Project::SaveDocument(const String& path) {
    // The project stores file names of images, not their pixels, so the images are dealt with
    // first. A false answer stops the save before anything is written.
    if (!SaveAllImagesPrompt()) return false;
    const String file = AbsolutePath(path);
    // A path or name the file would cut is refused before the previous
    // file is touched.
    if (const Unstorable item = FindUnstorable(*this)) {
        ShowDialogBox(UnstorableText(*this, item), ProgramName(), kDlgOK | kDlgIconStop);
        return false;
    }
    const String previous = projectPath;
    try {
        // Written beside the target and renamed over it once complete, so a
        // failed save never damages the previous file.
        AtomicFile out(file);
        // SaveOn writes file references relative to projectPath, so the new path has to be in
        // place before it runs. Both handlers put the previous path back.
        projectPath = file;
        // SaveOn is const and writes the windowLayout member, so the current state of the windows
        // is collected into it first.
        Views().FillWindowLayout(windowLayout);
        SaveOn(out.Stream());
        // Commit may still fail, so the project counts as unmodified only after it returns.
        out.Commit();
        modified = 0;
        return true;
    } catch (const FException& e) {
        projectPath = previous;
        ShowFileError(e, file, true);
        return false;
    } catch (const std::bad_alloc&) {
        projectPath = previous;
        ShowFileError(FException(FException::kOutOfMemory), file, true);
        return false;
    }
}

// A successful SaveDocument adopts the new path and clears the modified mark. Both are put back,
// so the project still belongs to its former file and its unsaved changes are still asked about.
bool Project::SaveDocumentCopy(const String& path) {
    const String previous = projectPath;
    const uint8_t wasModified = modified;
    const bool ok = SaveDocument(path);
    projectPath = previous;
    modified = wasModified;
    return ok;
}

String Project::DocumentTitle() const {
    if (projectPath.IsEmpty()) return LoadProjectString(ProjectStr::kProjectDocName, "Project");
    return String(std::filesystem::path(projectPath.CStr()).filename().string().c_str());
}

bool Project::SaveDocumentAs() {
    FileDialogRequest request;
    request.open = false;
    const String filter = LoadProjectString(ProjectStr::kProjectFilter, "Orvana Projects (*.ovp)");
    // A label and its pattern, separated by a bar and closed by two. Only the label comes from the
    // string resources; the pattern is fixed.
    request.filter = std::string(filter.CStr()) + "|*.ovp||";
    request.defaultExt = "ovp";
    request.confirmOverwrite = true;
    request.initialPath = projectPath.CStr();
    std::string path;
    if (!UI().FileDialog(request, path)) return false;
    return SaveDocument(String(path.c_str()));
}

// True means the caller may go on and discard the project. Cancelling any step, or a save that
// fails, gives false.
bool Project::SaveModified() {
    // Asked before the modified test, so that changed images are handled even when the project
    // itself has no changes.
    if (!SaveAllImagesPrompt()) return false;
    if (modified == 0) return true;
    const std::string text =
        FormatPrintf(LoadProjectString(ProjectStr::kSaveChangesTo, "Save changes to %s?").CStr(),
                     EscapeForDisplay(DocumentTitle().CStr()).c_str());
    switch (ShowDialogBox(String(text.c_str()), ProgramName(), kDlgYesNoCancel | kDlgIconExclamation)) {
        case kDlgResultYes:
            return projectPath.IsEmpty() ? SaveDocumentAs() : SaveDocument(projectPath);
        case kDlgResultNo:
            return true;
        default:
            return false;
    }
}

bool Project::ImportModelCommand() {
    // A new model ends a pending live link: asked before anything else, ended
    // once the model is in.
    LiveLinkHost& links = LiveLinkHost::Get();
    const bool pending = links.isLinkPending();
    if (pending && !links.ConfirmEndLink()) return false;
    String path;
    if (!PluginHost::Get().BrowseOpenModel(path)) return false;
    if (!ImportModelFile(path)) return false;
    // Asked again because the link may have ended while the dialogs were open. A cancelled browse
    // or a failed import returns earlier and leaves the link pending.
    if (pending && links.isLinkPending()) links.EndLink(LiveLinkHost::kAnswerPending);
    return true;
}

bool Project::ImportModelFile(const String& path) {
    const String file = AbsolutePath(path);
    uint32_t formatId = 0;
    GeomObject* imported = nullptr;
    UVMesh* uvs = nullptr;
    uint32_t numSuggested = 0;
    LayerImportInfo* suggested = nullptr;
    std::vector<std::string> folders;
    {
        OpenedFolderRecorder recorder;
        // Success without a model is treated as failure. Whatever was handed over is released
        // here, and deleting a null pointer does nothing.
        if (!PluginHost::Get().ImportModel(file, &formatId, &imported, &uvs, &numSuggested, &suggested) ||
            imported == nullptr) {
            delete imported;
            delete uvs;
            delete[] suggested;
            return false;
        }
        // Copied because the recorder ends with this block, which also keeps the later layer
        // question from passing through it.
        folders = recorder.folders;
    }
    Views().CloseModelWindows();
    // The model and its coordinates are handed over here and not deleted below; the suggested
    // records stay with this function.
    ReplaceModel(file, formatId, imported, uvs);
    if (numSuggested > 0 && suggested != nullptr) {
        // Added last, so folders the user picked during the import are searched first. If there
        // were none, this is also the folder that unfound names are taken against.
        folders.push_back(std::filesystem::path(file.CStr()).parent_path().string());
        std::vector<const char*> names;
        // These pointers refer to the strings in folders, which must not change until
        // CreateImportedLayers returns.
        for (const std::string& f : folders) names.push_back(f.c_str());
        CreateImportedLayers(numSuggested, suggested, names.data(), static_cast<uint32_t>(names.size()));
    }
    delete[] suggested;
    Views().OpenModelWindow();
    modified = 1;
    return true;
}

void Project::CreateImportedLayers(uint32_t count, const LayerImportInfo* records,
                                   const char* const* searchFolders, uint32_t numFolders) {
    if (count == 0 || records == nullptr) return;
    const std::string question = FormatMessageText(
        LoadProjectString(
            ProjectStr::kCreateImportedLayers,
            "The model \"%1\" contains texture information. Would you like to automatically create "
            "layers for those textures?")
            .CStr(),
        {modelFileName});
    if (ShowDialogBox(String(question.c_str()), ProgramName(), kDlgYesNo | kDlgIconQuestion) !=
        kDlgResultYes) {
        return;
    }
    while (NumLayers() > 0) DeleteLayer(NumLayers() - 1);

    std::vector<std::string> folders;
    for (uint32_t i = 0; i < numFolders; ++i) {
        if (searchFolders[i] != nullptr) folders.emplace_back(searchFolders[i]);
    }
    const uint32_t numFaces =
        model != nullptr && model->GetRenderMesh() != nullptr ? model->GetRenderMesh()->numFaces : 0;
    const LayerInfo* previous = nullptr;
    for (uint32_t r = 0; r < count; ++r) {
        const LayerImportInfo& rec = records[r];
        // A record without faces makes no layer, so record and layer numbers can drift apart. The
        // code below therefore uses info->layerIndex and not r.
        if (rec.faces.NumberSet() == 0) continue;
        LayerInfo* info = NewLayer(previous);
        previous = info;
        const uint32_t layer = info->layerIndex;
        if (!rec.name.IsEmpty()) info->name = rec.name;
        uint32_t flags = 0;
        if (rec.tileU) flags |= kLayerTileU;
        if (rec.tileV) flags |= kLayerTileV;
        if (rec.hidden) flags |= kLayerHidden;
        SetLayerFlags(layer, kLayerTileU | kLayerTileV | kLayerHidden, flags);
        // An opacity outside 0 to 1 becomes 1: 0.4 stays, 1.5 becomes 1. NaN fails both
        // comparisons and becomes 1 as well.
        info->opacity = rec.opacity >= 0.0f && rec.opacity <= 1.0f ? rec.opacity : 1.0f;
        if (model != nullptr) {
            BitArray faces(rec.faces);
            if (faces.GetSize() != numFaces) faces.SetSize(numFaces, 1);
            model->SetAffectedFaces(layer, faces);
        }
        Gizmo& gizmo = *layers[layer].gizmo;
        // Custom coordinates come only with their mesh, and the model's own
        // coordinates only when it has them.
        if (IsValidProjectionType(rec.projType) && rec.projType != CustomUV &&
            (rec.projType != Implicit || modelUVs != nullptr)) {
            gizmo.SetType(static_cast<ProjectionType>(rec.projType));
            // An Implicit projection uses the model's own coordinates, so the transform of the
            // record is left out.
            if (rec.projType != Implicit) gizmo.SetTransform(rec.gizmoTM);
        }
        info->alphaSource = rec.alphaFile.IsEmpty() ? kAlphaNone : kAlphaFile;
        if (!rec.texFile.IsEmpty())
            OpenImageIntoLayer(ResolveSuggestedFile(rec.texFile, folders), layer, false);
        if (!rec.alphaFile.IsEmpty()) {
            const String alphaPath = ResolveSuggestedFile(rec.alphaFile, folders);
            try {
                LoadAlphaFile(layer, alphaPath);
            } catch (const FException& e) {
                String reason;
                e.GetErrorMsg(reason);
                const std::string text = FormatPrintf(
                    LoadProjectString(ProjectStr::kUnableToLoadAlpha,
                                      "Orvana PRO was unable to load the alpha channel texture \"%s\". "
                                      "Loading failed because:\n\n%s")
                        .CStr(),
                    EscapeForDisplay(alphaPath.CStr()).c_str(), reason.CStr());
                ShowDialogBox(String(text.c_str()),
                              LoadProjectString(ProjectStr::kLoadFailedCaption, "Load Failed"),
                              kDlgOK | kDlgIconExclamation);
                info->alphaSource = kAlphaNone;
            }
        }
    }
    Views().PanelRebuild();
}

bool Project::ExportModelCommand() {
    if (model == nullptr) return false;
    String path;
    uint32_t formatId = 0;
    if (!PluginHost::Get().BrowseExportModel(path, formatId)) return false;
    return ExportModelFile(path, formatId);
}

// Passes on only layers that can be seen and mapped: hidden ones and those without a texture, a
// valid mapping or coordinates are skipped. Of four layers with one hidden and one untextured, at
// most two are exported.
bool Project::ExportModelFile(const String& path, uint32_t formatId) {
    if (model == nullptr) return false;
    std::vector<ModelExportLayer> exported;
    exported.reserve(NumLayers());
    for (uint32_t i = 0; i < NumLayers(); ++i) {
        const LayerRecord& rec = layers[i];
        const LayerInfo* info = FindLayerInfo(i);
        if (info == nullptr || (rec.flags & kLayerHidden) != 0 || rec.texture == nullptr) continue;
        if (!Mapping().IsMappingValid(i)) continue;
        const UVMesh* uv = Mapping().GetLayerUVMesh(i);
        if (uv == nullptr) continue;
        ModelExportLayer layer;
        layer.name = info->name;
        layer.texFile = rec.texture->fileName;
        if (info->alphaSource == kAlphaFromImage) {
            layer.alphaFile = rec.texture->fileName;
        } else if (info->alphaSource == kAlphaFile && info->alphaImage != nullptr) {
            layer.alphaFile = info->alphaImage->fileName;
        }
        // Borrowed from the mapping engine, not copied, so the mappings must stay unchanged until
        // the export returns.
        layer.uv = uv;
        GetLayerFaces(i, layer.faces, 1);
        layer.opacity = info->opacity;
        layer.tileU = (rec.flags & kLayerTileU) ? 1 : 0;
        layer.tileV = (rec.flags & kLayerTileV) ? 1 : 0;
        exported.push_back(std::move(layer));
    }
    ModelExportInfo info;
    info.modelFormat = modelFormatId;
    info.modelFile = modelFileName;
    info.fileName = AbsolutePath(path);
    info.model = model;
    const Point3f& color = ThePreferences().model;
    info.modelColor[0] = color.x;
    info.modelColor[1] = color.y;
    info.modelColor[2] = color.z;
    info.numLayers = static_cast<uint32_t>(exported.size());
    // Points into the local vector, so the records are valid only during the ExportModel call;
    // with no layers it is null and the count is 0.
    info.layers = exported.empty() ? nullptr : exported.data();
    return PluginHost::Get().ExportModel(formatId, &info);
}
