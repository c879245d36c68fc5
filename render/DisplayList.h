#pragma once

// A cached OpenGL display list: a list name (0 = none) and a valid flag.
//
//   if (cache.Begin()) { ...draw...; cache.End(); }
//
// Begin generates a name when there is none (when that fails the caller
// draws directly, every time); when the list is valid it is called and
// Begin returns false; otherwise recording starts in compile mode and Begin
// returns true. End closes the recording, calls the list once and marks it
// valid. Delete frees the name and clears the flag.
//
// Names are freed lazily: Delete may run while no context is current (a
// layer deleted from the panel), so freed names wait in a process-wide list
// until FlushDeletedLists runs with a context current (every model viewport
// frame begins with it). The model windows share their lists, so a name is
// valid in all of them.
//
// A cache may keep its pass's triangles in buffer objects beside the list
// (geometry); they go stale and are freed with the list.

#include <cstdint>

#include "render/MeshDraw.h"

class DisplayListCache {
  public:
    DisplayListCache() = default;
    // The name is freed lazily; copying would free it twice.
    DisplayListCache(const DisplayListCache&) = delete;
    DisplayListCache& operator=(const DisplayListCache&) = delete;
    DisplayListCache(DisplayListCache&& other) noexcept;
    DisplayListCache& operator=(DisplayListCache&& other) noexcept;
    ~DisplayListCache() { Delete(); }

    bool Begin();
    void End();
    void Delete();
    // Keeps the name; the next Begin records the list again.
    void Invalidate() {
        valid = 0;
        geometry.Invalidate();
    }

    bool IsValid() const { return valid != 0; }
    // Counts the Begins that (re)recorded the pass: a copy of the pass's
    // geometry made elsewhere is out of date once it moves on.
    uint32_t Generation() const { return generation; }
    uint32_t Name() const { return name; }

    // The pass's triangles, drawn after the list (which then holds only the
    // pass's state); out of date whenever the list is.
    TriangleBuffer geometry;

  private:
    uint32_t name = 0;
    uint32_t generation = 0;
    uint8_t valid = 0;
    uint8_t recording = 0;
};

// Frees the names of deleted caches and buffers. Needs a current context.
void FlushDeletedLists();
// Hands a buffer object name in for FlushDeletedLists to free.
void FreeBufferLater(uint32_t name);
// A texture object to be freed when a context is current next.
void DeleteTextureLater(uint32_t name);
// How many freed names wait for a context.
uint32_t PendingDeletedLists();
