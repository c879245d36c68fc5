#include "kernel/GeomObject.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"

namespace {
LiveLinkLoadModelFn gLoadModel = nullptr;
}

void SetLiveLinkLoadModelHook(LiveLinkLoadModelFn fn) {
    gLoadModel = fn;
}

void LiveLink::LoadModel(GeomObject* model, UVMesh* uvs) {
    if (gLoadModel != nullptr) {
        gLoadModel(model, uvs);
        return;
    }
    // Nobody takes the model: ownership still passed to us, so release it.
    delete model;
    delete uvs;
}
