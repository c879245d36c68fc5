#pragma once

// An offscreen OpenGL bitmap: a context of the requested size and a 24-bit
// raster (bottom-up rows, blue-green-red, padded to 4 bytes) that receives
// the rendered pixels when the pixmap is released. Works without a display
// (surfaceless EGL with a framebuffer object, see OffscreenGL).
//
// Derived pixmaps draw in RenderPixmap, may check the size in OnSize (called
// once the context is current during creation) and clean up in OnRelease
// (called first when the pixmap is destroyed). A derived class whose
// OnRelease matters calls Destroy from its own destructor.

#include <cstdint>

#include "render/OffscreenGL.h"

class GLPixmap {
  public:
    // The errors of creation and sizing.
    enum GLPixmapErr : int32_t {
        kInsufficientResources = 0,
        kOpenGLError = 1,
        kSizeTooLarge = 2,
    };

    GLPixmap() = default;
    virtual ~GLPixmap();
    GLPixmap(const GLPixmap&) = delete;
    GLPixmap& operator=(const GLPixmap&) = delete;

    virtual void OnSize(uint32_t width, uint32_t height);
    // Draws the pixmap's content into the current context.
    virtual void RenderPixmap() = 0;
    virtual void OnRelease();

    // Releases anything held, then makes the context and the raster, calls
    // OnSize, reads the maximum texture size and unbinds the context. With
    // adjustBudget every layer texture is sized for that maximum until the
    // pixmap is destroyed. Throws GLPixmapErr: a size of 0 or beyond the
    // context's limits gives kSizeTooLarge (checked before the raster is
    // allocated), no context kOpenGLError, no memory kInsufficientResources.
    bool Create(uint32_t width, uint32_t height, bool adjustBudget);

    // Binds the context (throws kOpenGLError when there is none).
    void MakeCurrent();
    // Finishes the drawing, copies it into the raster and unbinds.
    void Release();
    // Copies what has been drawn so far into dst (RowBytes(width) x height
    // bytes) without unbinding; the context must be current.
    void ReadPixels(uint8_t* dst) const;
    // OnRelease, then the context and the raster go; the texture budget is
    // restored from the preferences when creation changed it.
    void Destroy();

    bool IsValid() const { return bits != nullptr; }
    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }
    static uint32_t RowBytes(uint32_t w) { return OffscreenGL::RowBytes(w); }
    // The raster (RowBytes(width) x height bytes), null before Create.
    const uint8_t* Bits() const { return bits; }
    uint8_t* Bits() { return bits; }
    // GL_MAX_TEXTURE_SIZE of the context.
    int32_t MaxTextureSize() const { return maxTextureSize; }

  private:
    OffscreenGL surface;
    uint8_t* bits = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t maxTextureSize = 0;
    uint8_t restoreBudget = 0;
    uint8_t stateSaved = 0;  // the context's state was pushed at creation
};
