#pragma once

// Base of every object that refers to a texture layer by its index and must
// follow when a layer is deleted: layer infos, gizmos, control-point lists,
// alpha-paint undo actions, texture displays.
//
// Every observer is kept in one process-wide registry, ordered by ascending
// priority; observers of equal priority stay in creation order. Deleting a
// layer tells every observer in that order: an index above the deleted one
// moves down by one, the deleted index itself becomes kNoLayer. Joining and
// leaving the registry take constant time (per priority in use), so a
// project of many layers loads and closes in time linear in its layers.

#include <cstdint>

class FStream;

class LayerObserver {
  public:
    static constexpr uint32_t kNoLayer = 0xFFFFFFFF;

    // Priorities of the observers the program knows.
    static constexpr uint32_t kPriorityLayerInfo = 0;
    static constexpr uint32_t kPriorityLayerData = 1;  // gizmo, control points, alpha-paint undo
    static constexpr uint32_t kPriorityTextureView = 100;

    explicit LayerObserver(uint32_t priority, uint32_t layerIndex = kNoLayer);
    // A copy follows the same layer and joins the registry on its own.
    LayerObserver(const LayerObserver& other);
    LayerObserver& operator=(const LayerObserver& other);
    virtual ~LayerObserver();

    // Writes layerIndex as 4 bytes.
    virtual void SaveOn(FStream& stream) const;
    // Reads layerIndex; version is that of the file being read.
    virtual void RestoreFrom(FStream& stream, uint16_t version);
    // The layer with the given index was deleted.
    virtual void OnLayerDeleted(uint32_t deletedIndex);

    bool HasLayer() const { return layerIndex != kNoLayer; }

    // Calls OnLayerDeleted on every registered observer in registry order.
    // Observers created or destroyed by a callback are handled safely: one
    // created during the walk is not told, one destroyed is skipped.
    static void NotifyLayerDeleted(uint32_t deletedIndex);

    // The number of registered observers (for tests and diagnostics).
    static uint32_t RegisteredCount();
    // The observer at a registry position, null beyond the end.
    static LayerObserver* RegisteredAt(uint32_t position);

    uint32_t layerIndex;
    uint32_t priority;

  private:
    void Register();
    void Unregister();

    // The registry is a list through the observers themselves.
    LayerObserver* registryPrev = nullptr;
    LayerObserver* registryNext = nullptr;
    uint32_t registeredPriority = 0;
    bool registered = false;
};
