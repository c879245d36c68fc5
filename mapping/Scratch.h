#pragma once

// Working arrays of the mapping engine that live from one rebuild to the
// next. A gizmo drag rebuilds a layer at every mouse move; fresh arrays of a
// million-face model would cost a page fault per 4 KB every time, more than
// the work itself. Each slot is one array per thread, grown as needed and
// never shrunk while the program runs.

#include <cstddef>
#include <vector>

enum class ScratchSlot { kCorners, kVertexUV, kVertexUV2, kGroupSize, kFirst, kSecond, kStart, kCount };

// An array of at least n elements of T in the slot; its contents are
// whatever the last user left there.
template <class T>
T* Scratch(ScratchSlot slot, size_t n) {
    thread_local std::vector<T> arrays[static_cast<size_t>(ScratchSlot::kCount)];
    std::vector<T>& a = arrays[static_cast<size_t>(slot)];
    if (a.size() < n) a.resize(n);
    return a.data();
}
