/*
 * Owns the model, the layer records and the layer infos, and keeps them in step while layers are
 * added, copied, deleted or collapsed and the model is replaced. Adding, copying or deleting a
 * layer and replacing the model or a texture first empty the undo history, whose records point
 * into these objects. TheProject installs the hooks through which the kernel asks for the layer
 * count and reports face-state changes, which are passed on to the views. Records are ordered by
 * layer index and infos by display order, so the two are matched through layerIndex, not by
 * position.
 */
#include "project/Project.h"

#include <memory>
#include <new>

#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/KernelHooks.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "project/MappingEngine.h"
#include "project/ProjectStrings.h"
#include "project/ProjectViews.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"

namespace {

// Set by TheProject and reset in the destructor, so a hook called outside the project's life finds
// null instead of a dead object.
Project* gProject = nullptr;

uint32_t ProjectLayerCount() {
    return gProject != nullptr ? gProject->NumLayers() : 0;
}

// An undo or redo changed the face state of the model: what is drawn from
// it is refreshed, and a relaxed layer whose faces changed is relaxed anew.
void ProjectFaceStateChanged(GeomObject* changed, FaceStateChange change, uint32_t layer) {
    // Changes to any object other than the installed model are ignored, for example one not yet
    // handed to ReplaceModel.
    if (gProject == nullptr || changed == nullptr || changed != gProject->model) return;
    ProjectViews& views = Views();
    switch (change) {
        case FaceStateChange::kSelection:
            views.FaceSelectionChanged();
            break;
        case FaceStateChange::kHidden:
            // Hidden faces are left out of every pass.
            views.InvalidateLists(kListsAll, kNoLayerForLists);
            views.FaceSelectionChanged();
            break;
        case FaceStateChange::kAffected:
            if (gProject->IsLayer(layer) && (gProject->Layer(layer).flags & kLayerRelax) != 0) {
                gProject->RebuildLayerMapping(layer);
            }
            views.InvalidateLists(kListsLayer, layer);
            views.FaceSelectionChanged();
            break;
    }
    views.RedrawAllViewports();
}

}  // namespace

// Destroys what each record owns, then resets the record, so a second pass over the same slot
// meets null pointers. The mapping is released while the gizmo and control points still exist.
void LayerTable::FreeItems(uint32_t n, LayerRecord* first) {
    for (uint32_t i = 0; i < n; ++i) {
        LayerRecord& rec = first[i];
        Mapping().ReleaseMapping(rec);
        delete rec.texture;
        delete rec.controlPoints;
        delete rec.gizmo;
        delete[] rec.renderBuffer;
        rec = LayerRecord{};
    }
}

void LayerInfoTable::FreeItems(uint32_t n, LayerInfo** first) {
    for (uint32_t i = 0; i < n; ++i) delete first[i];
}

Project::Project()
    : modified(0),
      keepModel(0),
      modelFormatId(0),
      model(nullptr),
      modelUVs(nullptr),
      fileVersion(kProjectVersion) {
    TheUndoManager();  // the history is the kernel's undo sink from now on
}

Project::~Project() {
    // At exit the windows are gone before the project: tell them nothing.
    SetProjectViews(nullptr);
    // Clear would otherwise spare the model and its UVs, and nothing would free them afterwards.
    keepModel = 0;
    Clear();
    if (gProject == this) {
        SetLayerCountHook(nullptr);
        SetFaceStateHook(nullptr);
        gProject = nullptr;
    }
}

// The hooks are installed once the project is fully constructed, so the kernel cannot call into a
// half-built one.
Project& TheProject() {
    static Project project;
    if (gProject == nullptr) {
        gProject = &project;
        SetLayerCountHook(&ProjectLayerCount);
        SetFaceStateHook(&ProjectFaceStateChanged);
    }
    return project;
}

// Nulling both pointers keeps HasModel truthful and makes a second call harmless.
void Project::ReleaseModel() {
    delete model;
    delete modelUVs;
    model = nullptr;
    modelUVs = nullptr;
}

