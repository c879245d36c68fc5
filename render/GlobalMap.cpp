/*
 * Renders the model, laid out by a mapping target's texture coordinates, into one image file or
 * into one file per hierarchy node that owns faces. GenerateGlobalMap creates a GlobalMapPixmap,
 * gives its renderer the colours and the target, and has RenderInto fill the raster that is then
 * written. A single map can afterwards be collapsed into a layer. The dialog's side is here too:
 * the target list, the file names and the field checks, with the settings of a successful run
 * remembered for DefaultGlobalMapRequest.
 */
#include "render/GlobalMap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/HierObject.h"
#include "kernel/MessageFormat.h"
#include "kernel/TriMesh.h"
#include "kernel/UIServices.h"
#include "plugin/HostServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectRecords.h"
#include "render/IslandPadding.h"
#include "render/RenderStrings.h"

String LoadRenderString(uint16_t id, const char* fallback) {
    String text;
    // The fallback is used only when loading the resource fails.
    if (!text.LoadResString(id)) text = fallback;
    return text;
}

namespace {

bool gCollapseChecked = false;

void ShowError(uint16_t caption, const char* captionFallback, uint16_t message, const char* messageFallback) {
    ShowDialogBox(LoadRenderString(message, messageFallback), LoadRenderString(caption, captionFallback),
                  kDlgOK | kDlgIconStop);
}

void ShowGenerationError(uint16_t message, const char* fallback) {
    ShowError(RenderStr::kGlobalMapCaption, "Global Map Generation", message, fallback);
}

void ReportPixmapError(GLPixmap::GLPixmapErr code) {
    switch (code) {
        case GLPixmap::kInsufficientResources:
            ShowGenerationError(RenderStr::kNoResources,
                                "The global map could not be generated because of insufficient system "
                                "resources.");
            break;
        case GLPixmap::kOpenGLError:
            ShowGenerationError(RenderStr::kOpenGLError,
                                "The global map could not be generated because of an OpenGL error.");
            break;
        case GLPixmap::kSizeTooLarge:
        default:
            ShowGenerationError(RenderStr::kTooLarge,
                                "The global map could not be generated because the specified output size is "
                                "too large. Please reduce the output image size.");
            break;
    }
}

// Depth first, a node before its children: the nodes that own faces.
void CollectFaceNodes(const HierObjNode* node, std::vector<const HierObjNode*>& out) {
    if (node == nullptr) return;
    std::vector<const HierObjNode*> stack{node};
    while (!stack.empty()) {
        const HierObjNode* n = stack.back();
        stack.pop_back();
        if (n->faceCount > 0) out.push_back(n);
        // Pushed last to first, so that the stack hands the children out first to last. This order
        // decides which number a node's file gets.
        for (uint32_t i = n->NumChildren(); i > 0; --i) stack.push_back(n->GetChild(i - 1));
    }
}

HierObject* ModelHierarchy() {
    GeomObject* model = TheProject().model;
    // The class check is what makes the cast below valid. Callers get null for a missing model as
    // well as for one without a hierarchy.
    if (model == nullptr || !model->IsSubClassOf(kHierObjectClassID)) return nullptr;
    return static_cast<HierObject*>(model);
}

void Progress(const GlobalMapRequest& request, const String& text) {
    if (request.progress) request.progress(text);
}

}  // namespace

// Hands out the flag itself, so a caller can change what the next default request has in collapse.
bool& GlobalMapCollapseChecked() {
    return gCollapseChecked;
}

GlobalMapRequest DefaultGlobalMapRequest() {
    const GlobalMapSettings& remembered = TheGlobalMapSettings();
    GlobalMapRequest request;
    request.width = remembered.width;
    request.height = remembered.height;
    // Until a run has stored its colours, the preferences supply them.
    if (remembered.colorsSet) {
        std::memcpy(request.baseColor, remembered.baseColor, 3);
        std::memcpy(request.backgroundColor, remembered.backgroundColor, 3);
    } else {
        ColorToBytes(ThePreferences().model, request.baseColor);
        ColorToBytes(ThePreferences().background, request.backgroundColor);
    }
    request.fileName = remembered.outputFile;
    request.formatId = remembered.imageFormat;
    request.collapse = gCollapseChecked;
    return request;
}

