// ovbake: bakes an Orvana PRO project into one texture without a display,
// exactly as "Generate Global Map" does, and writes it through the image
// plug-ins. Messages go to stderr as "caption: text"; the exit status is 0
// on success, 1 when the bake failed and 2 for a malformed command line or an
// output that names one of the project's own files.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "kernel/DisplayText.h"
#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/TriMesh.h"
#include "mapping/LayerMapping.h"
#include "platform/DecoderMessages.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/MappingEngine.h"
#include "project/OutputCheck.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "render/GlobalMap.h"
#include "render/Patchwork.h"
#include "render/RenderStrings.h"
#include "render/RenderViews.h"
#include "tools/bake/BakeOptions.h"

namespace {

// Bakes of at least this many pixels or faces report their stages.
constexpr uint64_t kBigPixels = 2048ull * 2048ull;
constexpr uint32_t kBigFaces = 200000;

void Fail(const std::string& text) {
    std::fprintf(stderr, "ovbake: %s\n", text.c_str());
}

std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The first image format that writes colour images and lists the file's
// extension in its pattern ("*.png", "*.jpg;*.jpeg"); 0 when none does.
uint32_t WriteFormatFor(const std::string& file, std::string& known) {
    const std::string ext = Lower(std::filesystem::path(file).extension().string());
    PluginHost& host = PluginHost::Get();
    uint32_t found = 0;
    for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
        PluginImage* format = host.GetImageFormat(i);
        if (!format->CanWriteImage(kImgColor)) continue;
        String pattern;
        if (!format->GetFilePattern(pattern)) continue;
        std::string patterns = Lower(pattern.CStr());
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) end = patterns.size();
            std::string one = patterns.substr(start, end - start);
            if (one.rfind("*", 0) == 0) one.erase(0, 1);
            if (!one.empty() && one != ".*") {
                if (known.find(one) == std::string::npos) known += (known.empty() ? "" : " ") + one;
                if (found == 0 && one == ext) found = format->GetFormatID();
            }
            start = end + 1;
        }
    }
    return found;
}

// The first geometry format that exports and lists the file's extension in
// its pattern ("*.gltf;*.glb"); 0 when none does.
uint32_t ExportFormatFor(const std::string& file, std::string& known) {
    const std::string ext = Lower(std::filesystem::path(file).extension().string());
    PluginHost& host = PluginHost::Get();
    uint32_t found = 0;
    for (uint32_t i = 0; i < host.NumGeomFormats(); ++i) {
        PluginGeom* format = host.GetGeomFormat(i);
        String pattern;
        if (!format->CanExport() || !format->GetFilePattern(pattern)) continue;
        const std::string patterns = Lower(pattern.CStr());
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) end = patterns.size();
            std::string one = patterns.substr(start, end - start);
            if (one.rfind("*", 0) == 0) one.erase(0, 1);
            if (!one.empty() && one != ".*") {
                if (known.find(one) == std::string::npos) known += (known.empty() ? "" : " ") + one;
                if (found == 0 && one == ext) found = format->GetFormatID();
            }
            start = end + 1;
        }
    }
    return found;
}

bool IsGltf(const std::string& file) {
    const std::string ext = Lower(std::filesystem::path(file).extension().string());
    return ext == ".gltf" || ext == ".glb";
}

// Why the file cannot be written, or empty: its folder must exist and be
// writable, and the file itself must not be a folder.
std::string OutputProblem(const std::string& file) {
    std::filesystem::path path = std::filesystem::absolute(file);
    const std::filesystem::path folder = path.parent_path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder.string() + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder.string() + ": " + std::strerror(errno);
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path.string() + " is a folder";
    return std::string();
}

// A Multi-GMG set is written into a hidden folder beside its files and moved
// into place only once every file of the set is complete, so that a run
// failing part-way leaves neither a partial set nor a half-replaced earlier
// one.
class StagedSet {
  public:
    // Makes the folder in the output's folder; false when it cannot be made.
    bool Create(const std::string& finalFolder) {
        folder = finalFolder;
        std::string pattern = finalFolder + "/.ovbake-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        stage = pattern;
        return true;
    }
    ~StagedSet() { Discard(); }
    StagedSet() = default;
    StagedSet(const StagedSet&) = delete;
    StagedSet& operator=(const StagedSet&) = delete;

