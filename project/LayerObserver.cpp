#include "project/LayerObserver.h"

#include <algorithm>
#include <vector>

#include "kernel/FStream.h"

namespace {

// Everything runs on the user-interface thread, so the registry needs no lock.
struct Registry {
    std::vector<LayerObserver*> observers;
    // Bumped whenever an observer leaves, so a walk can notice removals.
    uint64_t removals = 0;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every static observer
    return *registry;
}

}  // namespace

LayerObserver::LayerObserver(uint32_t prio, uint32_t index) : layerIndex(index), priority(prio) {
    Register();
}

LayerObserver::LayerObserver(const LayerObserver& other)
    : layerIndex(other.layerIndex), priority(other.priority) {
    Register();
}

LayerObserver& LayerObserver::operator=(const LayerObserver& other) {
    // The registry position follows the priority, which stays the object's own.
    layerIndex = other.layerIndex;
    return *this;
}

LayerObserver::~LayerObserver() {
    Unregister();
}

void LayerObserver::Register() {
    auto& list = TheRegistry().observers;
    // After the last entry whose priority is less than or equal to ours.
    auto pos = std::upper_bound(list.begin(), list.end(), priority,
                                [](uint32_t p, const LayerObserver* o) { return p < o->priority; });
    list.insert(pos, this);
}

void LayerObserver::Unregister() {
    Registry& registry = TheRegistry();
    auto it = std::find(registry.observers.begin(), registry.observers.end(), this);
    if (it != registry.observers.end()) {
        registry.observers.erase(it);
        ++registry.removals;
    }
}

void LayerObserver::SaveOn(FStream& stream) const {
    uint8_t bytes[4] = {static_cast<uint8_t>(layerIndex), static_cast<uint8_t>(layerIndex >> 8),
                        static_cast<uint8_t>(layerIndex >> 16), static_cast<uint8_t>(layerIndex >> 24)};
    stream.WriteBlock(bytes, 4);
}

void LayerObserver::RestoreFrom(FStream& stream, uint16_t version) {
    (void)version;
    uint8_t bytes[4];
    stream.ReadBlock(bytes, 4);
    layerIndex = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                 static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void LayerObserver::OnLayerDeleted(uint32_t deletedIndex) {
    if (layerIndex == kNoLayer) return;
    if (layerIndex == deletedIndex) {
        layerIndex = kNoLayer;
    } else if (layerIndex > deletedIndex) {
        --layerIndex;
    }
}

void LayerObserver::NotifyLayerDeleted(uint32_t deletedIndex) {
    Registry& registry = TheRegistry();
    // Work on a snapshot so that callbacks may create or destroy observers.
    std::vector<LayerObserver*> snapshot = registry.observers;
    const uint64_t removalsBefore = registry.removals;
    for (LayerObserver* observer : snapshot) {
        if (registry.removals != removalsBefore &&
            std::find(registry.observers.begin(), registry.observers.end(), observer) ==
                registry.observers.end()) {
            continue;  // destroyed by an earlier callback
        }
        observer->OnLayerDeleted(deletedIndex);
    }
}

uint32_t LayerObserver::RegisteredCount() {
    return static_cast<uint32_t>(TheRegistry().observers.size());
}

LayerObserver* LayerObserver::RegisteredAt(uint32_t position) {
    auto& list = TheRegistry().observers;
    return position < list.size() ? list[position] : nullptr;
}