std::vector<GlobalMapTarget> GlobalMapTargets() {
    Project& project = TheProject();
    std::vector<GlobalMapTarget> targets;
    if (project.model != nullptr && project.modelUVs != nullptr)
        targets.push_back(
            {LoadRenderString(RenderStr::kModelUVTarget, "(model's UV coordinates)"), kModelUVTarget});
    // The entries follow the order of layerInfos, which need not be that of the layer indices, so
    // each one carries its own index. Infos that are null or whose layer no longer exists are left
    // out.
    for (uint32_t i = 0; i < project.layerInfos.Count(); ++i) {
        const LayerInfo* info = project.layerInfos[i];
        if (info != nullptr && project.IsLayer(info->layerIndex))
            targets.push_back({info->name, static_cast<int32_t>(info->layerIndex)});
    }
    return targets;
}

bool MultiGMGAvailable() {
    const HierObject* hier = ModelHierarchy();
    return hier != nullptr && hier->root != nullptr && hier->root->CountDescendants(1, 1) > 1;
}

// Puts the number between the base name and the extension. With the fallback format, "out/map.tga"
// and 3 give "out/map03.tga".
String MultiGMGFileName(const String& chosen, uint32_t number) {
    const std::string path(chosen.CStr());
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // A dot in a folder name, or one that starts the file name, doesn't begin an extension:
    // "a.b/map" with number 1 becomes "a.b/map01", and ".map" becomes ".map01".
    if (dot == std::string::npos || dot < nameStart || dot == nameStart) dot = path.size();
    const String base(path.substr(0, dot).c_str());
    const String extension(path.substr(dot).c_str());
    return String(FormatMessageText(LoadRenderString(RenderStr::kMultiFileName, "%1%2!02d!").CStr(),
                                    {base, number})
                      .c_str()) +
           extension;
}

// Walks the nodes and counts from 1 just as GenerateGlobalMap does, so the names match the files a
// multi run writes. The two must be changed together.
std::vector<String> MultiGMGFileNames(const String& chosen) {
    std::vector<String> names;
    const HierObject* hier = ModelHierarchy();
    if (hier == nullptr || hier->root == nullptr) return names;
    std::vector<const HierObjNode*> nodes;
    CollectFaceNodes(hier->root, nodes);
    for (uint32_t number = 1; number <= nodes.size(); ++number)
        names.push_back(MultiGMGFileName(chosen, number));
    return names;
}

// Accepts decimal digits with spaces or tabs around them, so " 512 " gives 512, while an empty
// text, "0", "-5" and "12px" fail. On failure value is left untouched.
bool ParseOutputDimension(const char* text, uint32_t& value) {
    if (text == nullptr) return false;
    const char* s = text;
    while (*s == ' ' || *s == '\t') ++s;
    const char* digits = s;
    uint64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        // Tested after each digit, so v never exceeds the 32-bit maximum before the next
        // multiplication and the 64-bit arithmetic can't overflow. "4294967295" still passes,
        // "4294967296" doesn't.
        if (v > std::numeric_limits<uint32_t>::max()) return false;
        ++s;
    }
    if (s == digits) return false;
    while (*s == ' ' || *s == '\t') ++s;
    if (*s != '\0' || v < 1) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Finds the first problem without showing anything, in the order dimensions, target, file. The
// width and height are written only when all the checks pass.
GlobalMapCheck CheckGlobalMapDialog(const char* widthText, const char* heightText, bool targetSelected,
                                    const char* fileName, uint32_t& width, uint32_t& height) {
    GlobalMapCheck check;
    uint32_t w = 0, h = 0;
    const bool widthOk = ParseOutputDimension(widthText, w);
    const bool heightOk = ParseOutputDimension(heightText, h);
    if (!widthOk || !heightOk) {
        // When both dimensions are bad, the width is named first.
        check.field = widthOk ? GlobalMapField::kHeight : GlobalMapField::kWidth;
        check.caption = RenderStr::kInvalidDimensionsCaption;
        check.message = RenderStr::kInvalidDimensions;
        return check;
    }
    if (!targetSelected) {
        check.field = GlobalMapField::kTarget;
        check.caption = RenderStr::kNoTargetCaption;
        check.message = RenderStr::kNoTarget;
        return check;
    }
    if (fileName == nullptr || fileName[0] == '\0') {
        check.field = GlobalMapField::kFile;
        check.caption = RenderStr::kNoFileCaption;
        check.message = RenderStr::kNoFile;
        return check;
    }
    width = w;
    height = h;
    return check;
}