    const std::string& Stage() const { return stage; }
    // The name a staged file gets in the output's folder.
    std::string Final(const std::string& staged) const {
        return folder + "/" + std::filesystem::path(staged).filename().string();
    }
    // Shows the final names in a text about staged files.
    std::string Unstaged(std::string text) const {
        if (stage.empty()) return text;
        for (size_t at = text.find(stage); at != std::string::npos; at = text.find(stage, at + folder.size()))
            text.replace(at, stage.size(), folder);
        return text;
    }
    // Moves the staged files over their final names. Every final name is
    // checked first, so that nothing is replaced when one of them cannot be;
    // false with the reason in problem otherwise.
    bool Commit(const std::vector<String>& staged, std::string& problem) {
        for (const String& file : staged) {
            const std::string target = Final(file.CStr());
            struct stat st {};
            if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                problem = "cannot write \"" + target + "\": it is a folder";
                return false;
            }
        }
        for (const String& file : staged) {
            const std::string target = Final(file.CStr());
            if (std::rename(file.CStr(), target.c_str()) != 0) {
                problem = "cannot write \"" + target + "\": " + std::strerror(errno);
                return false;
            }
        }
        return true;
    }
    // Removes the folder and whatever is still staged in it.
    void Discard() {
        if (stage.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(stage, ec);
        stage.clear();
    }

  private:
    std::string folder;
    std::string stage;
};

// The headless services, telling staged files by their final names.
class BakeUI final : public UIServices {
  public:
    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override {
        return inner.MessageBox(staged != nullptr ? staged->Unstaged(text) : text, caption, flags);
    }
    bool FileDialog(FileDialogRequest& request, std::string& path) override {
        return inner.FileDialog(request, path);
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }

    const StagedSet* staged = nullptr;

  private:
    HeadlessUIServices inner;
};

// The layout the user asked for: "model", a layer name, or a position in the
// layer list counted from 1. kNoGlobalMapTarget when none matches.
int32_t ResolveTarget(const std::string& text) {
    Project& project = TheProject();
    if (text == "model") return kModelUVTarget;
    for (uint32_t i = 0; i < project.layerInfos.Count(); ++i) {
        const LayerInfo* info = project.layerInfos[i];
        if (info != nullptr && info->name == text.c_str()) return static_cast<int32_t>(info->layerIndex);
    }
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 10) {
        const uint32_t position = static_cast<uint32_t>(std::stoul(text));
        if (position >= 1 && position <= project.layerInfos.Count())
            return static_cast<int32_t>(project.layerInfos[position - 1]->layerIndex);
    }
    return kNoGlobalMapTarget;
}

// Tells why the file may not be written when it names one of the project's
// inputs (the project file, the model, a layer's texture or alpha image).
bool NamesAnInput(const std::string& file) {
    const OutputClash clash = FindOutputClash(TheProject(), String(file.c_str()));
    if (!clash) return false;
    Fail(OutputClashText(TheProject(), clash, String(file.c_str())).CStr());
    return true;
}

// Why the project that was read has no model.
std::string NoModelReason(const std::string& projectFile) {
    const Project& project = TheProject();
    const std::string name = "the project \"" + EscapeForDisplay(projectFile) + "\" has no model: ";
    switch (project.storedModelKind) {
        case kModelFile:
            return name + "its model \"" + EscapeForDisplay(project.unloadedModelFile.CStr()) +
                   "\" could not be loaded (the reason is given above)";
        case kModelEmbeddedState:
            return name +
                   "its model came from a live link, and a project keeps only the state of such a model";
        default:
            return name + "it was saved without one; import a model into it first";
    }
}

std::string TargetList() {
    Project& project = TheProject();
    std::string list;
    if (project.modelUVs != nullptr)
        list += "  model  " +
                std::string(LoadRenderString(RenderStr::kModelUVTarget, "(model's UV coordinates)").CStr()) +
                "\n";
    for (uint32_t i = 0; i < project.layerInfos.Count(); ++i)
        list += "  " + std::to_string(i + 1) + "  " + project.layerInfos[i]->name.CStr() + "\n";
    return list.empty() ? std::string("  (the project has neither texture coordinates nor layers)\n") : list;
}

