#include "project/MappingEngine.h"

#include <cassert>

#include "kernel/UVMesh.h"
#include "project/LayerRecord.h"

namespace {

// Without a mapping engine no layer has a mapper, so no layer has texture
// coordinates; a cached layer UV mesh is simply dropped.
class NoMappingEngine final : public MappingEngine {
  public:
    void RebuildMapping(uint32_t) override {}
    void ReleaseMapping(LayerRecord& record) override {
        assert(record.mapper == nullptr);  // only an engine creates mappers
        delete record.layerUVs;
        record.layerUVs = nullptr;
        record.mapper = nullptr;
    }
    bool IsMappingValid(uint32_t) override { return false; }
    const UVMesh* GetLayerUVMesh(uint32_t) override { return nullptr; }
    void FitGizmo(Gizmo&, bool) override {}
};

NoMappingEngine gNoEngine;
MappingEngine* gEngine = nullptr;

}  // namespace

MappingEngine::~MappingEngine() = default;

void SetMappingEngine(MappingEngine* engine) {
    gEngine = engine;
}

MappingEngine& Mapping() {
    return gEngine != nullptr ? *gEngine : gNoEngine;
}