bool ValidateGlobalMapDialog(const char* widthText, const char* heightText, bool targetSelected,
                             const char* fileName, uint32_t& width, uint32_t& height, GlobalMapField& focus) {
    const GlobalMapCheck check =
        CheckGlobalMapDialog(widthText, heightText, targetSelected, fileName, width, height);
    // Set on success as well, so the caller doesn't keep an old focus field.
    focus = check.field;
    if (check.Passed()) return true;
    String text, caption;
    text.LoadResString(check.message);
    caption.LoadResString(check.caption);
    ShowDialogBox(text, caption, kDlgOK | kDlgIconStop);
    return false;
}

GlobalMapPixmap::~GlobalMapPixmap() {
    // Called here so that the teardown runs while the renderer member still exists; the base
    // destructor would come too late for that.
    Destroy();
}

void GlobalMapPixmap::OnSize(uint32_t w, uint32_t h) {
    // Create calls this while the context is current. Its handler catches the throw, destroys the
    // half-made pixmap and passes the code on.
    if (!renderer.SetSize(w, h)) throw kSizeTooLarge;
}

void GlobalMapPixmap::RenderPixmap() {
    renderer.Render(nullptr);
}

// Binds the context, draws and leaves the finished image in the raster with the context unbound,
// so it can be called repeatedly on one pixmap. A padding of 0 skips the coverage pass.
void GlobalMapPixmap::RenderInto(const BitArray* extraHidden, uint32_t padding) {
    MakeCurrent();
    std::vector<uint8_t> covered;
    if (padding > 0) {
        // The islands first, into the raster, which the render then replaces.
        renderer.RenderCoverage(extraHidden);
        ReadPixels(Bits());
        // The coverage needs its own copy, because Release below overwrites the raster with the
        // real image.
        covered = CoverageFromRaster(Bits(), Width(), Height(), RowBytes(Width()));
    }
    renderer.Render(extraHidden);
    Release();
    // Has to follow Release, which would otherwise replace the grown pixels with the drawn ones.
    if (padding > 0) GrowIslands(Bits(), Width(), Height(), RowBytes(Width()), covered, padding);
}

