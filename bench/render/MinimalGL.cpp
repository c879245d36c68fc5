/*
 * Draws without any window or EGL surface, into renderbuffers attached to a framebuffer object.
 * Open makes the display and context on the first call and reuses them later, replacing only the
 * framebuffer and its two buffers. The handles and the size live in file-level variables, so one
 * target exists at a time. MakeCurrent and Close work on what the last Open left there.
 */
#include "MinimalGL.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace minimalgl {

namespace {
EGLDisplay gDisplay = EGL_NO_DISPLAY;
EGLContext gContext = EGL_NO_CONTEXT;
// A zero gFramebuffer means nothing is open; Close tests it and sets it back to zero.
GLuint gFramebuffer = 0, gColor = 0, gDepth = 0;
uint32_t gWidth = 0, gHeight = 0;
}  // namespace

bool Open(uint32_t width, uint32_t height) {
    if (gContext == EGL_NO_CONTEXT) {
        auto getDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getDisplay == nullptr) return false;
        gDisplay = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (gDisplay == EGL_NO_DISPLAY || !eglInitialize(gDisplay, nullptr, nullptr)) return false;
        eglBindAPI(EGL_OPENGL_API);
        // The zero surface mask accepts configs with no window or pbuffer support, since no EGL
        // surface is made.
        const EGLint attribs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(gDisplay, attribs, &config, 1, &count) || count == 0) return false;
        gContext = eglCreateContext(gDisplay, config, EGL_NO_CONTEXT, nullptr);
        if (gContext == EGL_NO_CONTEXT) return false;
    }
    if (!eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, gContext)) return false;
    // Frees the buffers of an earlier Open. It has to follow eglMakeCurrent, because the deletes
    // act on the current context.
    Close();
    eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, gContext);
    glGenFramebuffers(1, &gFramebuffer);
    glGenRenderbuffers(1, &gColor);
    glGenRenderbuffers(1, &gDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, gColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, gDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindFramebuffer(GL_FRAMEBUFFER, gFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gDepth);
    gWidth = width;
    gHeight = height;
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Rebinds the framebuffer and viewport too, so drawing lands in this target whatever was bound
// before.
void MakeCurrent() {
    eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, gContext);
    glBindFramebuffer(GL_FRAMEBUFFER, gFramebuffer);
    glViewport(0, 0, static_cast<GLsizei>(gWidth), static_cast<GLsizei>(gHeight));
}

// The context survives, ready for the next Open. It must be current here, as this function does
// not switch to it.
void Close() {
    if (gFramebuffer == 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &gFramebuffer);
    GLuint buffers[2] = {gColor, gDepth};
    glDeleteRenderbuffers(2, buffers);
    gFramebuffer = gColor = gDepth = 0;
}

}  // namespace minimalgl