void Project::Clear() {
    // Undo records point into the layers and the model: they go first.
    TheUndoManager().Clear();
    ProjectViews& views = Views();
    // The panel, the windows and the views' layer records go before the layers, so none of them is
    // left showing a destroyed texture or gizmo.
    views.PanelReset();
    views.CloseAllViewports();
    views.ClearLayerRecords();
    layerInfos.Free(1);
    layers.Free(1);
    if (!keepModel) {
        modelFileName.Clear();
        modelFormatId = 0;
        ReleaseModel();
    }
    // A kept model keeps its face sets: the project being opened onto it
    // resets or reads one per layer, and reuses their storage.
    panelState = LayersPanelState{};
    windowLayout = WindowLayout{};
    fileVersion = kProjectVersion;
    modified = 0;
}

// On success the record owns image. When memory runs out, FException is thrown, no layer is added
// and image still belongs to the caller.
uint32_t Project::AddLayer(TextureImage* image) {
    TheUndoManager().Clear();
    const uint32_t index = NumLayers();
    // Starts with null pointers, so the handler below can delete both objects even when only one
    // was created.
    LayerRecord rec{};
    try {
        rec.controlPoints = new ControlPointList(index);
        rec.gizmo = new Gizmo(index);
        rec.texture = image;
        layers.Append(rec);
    } catch (const std::bad_alloc&) {
        delete rec.controlPoints;
        delete rec.gizmo;
        throw FException(FException::kOutOfMemory);
    }
    Views().AddLayerRecord(index);
    if (model != nullptr) {
        // The model gets its face set for the new layer before the mapping is rebuilt from it.
        // Without a model the gizmo stays unfitted until ReplaceModel puts a fitted one in its
        // place.
        model->TexAdded(index);
        Mapping().FitGizmo(*layers[index].gizmo, false);
    }
    RebuildLayerMapping(index);
    Views().RedrawAllViewports();
    return index;
}

void Project::DeleteLayer(uint32_t index) {
    if (!IsLayer(index)) return;
    TheUndoManager().Clear();
    Views().CloseTextureWindow(index);
    layers.Delete(index, 1, 1);
    // Looked up before NotifyLayerDeleted renumbers the observers; afterwards index names the next
    // layer. With 4 layers and index 1, the former layer 2 is then layer 1.
    LayerInfo* info = FindLayerInfo(index);
    LayerObserver::NotifyLayerDeleted(index);
    Views().RemoveLayerRecord(index);
    if (model != nullptr) model->TexDeleted(index);
    // A layer can lack an info here, as when NewLayer backs out after a failed allocation.
    if (info != nullptr) {
        for (uint32_t i = 0; i < layerInfos.Count(); ++i) {
            if (layerInfos[i] == info) {
                // Only unlinks the info, which the delete below destroys; passing 1, as for the
                // layer record, would destroy it twice.
                layerInfos.Delete(i, 1, 0);
                break;
            }
        }
        delete info;
    }
}

LayerInfo* Project::DuplicateLayer(const LayerInfo& source) {
    const uint32_t src = source.layerIndex;
    if (!IsLayer(src)) return nullptr;
    TheUndoManager().Clear();
    const uint32_t index = NumLayers();
    LayerRecord rec{};
    std::unique_ptr<LayerInfo> info;
    try {
        rec.flags = layers[src].flags;
        rec.controlPoints = new ControlPointList(*layers[src].controlPoints);
        // The copy brings the source's index along, so the control points and the gizmo must both
        // be given the new one.
        rec.controlPoints->layerIndex = index;
        rec.gizmo = new Gizmo(*layers[src].gizmo);
        rec.gizmo->layerIndex = index;
        info.reset(new LayerInfo(index));
        layers.Append(rec);
    } catch (const std::bad_alloc&) {
        delete rec.controlPoints;
        delete rec.gizmo;
        throw FException(FException::kOutOfMemory);
    }
    Views().AddLayerRecord(index);
    if (model != nullptr) {
        model->TexAdded(index);
        BitArray faces;
        model->GetAffectedFaces(src, faces);
        model->SetAffectedFaces(index, faces);
    }
    const String format = LoadProjectString(ProjectStr::kCopyOfLayer, "Copy of %s");
    info->name.printf(format.CStr(), source.name.CStr());
    info->alphaSource = source.alphaSource;
    info->opacity = source.opacity;
    RebuildLayerMapping(index);
    // Until here the unique_ptr frees the info if a step throws; now it belongs to the caller.
    return info.release();
}