// written may be null. It receives the files of a successful run; when a write fails in a multi
// run, it receives those finished before the failure. Other failures leave it untouched.
bool GenerateGlobalMap(const GlobalMapRequest& request, std::vector<String>* written) {
    WaitCursor wait;
    Project& project = TheProject();
    // A live link request doesn't collapse, and a collapse rules out a multi run, since it takes a
    // single file.
    const bool collapse = request.collapse && !request.forLiveLink;
    const bool multi = request.multi && MultiGMGAvailable() && !collapse;

    std::unique_ptr<GlobalMapPixmap> pixmap(new (std::nothrow) GlobalMapPixmap);
    if (!pixmap) {
        ReportPixmapError(GLPixmap::kInsufficientResources);
        return false;
    }
    try {
        pixmap->Create(request.width, request.height, true);
    } catch (GLPixmap::GLPixmapErr code) {
        ReportPixmapError(code);
        return false;
    }

    UVRenderer& renderer = pixmap->renderer;
    renderer.baseColor = ColorFromBytes(request.baseColor);
    renderer.backgroundColor = ColorFromBytes(request.backgroundColor);
    // Two flags keep the messages apart: SetTarget returning false means the target has no
    // coordinates, while an exception means memory ran out.
    bool targetSet = false;
    bool outOfMemory = false;
    try {
        targetSet = renderer.SetTarget(request.target);
    } catch (GLPixmap::GLPixmapErr) {
        outOfMemory = true;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (!targetSet) {
        if (outOfMemory)
            ShowGenerationError(RenderStr::kNotEnoughMemory,
                                "The global map could not be generated because there is not enough memory.");
        else
            ShowGenerationError(RenderStr::kNoCoordinates,
                                "The global map could not be generated because the mapping target gives the "
                                "model no texture coordinates.");
        return false;
    }

    const Point2i size(static_cast<int32_t>(request.width), static_cast<int32_t>(request.height));
    std::vector<String> files;
    try {
        if (!multi) {
            Progress(request, String("Rendering"));
            pixmap->RenderInto(nullptr, request.padding);
            Progress(request, "Writing " + request.fileName);
            if (!PluginHost::Get().WriteImageFile(request.fileName, request.formatId, kImgColor, 0, size,
                                                  pixmap->Bits(), nullptr))
                return false;
            files.push_back(request.fileName);
        } else {
            std::vector<const HierObjNode*> nodes;
            // The hierarchy and its root can't be null here, because multi is set only when
            // MultiGMGAvailable has found both.
            CollectFaceNodes(ModelHierarchy()->root, nodes);
            const uint32_t numFaces = renderer.FlatMesh()->numFaces;
            BitArray hidden(numFaces);
            uint32_t number = 0;
            for (const HierObjNode* node : nodes) {
                // A 1 hides a face. Everything is hidden again for each node, then the node's own
                // range is shown.
                hidden.SetAll(1);
                // Keeps the subtraction below from wrapping. With 10 faces, a node that starts at
                // 8 and claims 5 shows min(5, 2) = 2 faces. A node that starts past the end still
                // gets its file, so the numbering stays in step with MultiGMGFileNames.
                if (node->firstFace < numFaces) {
                    const uint32_t count = std::min(node->faceCount, numFaces - node->firstFace);
                    hidden.SetRange(node->firstFace, count, 0);
                }
                const String file = MultiGMGFileName(request.fileName, ++number);
                Progress(request, "Rendering " + node->name);
                pixmap->RenderInto(&hidden, request.padding);
                Progress(request, "Writing " + file);
                if (!PluginHost::Get().WriteImageFile(file, request.formatId, kImgColor, 0, size,
                                                      pixmap->Bits(), nullptr)) {
                    if (written != nullptr) *written = files;
                    return false;
                }
                files.push_back(file);
            }
        }
    } catch (GLPixmap::GLPixmapErr code) {
        ReportPixmapError(code);
        return false;
    } catch (const std::bad_alloc&) {
        ShowGenerationError(RenderStr::kNotEnoughMemory,
                            "The global map could not be generated because there is not enough memory.");
        return false;
    }
    if (written != nullptr) *written = files;

    // The pixmap goes before the collapse so that the reloaded layer is sized
    // by the restored budget.
    pixmap.reset();
    if (collapse) {
        uint32_t layer = static_cast<uint32_t>(request.target);
        LayerInfo* created = nullptr;
        if (request.target == kModelUVTarget) {
            // The model's own coordinates belong to no layer: the map goes into
            // a new layer, whose gizmo follows the model's coordinates.
            created = project.NewLayer(nullptr);
            layer = created->layerIndex;
        }
        if (!project.CollapseToLayer(layer, request.fileName)) {
            // Only a layer made by this run is removed; a layer the user chose as the target
            // stays.
            if (created != nullptr) project.DeleteLayer(layer);
            return false;
        }
        project.modified = 1;
    }

    // Reached only after the files and any collapse have succeeded, so a failed run doesn't change
    // the remembered settings.
    GlobalMapSettings& remembered = TheGlobalMapSettings();
    remembered.width = request.width;
    remembered.height = request.height;
    remembered.colorsSet = 1;
    std::memcpy(remembered.baseColor, request.baseColor, 3);
    std::memcpy(remembered.backgroundColor, request.backgroundColor, 3);
    remembered.outputFile = request.fileName;
    remembered.imageFormat = request.formatId;
    // Keeps the choice as requested, not the local collapse, which is false for a live link run.
    gCollapseChecked = request.collapse;
    return true;
}
