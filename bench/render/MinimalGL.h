#pragma once

// The peer of the rendering benchmarks: a minimal program of its own that
// opens a surfaceless EGL context with a framebuffer object and issues plain
// OpenGL 1.1 calls from prebuilt arrays, with nothing else around it. It
// shares no code with the renderer it is measured against.

#include <cstdint>

namespace minimalgl {

// Creates the context (once) and a framebuffer of the size, bound for
// drawing. False when EGL or the framebuffer is not available.
bool Open(uint32_t width, uint32_t height);
void MakeCurrent();
void Close();

}  // namespace minimalgl
