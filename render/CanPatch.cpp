/*
 * Decides whether a layer can take part in the patchwork, which needs a visible layer with a valid
 * mapping, a texture and no tiling, and counts the patches that are not excluded.
 */
#include <cmath>

#include "kernel/UIServices.h"
#include "plugin/HostServices.h"
#include "project/LayerRecord.h"
#include "project/MappingEngine.h"
#include "project/Project.h"
#include "render/Patchwork.h"
#include "render/PatchworkStrings.h"
#include "render/RenderStrings.h"

uint32_t PatchworkJob::NumHeads() const {
    uint32_t n = 0;
    for (const Patch& p : patches) n += p.excluded ? 0 : 1;
    return n;
}

bool CanPatch(uint32_t layer, PatchworkJob& job) {
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return false;
    const LayerRecord& record = project.Layer(layer);
    if (record.flags & kLayerHidden) return false;
    if (!Mapping().IsMappingValid(layer) || record.texture == nullptr) return false;
    if (record.flags & (kLayerTileU | kLayerTileV)) {
        // The flag lives in the job, so several tiled layers raise one message; BuildPatches
        // carries it over when it resets the job.
        if (!job.tilingShown) {
            job.tilingShown = true;
            ShowDialogBox(LoadRenderString(PatchworkStr::kTiling, ""),
                          LoadRenderString(PatchworkStr::kCaption, "Patchwork"),
                          kDlgOK | kDlgIconExclamation);
        }
        return false;
    }
    return true;
}
