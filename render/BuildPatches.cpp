#include "kernel/GeomObject.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "render/Patchwork.h"

namespace {

// Whether the later patch may share the cell of the earlier one: both
// layers show the same image file, fully opaque and without alpha, and no
// face of the later layer shows another layer as well.
bool MayChain(const PatchworkJob& job, const Patch& earlier, const Patch& later) {
    Project& project = TheProject();
    const TextureImage* a = project.Layer(earlier.layer).texture;
    const TextureImage* b = project.Layer(later.layer).texture;
    const LayerInfo* ia = project.FindLayerInfo(earlier.layer);
    const LayerInfo* ib = project.FindLayerInfo(later.layer);
    if (a == nullptr || b == nullptr || ia == nullptr || ib == nullptr) return false;
    // Images that were never saved have no name and are never the same.
    if (a->fileName.IsEmpty() || a->fileName.Compare(b->fileName.CStr(), 0) != 0) return false;
    if (ia->opacity != 1.0f || ib->opacity != 1.0f) return false;
    if (a->HasAlpha() || b->HasAlpha()) return false;
    const uint32_t* words = later.faces.GetWords();
    for (uint32_t w = 0; w < later.faces.NumWords(); ++w) {
        uint32_t bits = words[w];
        while (bits != 0) {
            const uint32_t f = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            if (job.faceState[f] & kPatchFaceShared) return false;
        }
    }
    return true;
}

}  // namespace

void BuildPatches(PatchworkJob& job) {
    Project& project = TheProject();
    const bool shown = job.tilingShown;
    job = PatchworkJob();
    job.tilingShown = shown;
    if (project.model == nullptr || project.model->GetRenderMesh() == nullptr) return;

    // From the top of the drawing order (the last drawn) down.
    std::vector<uint32_t> participants;
    for (uint32_t k = project.layerInfos.Count(); k > 0; --k) {
        const LayerInfo* info = project.layerInfos[k - 1];
        if (info != nullptr && CanPatch(info->layerIndex, job)) participants.push_back(info->layerIndex);
    }
    AssignPatchFaces(job, participants);

    for (size_t j = 0; j < job.patches.size(); ++j) {
        Patch& patch = job.patches[j];
        patch.head = static_cast<int32_t>(j);
        if (patch.faces.NumberSet() == 0) {
            patch.excluded = 1;
            continue;
        }
        for (size_t i = 0; i < j; ++i) {
            Patch& earlier = job.patches[i];
            if (earlier.excluded || !MayChain(job, earlier, patch)) continue;
            patch.excluded = 1;
            patch.head = static_cast<int32_t>(i);
            int32_t tail = static_cast<int32_t>(i);
            while (job.patches[static_cast<size_t>(tail)].next >= 0)
                tail = job.patches[static_cast<size_t>(tail)].next;
            job.patches[static_cast<size_t>(tail)].next = static_cast<int32_t>(j);
            break;
        }
    }
    job.layoutOrder.resize(job.patches.size());
    for (size_t i = 0; i < job.patches.size(); ++i) job.layoutOrder[i] = static_cast<uint32_t>(i);
}
