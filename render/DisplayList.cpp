#include "render/DisplayList.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Never destroyed: the render cache is a static object too, and the caches
// it still holds when the program ends hand their names in from its
// destructor, which may run after this list's would have.
std::vector<uint32_t>& PendingNames() {
    static auto* names = new std::vector<uint32_t>;
    return *names;
}

std::vector<uint32_t>& PendingBuffers() {
    static auto* names = new std::vector<uint32_t>;
    return *names;
}

}  // namespace

DisplayListCache::DisplayListCache(DisplayListCache&& other) noexcept
    : geometry(std::move(other.geometry)),
      name(std::exchange(other.name, 0)),
      generation(other.generation + 1),
      valid(std::exchange(other.valid, uint8_t{0})),
      recording(std::exchange(other.recording, uint8_t{0})) {}

DisplayListCache& DisplayListCache::operator=(DisplayListCache&& other) noexcept {
    if (this != &other) {
        Delete();
        geometry = std::move(other.geometry);
        name = std::exchange(other.name, 0);
        generation = std::max(generation, other.generation) + 1;
        valid = std::exchange(other.valid, uint8_t{0});
        recording = std::exchange(other.recording, uint8_t{0});
    }
    return *this;
}

bool DisplayListCache::Begin() {
    if (name == 0) name = glGenLists(1);
    if (name == 0) {
        ++generation;
        return true;  // no name: draw directly
    }
    if (valid) {
        glCallList(name);
        return false;
    }
    glNewList(name, GL_COMPILE);
    recording = 1;
    ++generation;
    return true;
}

void DisplayListCache::End() {
    if (!recording) return;
    glEndList();
    recording = 0;
    glCallList(name);
    valid = 1;
}

void DisplayListCache::Delete() {
    geometry.Delete();
    if (name != 0) {
        try {
            PendingNames().push_back(name);
        } catch (...) {
            // Out of memory: the name leaks, which costs one list name.
        }
    }
    name = 0;
    valid = 0;
    recording = 0;
}

namespace {

std::vector<uint32_t>& PendingTextures() {
    static auto* names = new std::vector<uint32_t>;
    return *names;
}

}  // namespace

void DeleteTextureLater(uint32_t name) {
    if (name != 0) PendingTextures().push_back(name);
}

void FlushDeletedLists() {
    std::vector<uint32_t>& names = PendingNames();
    for (uint32_t n : names) glDeleteLists(n, 1);
    names.clear();
    std::vector<uint32_t>& buffers = PendingBuffers();
    if (!buffers.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    buffers.clear();
    std::vector<uint32_t>& textures = PendingTextures();
    for (uint32_t t : textures) {
        const GLuint name = t;
        glDeleteTextures(1, &name);
    }
    textures.clear();
}

void FreeBufferLater(uint32_t name) {
    if (name == 0) return;
    try {
        PendingBuffers().push_back(name);
    } catch (...) {
        // Out of memory: the name leaks with its storage until the context goes.
    }
}

uint32_t PendingDeletedLists() {
    return static_cast<uint32_t>(PendingNames().size());
}
