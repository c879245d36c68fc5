/*
 * Renders without a window by keeping one EGL context for the whole process and giving each
 * surface a framebuffer object with a colour and a depth renderbuffer. Shared makes the context on
 * first use and BindShared makes it current; ReadPixels and Release instead expect it to be
 * current already. The usual order is Create, draw, ReadPixels, Release, with MakeCurrent before
 * drawing again. Because the context is shared, binding one surface replaces the framebuffer
 * binding of another.
 */
#include "render/OffscreenGL.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <mutex>

namespace {

// The process-wide EGL state. Created on first use, kept until exit.
struct SharedContext {
    // Set together with context once every setup step has succeeded, so a valid context implies a
    // valid display.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string failure;  // why creation failed, empty on success

    bool Ok() const { return context != EGL_NO_CONTEXT; }
};

// call_once runs the setup a single time even when several threads arrive together. A failed
// attempt also counts as done, because the lambda returns normally, so later calls see the same
// failure text and nothing is retried.
SharedContext& Shared() {
    static SharedContext shared;
    static std::once_flag once;
    std::call_once(once, [] {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            shared.failure = "eglGetPlatformDisplayEXT is not available";
            return;
        }
        // A surfaceless display works without X or Wayland; that is what
        // headless baking and CI need.
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
            shared.failure = "no surfaceless EGL display";
            return;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            shared.failure = "desktop OpenGL is not available through EGL";
            eglTerminate(display);
            return;
        }
        // EGL_SURFACE_TYPE defaults to the window bit, so it is set to 0 to admit configs that
        // support no surface at all.
        const EGLint configAttribs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                        EGL_RED_SIZE,     8, EGL_GREEN_SIZE,      8,
                                        EGL_BLUE_SIZE,    8, EGL_DEPTH_SIZE,      24,
                                        EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0) {
            // Framebuffer objects carry colour and depth, so any GL config serves.
            const EGLint anyAttribs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            if (!eglChooseConfig(display, anyAttribs, &config, 1, &count) || count == 0) {
                shared.failure = "no EGL config for desktop OpenGL";
                eglTerminate(display);
                return;
            }
        }
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT) {
            shared.failure = "eglCreateContext failed";
            eglTerminate(display);
            return;
        }
        shared.display = display;
        shared.context = context;
    });
    return shared;
}

// No EGL surface is attached, so a framebuffer object must be bound before drawing. False means
// either no context or a failed bind.
bool BindShared() {
    SharedContext& shared = Shared();
    return shared.Ok() && eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, shared.context);
}

}  // namespace

OffscreenGL::~OffscreenGL() {
    Destroy();
}

void OffscreenGL::Create(uint32_t w, uint32_t h) {
    // Lets Create be called again for a new size. Destroy can leave no context current, so the
    // bind has to come after it.
    Destroy();
    if (!BindShared())
        throw Failure{kGLError, Shared().failure.empty() ? "eglMakeCurrent failed" : Shared().failure};

    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // Checked before any object is generated, so this path has nothing to delete.
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(dims[0]) || h > static_cast<uint32_t>(dims[1]) ||
        w > static_cast<uint32_t>(maxRenderbuffer) || h > static_cast<uint32_t>(maxRenderbuffer)) {
        throw Failure{kTooLarge, "size beyond the context's limits"};
    }

    // Drains errors left by earlier calls, which would otherwise be taken for a storage failure
    // below.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint fb = 0, color = 0, depth = 0;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &color);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(w),
                          static_cast<GLsizei>(h));
    // Read before the attachments are made, so that running out of memory can be told apart from
    // an incomplete framebuffer.
    GLenum storageError = glGetError();
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Stored before the checks because Destroy deletes what the fields name and returns at once
    // while framebuffer is 0.
    framebuffer = fb;
    colorBuffer = color;
    depthBuffer = depth;
    width = w;
    height = h;
    if (storageError == GL_OUT_OF_MEMORY) {
        Destroy();
        throw Failure{kNoResources, "not enough memory for the framebuffer"};
    }
    if (storageError != GL_NO_ERROR || status != GL_FRAMEBUFFER_COMPLETE) {
        Destroy();
        throw Failure{kGLError, "incomplete framebuffer"};
    }
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
}

// Unbinds the shared context as well, so any other surface in use on this thread needs MakeCurrent
// afterwards. The fields are cleared even when binding fails, which makes a second call do
// nothing.
void OffscreenGL::Destroy() {
    if (framebuffer == 0) return;
    if (BindShared()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLuint fb = framebuffer, buffers[2] = {colorBuffer, depthBuffer};
        glDeleteFramebuffers(1, &fb);
        glDeleteRenderbuffers(2, buffers);
        eglMakeCurrent(Shared().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    framebuffer = colorBuffer = depthBuffer = 0;
    width = height = 0;
}

void OffscreenGL::MakeCurrent() {
    if (framebuffer == 0 || !BindShared()) throw Failure{kGLError, "no offscreen surface"};
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The viewport belongs to the shared context, so another surface may have left its own size
    // there.
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

void OffscreenGL::Release() {
    if (!Shared().Ok()) return;
    glFinish();
    eglMakeCurrent(Shared().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void OffscreenGL::ReadPixels(uint8_t* bgr) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // GL rows run bottom-up like the raster; a pack alignment of 4 pads them.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGR, GL_UNSIGNED_BYTE,
                 bgr);
}

// Leaves the shared context current on the calling thread, as does MaxViewportDims.
int32_t OffscreenGL::MaxTextureSize() {
    if (!BindShared()) return 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

void OffscreenGL::MaxViewportDims(int32_t& maxWidth, int32_t& maxHeight) {
    maxWidth = maxHeight = 0;
    if (!BindShared()) return;
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    maxWidth = dims[0];
    maxHeight = dims[1];
}
