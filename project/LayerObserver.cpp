#include "project/LayerObserver.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "kernel/FStream.h"

namespace {

// Everything runs on the user-interface thread, so the registry needs no lock.
struct Registry {
    LayerObserver* head = nullptr;
    uint32_t count = 0;
    // The last observer of every priority in use: a new observer of priority
    // p goes right after the last one of the greatest priority <= p.
    std::map<uint32_t, LayerObserver*> lastOf;
    // The snapshots of the walks in progress; an observer that leaves during
    // a walk is cleared from them so that it is not told.
    std::vector<std::vector<LayerObserver*>*> walks;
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
    Registry& r = TheRegistry();
    // The map entry first: if it cannot be made, nothing is linked.
    const auto after = r.lastOf.upper_bound(priority);
    LayerObserver* prev = after == r.lastOf.begin() ? nullptr : std::prev(after)->second;
    r.lastOf.insert_or_assign(priority, this);
    registryPrev = prev;
    registryNext = prev != nullptr ? prev->registryNext : r.head;
    if (registryPrev != nullptr) {
        registryPrev->registryNext = this;
    } else {
        r.head = this;
    }
    if (registryNext != nullptr) registryNext->registryPrev = this;
    registeredPriority = priority;
    registered = true;
    ++r.count;
}

void LayerObserver::Unregister() {
    if (!registered) return;
    Registry& r = TheRegistry();
    const auto last = r.lastOf.find(registeredPriority);
    if (last != r.lastOf.end() && last->second == this) {
        if (registryPrev != nullptr && registryPrev->registeredPriority == registeredPriority) {
            last->second = registryPrev;
        } else {
            r.lastOf.erase(last);
        }
    }
    if (registryPrev != nullptr) {
        registryPrev->registryNext = registryNext;
    } else {
        r.head = registryNext;
    }
    if (registryNext != nullptr) registryNext->registryPrev = registryPrev;
    registryPrev = registryNext = nullptr;
    registered = false;
    --r.count;
    for (std::vector<LayerObserver*>* walk : r.walks) {
        std::replace(walk->begin(), walk->end(), this, static_cast<LayerObserver*>(nullptr));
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
    Registry& r = TheRegistry();
    // Work on a snapshot so that callbacks may create or destroy observers:
    // one created during the walk is not told, one destroyed is skipped.
    std::vector<LayerObserver*> snapshot;
    snapshot.reserve(r.count);
    for (LayerObserver* o = r.head; o != nullptr; o = o->registryNext) snapshot.push_back(o);
    r.walks.push_back(&snapshot);
    try {
        for (LayerObserver* observer : snapshot) {
            if (observer != nullptr) observer->OnLayerDeleted(deletedIndex);
        }
    } catch (...) {
        r.walks.pop_back();
        throw;
    }
    r.walks.pop_back();
}

uint32_t LayerObserver::RegisteredCount() {
    return TheRegistry().count;
}

LayerObserver* LayerObserver::RegisteredAt(uint32_t position) {
    LayerObserver* o = TheRegistry().head;
    for (uint32_t i = 0; o != nullptr && i < position; ++i) o = o->registryNext;
    return o;
}
