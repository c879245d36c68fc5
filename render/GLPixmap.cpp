/*
 * Manages the life of an offscreen drawing surface. Create obtains the context, saves its GL
 * state, allocates the raster and leaves the context unbound; MakeCurrent and Release then bracket
 * a drawing pass, and Destroy takes everything down. The flags stateSaved and restoreBudget record
 * how far Create got, so that Destroy also works after a partial creation or when called twice.
 */
#include "render/GLPixmap.h"

#include <EGL/egl.h>
#include <GL/gl.h>

#include <new>
#include <vector>

#include "kernel/FStream.h"
#include "project/TextureBudget.h"
#include "render/PixelFormat.h"

namespace {

// The configs the current EGL display offers, as pixel formats.
std::vector<PixelFormatDesc> OfferedFormats() {
    std::vector<PixelFormatDesc> formats;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLint count = 0;
    if (display == EGL_NO_DISPLAY || !eglGetConfigs(display, nullptr, 0, &count) || count <= 0)
        return formats;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglGetConfigs(display, configs.data(), count, &count)) return formats;
    // The second call stores how many configs it wrote, which may be fewer than the first count.
    configs.resize(static_cast<size_t>(count));
    for (EGLConfig config : configs) {
        auto attrib = [&](EGLint name) {
            EGLint value = 0;
            eglGetConfigAttrib(display, config, name, &value);
            return value;
        };
        // Clamped before narrowing to a byte: 300 becomes 255 and a negative size becomes 0.
        auto bits = [](EGLint v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
        PixelFormatDesc d;
        const EGLint surfaces = attrib(EGL_SURFACE_TYPE);
        if (surfaces & EGL_WINDOW_BIT) d.flags |= kPFDrawToWindow;
        // Offscreen drawing goes into a framebuffer object, which every
        // config of a surfaceless display can render to.
        d.flags |= kPFDrawToBitmap;
        if (attrib(EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) d.flags |= kPFSupportOpenGL;
        if (attrib(EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG) d.flags |= kPFGenericFormat;
        d.pixelType = attrib(EGL_COLOR_BUFFER_TYPE) == EGL_RGB_BUFFER ? kPFTypeRGBA : kPFTypeColorIndex;
        d.colorBits = bits(attrib(EGL_RED_SIZE) + attrib(EGL_GREEN_SIZE) + attrib(EGL_BLUE_SIZE));
        d.alphaBits = bits(attrib(EGL_ALPHA_SIZE));
        d.depthBits = bits(attrib(EGL_DEPTH_SIZE));
        d.stencilBits = bits(attrib(EGL_STENCIL_SIZE));
        d.layerType = attrib(EGL_LEVEL) == 0 ? kPFMainPlane : kPFOverlayPlane;
        formats.push_back(d);
    }
    return formats;
}

}  // namespace

GLPixmap::~GLPixmap() {
    Destroy();
}

void GLPixmap::OnSize(uint32_t, uint32_t) {}

void GLPixmap::OnRelease() {}

bool GLPixmap::Create(uint32_t w, uint32_t h, bool adjustBudget) {
    Destroy();
    try {
        surface.Create(w, h);
    } catch (const OffscreenGL::Failure& failure) {
        // The cast needs the failure codes of OffscreenGL to keep the same numbers as GLPixmapErr.
        throw static_cast<GLPixmapErr>(failure.code);
    }
    // The context is shared with every other offscreen user: what the
    // renderer sets is undone when the pixmap goes.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    for (GLenum mode : {GL_PROJECTION, GL_TEXTURE, GL_MODELVIEW}) {
        glMatrixMode(mode);
        glPushMatrix();
    }
    // Set only after the pushes above, so that Destroy pops exactly what was pushed.
    stateSaved = 1;
    try {
        // Rows are padded, so a width of 5 takes 16 bytes a row, not 15. The size_t cast keeps the
        // product out of 32-bit arithmetic.
        bits = new (std::nothrow) uint8_t[static_cast<size_t>(RowBytes(w)) * h];
        if (bits == nullptr) throw kInsufficientResources;
        width = w;
        height = h;
        if (ChoosePixelFormat(OfferedFormats(), OffscreenFormatRequest()) == 0) throw kOpenGLError;
        OnSize(w, h);
        GLint maxTexture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
        maxTextureSize = maxTexture;
        surface.Release();
        if (adjustBudget) {
            // Set before the call: if the budget pass throws partway, the Destroy in the handler
            // below still goes back to the preferences.
            restoreBudget = 1;
            try {
                ApplyTextureBudget(kBudgetMaxDimension, static_cast<uint32_t>(maxTexture));
            } catch (const FException&) {
                throw kInsufficientResources;
            }
        }
    } catch (GLPixmapErr) {
        Destroy();
        throw;
    }
    return true;
}

void GLPixmap::MakeCurrent() {
    try {
        surface.MakeCurrent();
    } catch (const OffscreenGL::Failure&) {
        throw kOpenGLError;
    }
}

void GLPixmap::Release() {
    // The pixels must be copied before the surface is unbound.
    if (bits != nullptr && surface.IsValid()) surface.ReadPixels(bits);
    surface.Release();
}

void GLPixmap::ReadPixels(uint8_t* dst) const {
    if (surface.IsValid()) surface.ReadPixels(dst);
}

void GLPixmap::Destroy() {
    // An empty pixmap skips OnRelease, so a second Destroy doesn't repeat the derived class's
    // cleanup.
    if (bits != nullptr || surface.IsValid()) OnRelease();
    if (stateSaved && surface.IsValid()) {
        try {
            surface.MakeCurrent();
            // The matrices are popped before the attributes, because glPopAttrib also restores the
            // matrix mode, which this loop changes.
            for (GLenum mode : {GL_MODELVIEW, GL_TEXTURE, GL_PROJECTION}) {
                glMatrixMode(mode);
                glPopMatrix();
            }
            glPopClientAttrib();
            glPopAttrib();
        } catch (const OffscreenGL::Failure&) {
            // No context: nothing left to restore.
        }
    }
    stateSaved = 0;
    surface.Destroy();
    delete[] bits;
    bits = nullptr;
    width = height = 0;
    if (restoreBudget) {
        restoreBudget = 0;
        try {
            ApplyTextureBudget(kBudgetFromPreferences, 0);
        } catch (const FException&) {
            // The copies keep their offscreen sizes; the next budget pass
            // (a preference change, a load) brings them back.
        }
    }
}
