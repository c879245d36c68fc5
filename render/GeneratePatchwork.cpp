/*
 * Packs the patches of the project's layers into one atlas image and brings that image back as a
 * layer. GeneratePatchwork follows the whole path: build, measure and order the patches, create
 * the pixmap, lay the patches out, compute their UVs, render, write the file, and only then add
 * the layer. PreparePatchworkPreview takes the same path without a pixmap and stops at the UVs.
 * The remaining functions give a dialog its defaults, field checks and layer order, and a
 * successful run leaves its settings in gLast for the next one.
 */
#include <cstring>
#include <memory>
#include <new>

#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/MessageFormat.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "mapping/Gizmo.h"
#include "plugin/HostServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/OutputCheck.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"
#include "render/GlobalMap.h"
#include "render/Patchwork.h"
#include "render/PatchworkStrings.h"
#include "render/RenderStrings.h"

namespace {

// The settings of the last successful generation of this run.
bool gRemembered = false;
PatchworkRequest gLast;

void ShowPatchworkError(const String& text) {
    ShowDialogBox(text, LoadRenderString(PatchworkStr::kCaption, "Patchwork"), kDlgOK | kDlgIconStop);
}

void ShowPatchworkError(uint16_t id) {
    ShowPatchworkError(LoadRenderString(id, ""));
}

void ReportPixmapError(GLPixmap::GLPixmapErr code) {
    switch (code) {
        case GLPixmap::kInsufficientResources:
            ShowPatchworkError(PatchworkStr::kNoResources);
            break;
        case GLPixmap::kOpenGLError:
            ShowPatchworkError(PatchworkStr::kOpenGLError);
            break;
        case GLPixmap::kSizeTooLarge:
        // A code outside the enum is also reported as a size that is too large.
        default:
            ShowPatchworkError(PatchworkStr::kTooLarge);
            break;
    }
}

void Progress(const PatchworkRequest& request, const char* text) {
    if (request.progress) request.progress(String(text));
}

}  // namespace

// Fills layoutOrder with indices into job.patches: first the patches of the listed layers, in list
// order, then the rest in their existing order. Patches of layers 3, 5, 3 with the order {5, 3}
// give 1, 0, 2; an empty order gives 0, 1, 2. The taken marks keep a layer that is listed twice
// from adding its patches twice.
void ApplyPatchLayerOrder(PatchworkJob& job, const std::vector<uint32_t>& layerOrder) {
    std::vector<uint32_t> order;
    std::vector<uint8_t> taken(job.patches.size(), 0);
    for (const uint32_t layer : layerOrder)
        for (size_t i = 0; i < job.patches.size(); ++i)
            if (!taken[i] && !job.patches[i].excluded && job.patches[i].layer == layer) {
                order.push_back(static_cast<uint32_t>(i));
                taken[i] = 1;
            }
    // Excluded and unlisted patches are appended too, so that layoutOrder holds each patch index
    // exactly once.
    for (size_t i = 0; i < job.patches.size(); ++i)
        if (!taken[i]) order.push_back(static_cast<uint32_t>(i));
    job.layoutOrder = std::move(order);
}

// Index 0 is the top. Returns where the item ends up, so that a selection can follow it; an index
// past the end comes back unchanged and the order stays as it was. Moving index 0 of {7, 8, 9}
// backward gives {8, 7, 9} and returns 1.
size_t MovePatchInOrder(std::vector<uint32_t>& order, size_t index, PatchMove move) {
    if (index >= order.size()) return index;
    size_t to = index;
    switch (move) {
        case PatchMove::kToTop:
            to = 0;
            break;
        case PatchMove::kToBottom:
            to = order.size() - 1;
            break;
        case PatchMove::kForward:
            to = index > 0 ? index - 1 : 0;
            break;
        case PatchMove::kBackward:
            to = index + 1 < order.size() ? index + 1 : index;
            break;
    }
    const uint32_t item = order[index];
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(index));
    // The target is at most the old size minus one, which is the end position after the erase, so
    // the insert stays in range.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), item);
    return to;
}

