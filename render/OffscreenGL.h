#pragma once

// An offscreen OpenGL surface that needs no display: a surfaceless Mesa EGL
// context with a framebuffer object of the requested size (8-bit RGBA colour,
// 24-bit depth). The EGL display and the context are created once per process
// and reused by every surface, because the first frame of a new llvmpipe
// context costs up to a second; each surface owns only its framebuffer.
//
// Failures are reported as the three codes the offscreen renderer reports to
// the user: no resources, an OpenGL (or EGL) error, or a size above the
// context's limits.

#include <cstdint>
#include <string>

class OffscreenGL {
  public:
    enum Error : int32_t { kNoResources = 0, kGLError = 1, kTooLarge = 2 };

    // Thrown by Create; detail says what failed, for diagnostics only.
    struct Failure {
        Error code;
        std::string detail;
    };

    OffscreenGL() = default;
    ~OffscreenGL();
    OffscreenGL(const OffscreenGL&) = delete;
    OffscreenGL& operator=(const OffscreenGL&) = delete;

    // Makes the shared context current and gives it a framebuffer of w × h
    // pixels, bound for drawing. A size of 0 or beyond GL_MAX_VIEWPORT_DIMS
    // or the renderbuffer limit throws kTooLarge; no display or context
    // throws kGLError; a framebuffer that cannot be allocated kNoResources.
    void Create(uint32_t width, uint32_t height);

    // Deletes the framebuffer; the shared context stays for the next surface.
    void Destroy();

    bool IsValid() const { return framebuffer != 0; }
    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }

    // Binds the shared context and this surface's framebuffer.
    void MakeCurrent();
    // Finishes pending drawing and unbinds the context.
    void Release();

    // Bytes per row of a 24-bit raster of this width: padded to 4 bytes.
    static uint32_t RowBytes(uint32_t width) { return (width * 3 + 3) & ~3u; }

    // Reads the colour buffer into a bottom-up BGR raster whose rows are
    // padded to 4 bytes (RowBytes(width) × height bytes). The surface must be
    // current.
    void ReadPixels(uint8_t* bgr) const;

    // The limits of the shared context (creates it when needed; 0 when no
    // context can be made).
    static int32_t MaxTextureSize();
    static void MaxViewportDims(int32_t& maxWidth, int32_t& maxHeight);

  private:
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framebuffer = 0;
    uint32_t colorBuffer = 0;
    uint32_t depthBuffer = 0;
};