// Takes ownership of image in every case, even for a bad index, where it is destroyed at once.
// Passing the current texture again is allowed: it is kept and only the render buffer goes.
void Project::SetLayerTexture(uint32_t index, TextureImage* image) {
    if (!IsLayer(index)) {
        delete image;
        return;
    }
    TheUndoManager().Clear();
    // The RGBA cache belonged to the old texture's size and pixels.
    ReleaseRenderBuffer(index);
    TextureImage* old = layers[index].texture;
    layers[index].texture = image;
    if (old != nullptr && old != image) {
        // The window closes while the old image it shows still exists.
        Views().CloseTextureWindow(index);
        delete old;
    }
}

// With flags 0x05, mask 0x03 and value 0x02, the flags become 0x06 and the result is 0x03. Bits
// outside kLayerFlagMask are dropped from mask, and a call that changes nothing touches no view.
uint32_t Project::SetLayerFlags(uint32_t index, uint32_t mask, uint32_t value) {
    if (!IsLayer(index)) return 0;
    mask &= kLayerFlagMask;
    LayerRecord& rec = layers[index];
    const uint32_t updated = (rec.flags & ~mask) | (value & mask);
    const uint32_t changed = updated ^ rec.flags;
    if (changed == 0) return 0;
    rec.flags = updated;
    ProjectViews& views = Views();
    views.PanelRefreshRow(index);
    if (changed & (kLayerUseControlPoints | kLayerRelax)) {
        RebuildLayerMapping(index);
        views.RedrawAllViewports();
    }
    // Tiling and visibility leave the mapping alone, so refreshing the layer's texture is enough,
    // and only where there is a texture and a valid mapping.
    if ((changed & (kLayerTileU | kLayerTileV | kLayerHidden)) && layers[index].texture != nullptr &&
        Mapping().IsMappingValid(index)) {
        views.InvalidateLayerTexture(index);
        views.RedrawAllViewports();
    }
    if (changed & kLayerHidden) views.NotifyTextureViewport(index, kNotifyLayerDisplay);
    return changed;
}

void Project::ReleaseRenderBuffer(uint32_t index) {
    if (!IsLayer(index)) return;
    LayerRecord& rec = layers[index];
    delete[] rec.renderBuffer;
    rec.renderBuffer = nullptr;
    // Size and bits are reset with the buffer, so they cannot describe memory that is gone.
    rec.renderWidth = rec.renderHeight = 0;
    rec.renderBits = 0;
}

uint32_t Project::SetRenderBits(uint32_t index, uint32_t mask, uint32_t value) {
    if (!IsLayer(index)) return 0;
    mask &= kRenderBitMask;
    LayerRecord& rec = layers[index];
    const uint32_t updated = (rec.renderBits & ~mask) | (value & mask);
    const uint32_t changed = updated ^ rec.renderBits;
    rec.renderBits = updated;
    return changed;
}

// Null is a normal result: between AddLayer and InsertLayerInfo a layer has no info in the list.
LayerInfo* Project::FindLayerInfo(uint32_t index) const {
    for (LayerInfo* info : layerInfos) {
        if (info != nullptr && info->layerIndex == index) return info;
    }
    return nullptr;
}

// The image is borrowed from the record or the info, so the caller must not delete it. Null also
// covers "File:" with no file loaded.
TextureImage* Project::GetAlphaImage(uint32_t index) const {
    const LayerInfo* info = FindLayerInfo(index);
    if (info == nullptr || !IsLayer(index)) return nullptr;
    switch (info->alphaSource) {
        case kAlphaFromImage:
            return layers[index].texture;
        case kAlphaFile:
            return info->alphaImage;
        default:
            return nullptr;
    }
}

void Project::GetLayerFaces(uint32_t index, BitArray& out, uint8_t facingOnly) const {
    if (model == nullptr || !IsLayer(index)) {
        out.SetSize(0);
        return;
    }
    model->GetAffectedFaces(index, out);
    Gizmo* gizmo = layers[index].gizmo;
    if (facingOnly && gizmo != nullptr && gizmo->type == Flashlight) {
        // Without a render mesh the affected set is returned unrestricted.
        if (const TriMesh* mesh = model->GetRenderMesh()) out &= gizmo->GetFacingFaces(*mesh);
    }
}

void Project::RebuildLayerMapping(uint32_t index) {
    if (IsLayer(index)) Mapping().RebuildMapping(index);
}

void Project::RebuildAllMappings() {
    for (uint32_t i = 0; i < NumLayers(); ++i) Mapping().RebuildMapping(i);
}

