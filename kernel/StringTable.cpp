/*
 * Keeps a mutex-guarded list of static string tables and finds a text by scanning them in order,
 * returning the first match.
 */
#include "kernel/StringTable.h"

#include <mutex>
#include <vector>

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::pair<const StringEntry*, size_t>> tables;
};

// Function-local so that registration from static initialisers of other
// libraries finds it constructed.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

// The kernel's own texts live in KernelStrings.cpp.
extern const StringEntry kKernelStrings[];
extern const size_t kKernelStringCount;

void RegisterStringTable(const StringEntry* entries, size_t count) {
    Registry& reg = GetRegistry();
    std::lock_guard<std::mutex> guard(reg.lock);
    for (const auto& table : reg.tables) {
        if (table.first == entries) return;
    }
    reg.tables.emplace_back(entries, count);
}

const char* FindResString(uint16_t id) {
    Registry& reg = GetRegistry();
    std::lock_guard<std::mutex> guard(reg.lock);
    // The kernel table goes to the front at lookup, not at registration, so its IDs win even over
    // tables registered earlier. The returned text is static, so it stays valid after the lock is
    // released.
    if (reg.tables.empty() || reg.tables.front().first != kKernelStrings) {
        reg.tables.insert(reg.tables.begin(), {kKernelStrings, kKernelStringCount});
    }
    for (const auto& [entries, count] : reg.tables) {
        for (size_t i = 0; i < count; ++i) {
            if (entries[i].id == id) return entries[i].text;
        }
    }
    return nullptr;
}