// --patchwork: the project's layers packed into one atlas, as "Create
// Patchwork" does; with --save-project the project with its new layer is
// written too (atomically; it may replace the project that was read).
int Patchwork(const BakeOptions& options, const std::string& output, uint32_t formatId) {
    Project& project = TheProject();
    std::string saveAs;
    if (options.saveProject) {
        saveAs = std::filesystem::absolute(*options.saveProject).lexically_normal().string();
        const std::string problem = OutputProblem(saveAs);
        if (!problem.empty()) {
            Fail("cannot write \"" + *options.saveProject + "\": " + problem);
            return 1;
        }
        if (saveAs == output || SameFile(String(saveAs.c_str()), String(output.c_str()))) {
            Fail("the saved project and the image would be the same file \"" + output + "\"");
            return 2;
        }
        // Updating the project that was read is what the option is for;
        // every other input stays untouched.
        const OutputClash clash = FindOutputClash(project, String(saveAs.c_str()));
        if (clash && clash.input != ProjectInput::kProjectFile) {
            Fail(OutputClashText(project, clash, String(saveAs.c_str())).CStr());
            return 2;
        }
    }

    PatchworkRequest request = DefaultPatchworkRequest();
    const std::string widthText = options.widthText.value_or(std::to_string(request.width));
    const std::string heightText = options.heightText.value_or(std::to_string(request.height));
    PatchworkField field = PatchworkField::kNone;
    if (!ValidatePatchworkDialog(widthText.c_str(), heightText.c_str(), output.c_str(), request.width,
                                 request.height, field))
        return 1;
    if (options.layerName) request.layerName = options.layerName->c_str();
    if (options.baseColor) std::memcpy(request.baseColor, options.baseColor->data(), 3);
    if (options.background) std::memcpy(request.backgroundColor, options.background->data(), 3);
    request.fileName = output.c_str();
    request.formatId = formatId;
    request.collapse = options.collapse;
    const TriMesh* mesh = project.model != nullptr ? project.model->GetRenderMesh() : nullptr;
    if (static_cast<uint64_t>(request.width) * request.height >= kBigPixels ||
        (mesh != nullptr && mesh->numFaces >= kBigFaces)) {
        request.progress = [](const String& stage) { std::fprintf(stderr, "ovbake: %s\n", stage.CStr()); };
    }
    if (!GeneratePatchwork(request)) return 1;
    std::printf("%s\n", output.c_str());
    if (!saveAs.empty()) {
        // The project's own warnings and a failed write are told on stderr;
        // the earlier file stays as it was.
        if (!project.SaveDocument(String(saveAs.c_str()))) return 1;
        std::printf("%s\n", saveAs.c_str());
    }
    return 0;
}

// The project's model with one layer: the baked map over every face, on the
// coordinates the map was baked in (the model's own or the target layer's).
bool ExportBakedModel(const GlobalMapRequest& request, const std::string& map, const std::string& file,
                      uint32_t formatId) {
    Project& project = TheProject();
    const UVMesh* uv = request.target == kModelUVTarget
                           ? project.modelUVs
                           : Mapping().GetLayerUVMesh(static_cast<uint32_t>(request.target));
    const TriMesh* mesh = project.model != nullptr ? project.model->GetRenderMesh() : nullptr;
    if (uv == nullptr || mesh == nullptr) {
        Fail("the target has no texture coordinates to export the model with");
        return false;
    }
    ModelExportLayer layer;
    layer.name = std::filesystem::path(map).stem().string().c_str();
    layer.texFile = map.c_str();
    layer.uv = uv;
    layer.faces.SetSize(mesh->numFaces);
    layer.faces.SetAll(1);
    ModelExportInfo info;
    info.modelFormat = project.modelFormatId;
    info.modelFile = project.modelFileName;
    info.fileName = file.c_str();
    info.model = project.model;
    const Point3f& color = ThePreferences().model;
    info.modelColor[0] = color.x;
    info.modelColor[1] = color.y;
    info.modelColor[2] = color.z;
    info.numLayers = 1;
    info.layers = &layer;
    // A failed write is told on stderr by the host; the earlier file stays.
    return PluginHost::Get().ExportModel(formatId, &info);
}