// Cell borders count as inside on all four sides, so a point on a border shared by two cells goes
// to the patch with the lower index. Returns -1 when no placed patch contains the point.
int32_t PatchAtPoint(const PatchworkJob& job, float x, float y) {
    for (size_t i = 0; i < job.patches.size(); ++i) {
        const Patch& p = job.patches[i];
        if (p.excluded || !p.placed) continue;
        if (x >= p.cell.minX && x <= p.cell.maxX && y >= p.cell.minY && y <= p.cell.maxY)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool PreparePatchworkPreview(PatchworkJob& job, uint32_t width, uint32_t height,
                             const std::vector<uint32_t>& layerOrder, bool& tilingShown) {
    job.tilingShown = tilingShown;
    BuildPatches(job);
    // Copied back before the layout, so the caller gets the flag even when the patches don't fit
    // and the result is false.
    tilingShown = job.tilingShown;
    MeasurePatches(job);
    ApplyPatchLayerOrder(job, layerOrder);
    job.width = width;
    job.height = height;
    if (!LayoutPatches(job)) return false;
    BuildPatchworkUVs(job);
    return true;
}

bool CanCreatePatchwork() {
    const Project& project = TheProject();
    return project.HasModel() && project.NumLayers() > 0;
}

PatchworkRequest DefaultPatchworkRequest() {
    if (gRemembered) {
        PatchworkRequest request = gLast;
        request.layerOrder.clear();
        // gLast keeps this flag as the last run was given it, so it has to be reset for a new
        // request.
        request.tilingShown = false;
        request.progress = nullptr;
        return request;
    }
    PatchworkRequest request;
    request.layerName = LoadRenderString(PatchworkStr::kLayerName, "Patchwork");
    ColorToBytes(ThePreferences().model, request.baseColor);
    ColorToBytes(ThePreferences().background, request.backgroundColor);
    return request;
}

// Checks the size before the file name and shows one message, for the first problem found. If both
// dimensions are bad, the focus goes to the width. The width and height outputs are written only
// when everything passes.
bool ValidatePatchworkDialog(const char* widthText, const char* heightText, const char* fileName,
                             uint32_t& width, uint32_t& height, PatchworkField& focus) {
    uint32_t w = 0, h = 0;
    // ParseOutputDimension accepts numbers from 1 up, so the patchwork's own minimum is tested on
    // top of it.
    const bool widthOk = ParseOutputDimension(widthText, w) && w >= kMinPatchworkSize;
    const bool heightOk = ParseOutputDimension(heightText, h) && h >= kMinPatchworkSize;
    if (!widthOk || !heightOk) {
        focus = widthOk ? PatchworkField::kHeight : PatchworkField::kWidth;
        const String format = LoadRenderString(PatchworkStr::kInvalidSize, "");
        ShowPatchworkError(String(FormatMessageText(format.CStr(), {kMinPatchworkSize}).c_str()));
        return false;
    }
    if (fileName == nullptr || fileName[0] == '\0') {
        focus = PatchworkField::kFile;
        ShowPatchworkError(PatchworkStr::kNoFile);
        return false;
    }
    focus = PatchworkField::kNone;
    width = w;
    height = h;
    return true;
}

// Lists the layers of the patches that are not excluded, in layout order, with one entry per
// patch. Patches of layers 3, 5, 3 with the order {5, 3} give 5, 3, 3. The ordering runs on a copy
// because it writes layoutOrder and the job is const.
std::vector<uint32_t> PatchworkLayoutOrder(const PatchworkJob& job, const std::vector<uint32_t>& layerOrder) {
    PatchworkJob copy;
    copy.patches.reserve(job.patches.size());
    for (const Patch& p : job.patches) {
        // ApplyPatchLayerOrder reads just these two fields, so the rest of a patch need not be
        // copied.
        Patch slim;
        slim.layer = p.layer;
        slim.excluded = p.excluded;
        copy.patches.push_back(std::move(slim));
    }
    ApplyPatchLayerOrder(copy, layerOrder);
    std::vector<uint32_t> layers;
    for (const uint32_t i : copy.layoutOrder)
        if (!copy.patches[i].excluded) layers.push_back(copy.patches[i].layer);
    return layers;
}

// Both output pointers may be null. newLayer is written only on success, but tilingShown is
// written as soon as the patches are built, so it also holds after a later failure.
bool GeneratePatchwork(const PatchworkRequest& request, uint32_t* newLayer, bool* tilingShown) {
    WaitCursor wait;
    Project& project = TheProject();
    if (project.model == nullptr) {
        ShowPatchworkError(PatchworkStr::kNoModel);
        return false;
    }
    // The atlas never replaces a file the project reads.
    if (!CheckOutputFile(project, request.fileName)) return false;

    std::unique_ptr<PatchworkJob> job(new (std::nothrow) PatchworkJob);
    if (!job) {
        ShowPatchworkError(PatchworkStr::kNoMemory);
        return false;
    }
    try {
        Progress(request, "Measuring patches");
        job->tilingShown = request.tilingShown;
        BuildPatches(*job);
        if (tilingShown != nullptr) *tilingShown = job->tilingShown;
        if (job->NumHeads() == 0) {
            ShowPatchworkError(PatchworkStr::kNoLayers);
            return false;
        }
        MeasurePatches(*job);
        ApplyPatchLayerOrder(*job, request.layerOrder);
    } catch (const std::bad_alloc&) {
        ShowPatchworkError(PatchworkStr::kNoMemory);
        return false;
    }
    job->baseColor = ColorFromBytes(request.baseColor);
    job->backgroundColor = ColorFromBytes(request.backgroundColor);
    job->width = request.width;
    job->height = request.height;

    // Declared after the job, so that on an early return the pixmap goes before the job it was
    // built from.
    std::unique_ptr<PatchworkPixmap> pixmap(new (std::nothrow) PatchworkPixmap(*job));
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

    if (!LayoutPatches(*job)) {
        ShowPatchworkError(PatchworkStr::kTooSmall);
        return false;
    }
    try {
        BuildPatchworkUVs(*job);
    } catch (const std::bad_alloc&) {
        ShowPatchworkError(PatchworkStr::kNoMemory);
        return false;
    }

    const Point2i size(static_cast<int32_t>(request.width), static_cast<int32_t>(request.height));
    try {
        Progress(request, "Rendering");
        // Create left the context unbound. Release copies the drawn pixels into the raster that
        // the file is written from.
        pixmap->MakeCurrent();
        pixmap->RenderPixmap();
        pixmap->Release();
    } catch (GLPixmap::GLPixmapErr code) {
        ReportPixmapError(code);
        return false;
    } catch (const std::bad_alloc&) {
        ShowPatchworkError(PatchworkStr::kNoMemory);
        return false;
    }
    // The image is written before the project changes, so that a failed
    // write leaves the layers as they were.
    Progress(request, "Writing");
    if (!PluginHost::Get().WriteImageFile(request.fileName, request.formatId, kImgColor, 0, size,
                                          pixmap->Bits(), nullptr))
        return false;
    // The pixmap goes first so that the new layer's texture is sized by the
    // restored budget.
    pixmap.reset();

    // Stays kNoLayer until AddLayer returns, which tells the handlers below whether there is a
    // layer to delete.
    uint32_t layer = LayerObserver::kNoLayer;
    try {
        layer = project.AddLayer(nullptr);
        LayerInfo* info = new LayerInfo(layer);
        info->name = request.layerName;
        project.InsertLayerInfo(info, nullptr);
        // After release() the job no longer owns the new UVs.
        project.Layer(layer).gizmo->SetCustomUVs(job->newUVs.release());
        project.model->SetAffectedFaces(layer, job->newFaces);
    } catch (const std::bad_alloc&) {
        if (layer != LayerObserver::kNoLayer) project.DeleteLayer(layer);
        ShowPatchworkError(PatchworkStr::kNoMemory);
        return false;
    } catch (const FException&) {
        if (layer != LayerObserver::kNoLayer) project.DeleteLayer(layer);
        ShowPatchworkError(PatchworkStr::kNoMemory);
        return false;
    }
    job.reset();

    // In both branches a failure removes the new layer again, but the image file already written
    // is left in place.
    if (request.collapse) {
        if (!project.CollapseToLayer(layer, request.fileName)) {
            project.DeleteLayer(layer);
            return false;
        }
    } else {
        if (project.OpenImageIntoLayer(request.fileName, layer, false) == LayerObserver::kNoLayer) {
            project.DeleteLayer(layer);
            return false;
        }
        TheUndoManager().Clear();
    }
    project.modified = 1;
    Views().PanelRebuild();
    Views().RedrawAllViewports();

    // Stored only here, so a failed run leaves the earlier settings in force.
    gLast = request;
    // The callback is dropped so that it can't outlive whatever it refers to.
    gLast.progress = nullptr;
    gLast.layerOrder.clear();
    gRemembered = true;
    // A collapse reports layer 0, not the index the layer was created with.
    if (newLayer != nullptr) *newLayer = request.collapse ? 0 : layer;
    return true;
}
