#pragma once

// The seam between the project and the mapping engine. The project asks for
// a layer's mapping to be rebuilt after every change of its flags, gizmo,
// control points, affected faces or of the model; the mapping engine
// installs its implementation at start-up. Until one is installed a layer
// has no mapper and therefore no texture coordinates.

#include <cstdint>

class Gizmo;
class UVMesh;
struct LayerRecord;

class MappingEngine {
  public:
    virtual ~MappingEngine();

    // Rebuilds the mapper (and drops the layer UV mesh) of one layer.
    virtual void RebuildMapping(uint32_t layer) = 0;
    // Destroys the record's mapper and layer UV mesh and sets both null.
    virtual void ReleaseMapping(LayerRecord& record) = 0;
    // Whether the layer's mapper can produce coordinates.
    virtual bool IsMappingValid(uint32_t layer) = 0;
    // The layer UV mesh, built on first request; null when not valid.
    virtual const UVMesh* GetLayerUVMesh(uint32_t layer) = 0;
    // "Fit to Object": fits the gizmo to the model (its selected faces only
    // when selectedOnly is set).
    virtual void FitGizmo(Gizmo& gizmo, bool selectedOnly) = 0;
};

// Installs the engine (null restores the default). Not owned.
void SetMappingEngine(MappingEngine* engine);
// The installed engine or the default one, which builds no mappers, fits
// nothing and releases what a record holds.
MappingEngine& Mapping();