int Bake(const BakeOptions& options) {
    BakeUI ui;
    SetUIServices(&ui);
    // Outlives the cleanup below, which may still show messages.
    StagedSet staged;
    RegisterProgramStrings();
    InstallMappingEngine();
    RenderViews views;
    SetProjectViews(&views);
    TheUndoManager().Install();

    struct Cleanup {
        ~Cleanup() {
            TheProject().Clear();
            SetProjectViews(nullptr);
            PluginHost::Get().UnloadPlugins();
            SetUIServices(nullptr);
        }
    } cleanup;

    const std::string folder = ProgramFolder();
    PluginHost::Get().LoadPlugins(String(folder.c_str()));
    PluginHost::Get().LoadPlugins(String((folder + "/Plugins").c_str()));
    if (PluginHost::Get().CountImageWriters(kImgColor) == 0) {
        Fail("no image format plug-in that writes images was found in " + folder + " or " + folder +
             "/Plugins");
        return 1;
    }
    const std::string problem = OutputProblem(options.output);
    if (!problem.empty()) {
        Fail("cannot write \"" + options.output + "\": " + problem);
        return 1;
    }
    std::string known;
    const uint32_t formatId = WriteFormatFor(options.output, known);
    if (formatId == 0) {
        Fail("no image format writes \"" + options.output + "\"; use one of the extensions " + known);
        return 1;
    }
    const std::string output = std::filesystem::absolute(options.output).lexically_normal().string();

    // Opening a pipe or a device would wait for a writer or read forever.
    struct stat st {};
    if (::stat(options.project.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        Fail("cannot read \"" + options.project +
             "\": it is not a project file but a pipe, socket or device");
        return 1;
    }
    // The project's own warnings (missing images, a changed model) are shown
    // on stderr while it loads; a project that cannot be read is reported
    // there too.
    Project& project = TheProject();
    if (!project.OpenDocument(String(options.project.c_str()))) return 1;
    // Without a model there is nothing to bake onto; say why rather than
    // let the renderer report missing texture coordinates.
    if (project.model == nullptr) {
        Fail(NoModelReason(options.project));
        return 1;
    }
    // Nothing is written over a file the project reads; every file of a
    // Multi-GMG set is checked before the first is baked.
    if (NamesAnInput(options.output) || NamesAnInput(output)) return 2;
    if (options.patchwork) return Patchwork(options, output, formatId);
    if (options.multi)
        for (const String& file : MultiGMGFileNames(String(output.c_str())))
            if (NamesAnInput(file.CStr())) return 2;

    // --export-model: the model goes out with the map as its one material;
    // neither it nor the files a .gltf brings along may name an input or the
    // map.
    std::string modelOut;
    uint32_t modelFormat = 0;
    if (options.exportModel) {
        modelOut = std::filesystem::absolute(*options.exportModel).lexically_normal().string();
        const std::string why = OutputProblem(modelOut);
        if (!why.empty()) {
            Fail("cannot write \"" + *options.exportModel + "\": " + why);
            return 1;
        }
        std::string formats;
        modelFormat = ExportFormatFor(modelOut, formats);
        if (modelFormat == 0) {
            Fail("no model format writes \"" + *options.exportModel + "\"; use one of the extensions " +
                 formats);
            return 1;
        }
        if (modelOut == output || SameFile(String(modelOut.c_str()), String(output.c_str()))) {
            Fail("the model and the map would be the same file \"" + output + "\"");
            return 2;
        }
        const std::string mapExt = Lower(std::filesystem::path(output).extension().string());
        if (IsGltf(modelOut) && mapExt != ".png" && mapExt != ".jpg" && mapExt != ".jpeg") {
            Fail("a glTF model carries only PNG and JPEG images; bake the map as .png or .jpg");
            return 2;
        }
        std::vector<std::string> outputs{modelOut};
        if (Lower(std::filesystem::path(modelOut).extension().string()) == ".gltf") {
            const std::string stem =
                (std::filesystem::path(modelOut).parent_path() / std::filesystem::path(modelOut).stem())
                    .string();
            outputs.insert(outputs.end(), {stem + ".bin", stem + "_0.png", stem + "_0.jpg"});
        }
        for (const std::string& file : outputs)
            if (NamesAnInput(file)) return 2;
    }

    GlobalMapRequest request = DefaultGlobalMapRequest();
    request.target = ResolveTarget(options.target.value_or("model"));
    if (request.target == kNoGlobalMapTarget) {
        Fail("unknown target \"" + options.target.value_or("model") + "\"; the project offers:\n" +
             TargetList());
        return 1;
    }
    const std::string widthText = options.widthText.value_or(std::to_string(request.width));
    const std::string heightText = options.heightText.value_or(std::to_string(request.height));
    GlobalMapField field = GlobalMapField::kNone;
    if (!ValidateGlobalMapDialog(widthText.c_str(), heightText.c_str(), true, output.c_str(), request.width,
                                 request.height, field))
        return 1;
    if (options.baseColor) std::memcpy(request.baseColor, options.baseColor->data(), 3);
    if (options.background) std::memcpy(request.backgroundColor, options.background->data(), 3);
    request.fileName = output.c_str();
    request.formatId = formatId;
    request.collapse = false;
    request.padding = options.padding.value_or(0);
    if (options.multi && !MultiGMGAvailable()) {
        Fail("--multi needs a model made of more than one sub-object");
        return 1;
    }
    request.multi = options.multi;
    if (request.multi) {
        const std::string folder = std::filesystem::path(output).parent_path().string();
        if (!staged.Create(folder)) {
            Fail("cannot write into \"" + folder + "\": " + std::strerror(errno));
            return 1;
        }
        request.fileName = (staged.Stage() + "/" + std::filesystem::path(output).filename().string()).c_str();
        ui.staged = &staged;
    }

    const TriMesh* mesh = project.model != nullptr ? project.model->GetRenderMesh() : nullptr;
    const bool big = static_cast<uint64_t>(request.width) * request.height >= kBigPixels ||
                     (mesh != nullptr && mesh->numFaces >= kBigFaces) || request.multi;
    if (big) {
        // The stages are told once the renderer exists, so that a bake that
        // cannot start reports only why.
        const std::string header = "baking " + std::to_string(request.width) + " x " +
                                   std::to_string(request.height) + " from " + options.project;
        request.progress = [header, &staged, told = false](const String& stage) mutable {
            if (!told) std::fprintf(stderr, "ovbake: %s\n", header.c_str());
            told = true;
            std::fprintf(stderr, "ovbake: %s\n", staged.Unstaged(stage.CStr()).c_str());
        };
    }

    std::vector<String> written;
    // A failed Multi-GMG run leaves no part of its set behind: the staged
    // files go with their folder.
    if (!GenerateGlobalMap(request, &written)) return 1;
    if (request.multi) {
        std::string problem;
        if (!staged.Commit(written, problem)) {
            Fail(problem);
            return 1;
        }
        for (String& file : written) file = staged.Final(file.CStr()).c_str();
    }
    for (const String& file : written) std::printf("%s\n", file.CStr());
    if (!modelOut.empty()) {
        if (!ExportBakedModel(request, output, modelOut, modelFormat)) return 1;
        std::printf("%s\n", modelOut.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The decoders' own complaints stay off stderr; each file gets one
    // message of ours.
    InstallDecoderMessageFilter();
    std::vector<std::string> args(argv + 1, argv + argc);
    BakeOptions options;
    std::string error;
    if (!ParseBakeOptions(args, options, error)) {
        Fail(error);
        std::fprintf(stderr, "Try 'ovbake --help'.\n");
        return 2;
    }
    if (options.help) {
        std::fputs(BakeUsage(), stdout);
        return 0;
    }
    try {
        return Bake(options);
    } catch (const FException& e) {
        String text;
        e.GetErrorMsg(text, options.project.c_str(), 0);
        Fail(text.CStr());
    } catch (const std::bad_alloc&) {
        Fail("out of memory");
    }
    return 1;
}