// The new model and UVs must not be the current ones, which are destroyed before the new pointers
// are stored. A null newModel leaves the project without a model and with format 0.
void Project::ReplaceModel(const String& file, uint32_t formatId, GeomObject* newModel, UVMesh* newUVs) {
    // Undo records hold the old model and the gizmos about to be replaced.
    TheUndoManager().Clear();
    const bool hadModel = model != nullptr;
    ReleaseModel();
    model = newModel;
    modelUVs = newUVs;
    modelFileName = file;
    modelFormatId = model != nullptr ? formatId : 0;
    if (model != nullptr) model->ResetAffectedFaces(NumLayers());
    for (uint32_t i = 0; i < NumLayers(); ++i) {
        LayerRecord& rec = layers[i];
        Mapping().ReleaseMapping(rec);
        Gizmo* gizmo = rec.gizmo;
        // A gizmo is replaced when it was never fitted to a model, when it is CustomUV, or when it
        // is Implicit and the new model has no UVs. Going from one model to another without UVs, a
        // Flashlight gizmo keeps its placement and only drops its facing cache, which came from
        // the old mesh.
        if (!hadModel || gizmo->type == CustomUV || (newUVs == nullptr && gizmo->type == Implicit)) {
            // Allocated before the old gizmo is deleted, so a failed allocation leaves the record
            // with a valid one.
            rec.gizmo = new Gizmo(i);
            delete gizmo;
            if (model != nullptr) Mapping().FitGizmo(*rec.gizmo, false);
        } else {
            gizmo->ResetFacingCache();
        }
    }
    RebuildAllMappings();
    for (uint32_t i = 0; i < NumLayers(); ++i) Views().InvalidateLayerTexture(i);
    Views().ResetModelCameras();
}

bool Project::CollapseToLayer(uint32_t index, const String& path) {
    LayerInfo* info = FindLayerInfo(index);
    if (info == nullptr) return false;
    const uint32_t rememberedAlpha = info->alphaSource;
    info->alphaSource = kAlphaNone;
    // The image is opened before any layer is deleted, so a failure costs nothing: the alpha
    // source is put back and all layers remain.
    if (OpenImageIntoLayer(path, index, false) == LayerObserver::kNoLayer) {
        info->alphaSource = rememberedAlpha;
        return false;
    }
    TheUndoManager().Clear();
    info->SetAlphaImage(nullptr);
    // With the separate image gone, kAlphaFile would name nothing; a choice of kAlphaFromImage
    // made while opening is kept.
    if (info->alphaSource == kAlphaFile) info->alphaSource = kAlphaNone;
    info->opacity = 1.0f;
    // Each deletion moves the kept layer down by one. With 5 layers and index 2, two calls bring
    // it to 0, and the next loop deletes layer 1 twice.
    for (uint32_t k = 0; k < index; ++k) DeleteLayer(0);
    while (NumLayers() > 1) DeleteLayer(1);
    Views().PanelRebuild();
    for (uint32_t i = 0; i < NumLayers(); ++i) Views().InvalidateLayerTexture(i);
    Views().RedrawAllViewports();
    return true;
}

LayerInfo* Project::NewLayer(const LayerInfo* after) {
    const uint32_t index = AddLayer(nullptr);
    LayerInfo* info = nullptr;
    try {
        info = new LayerInfo(index);
    } catch (const std::bad_alloc&) {
        // Takes the record out again, so that no layer is left without an info.
        DeleteLayer(index);
        throw FException(FException::kOutOfMemory);
    }
    const String format = LoadProjectString(ProjectStr::kNewLayerName, "New Layer #%d");
    info->name.printf(format.CStr(), static_cast<int>(panelState.newLayerCounter));
    // The counter is not lowered when layers are deleted, so their numbers are not reused until
    // Clear resets the panel state.
    ++panelState.newLayerCounter;
    InsertLayerInfo(info, after);
    Views().NotifyAllOfKind(kModelViewportKind, kNotifyLayerList);
    modified = 1;
    return info;
}

// The list owns info from here on. When after is null or not in the list, the position is 0, the
// top; when it is at position 2, info goes to 3.
void Project::InsertLayerInfo(LayerInfo* info, const LayerInfo* after) {
    uint32_t pos = 0;
    if (after != nullptr) {
        for (uint32_t i = 0; i < layerInfos.Count(); ++i) {
            if (layerInfos[i] == after) {
                pos = i + 1;
                break;
            }
        }
    }
    layerInfos.Insert(pos, 1, &info);
}
