/*
 * Supplies the do-nothing defaults of the model interface and holds one process-wide hook, which
 * NotifyFaceStateChange calls with its arguments unchanged, or skips when it is null.
 */
#include "kernel/GeomObject.h"

namespace {
FaceStateHookFn gFaceStateHook = nullptr;
}  // namespace

GeomObject::~GeomObject() = default;

bool GeomObject::IsSubClassOf(uint32_t) {
    return false;
}

void GeomObject::TexAdded(uint32_t) {}
void GeomObject::TexDeleted(uint32_t) {}

void SetFaceStateHook(FaceStateHookFn fn) {
    gFaceStateHook = fn;
}

void NotifyFaceStateChange(GeomObject* model, FaceStateChange change, uint32_t texIndex) {
    if (gFaceStateHook != nullptr) gFaceStateHook(model, change, texIndex);
}
