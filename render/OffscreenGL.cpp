#include "render/OffscreenGL.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The process-wide EGL state. Created on first use, kept until exit.
struct SharedContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    std::string failure;  // why creation failed, empty on success

    bool Ok() const { return context != EGL_NO_CONTEXT; }
};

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
        shared.config = config;
    });
    return shared;
}

bool BindShared() {
    SharedContext& shared = Shared();
    return shared.Ok() && eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, shared.context);
}

}  // namespace

OffscreenGL::~OffscreenGL() {
    Destroy();
}

void OffscreenGL::Create(uint32_t w, uint32_t h) {
    Destroy();
    if (!BindShared())
        throw Failure{kGLError, Shared().failure.empty() ? "eglMakeCurrent failed" : Shared().failure};

    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    if (w == 0 || h == 0 || w > static_cast<uint32_t>(dims[0]) || h > static_cast<uint32_t>(dims[1]) ||
        w > static_cast<uint32_t>(maxRenderbuffer) || h > static_cast<uint32_t>(maxRenderbuffer)) {
        throw Failure{kTooLarge, "size beyond the context's limits"};
    }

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
    GLenum storageError = glGetError();
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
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

bool OffscreenGL::BindSharedContext() {
    return BindShared();
}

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

namespace {

struct WorkerList {
    std::mutex mutex;
    std::vector<std::unique_ptr<OffscreenWorker>> workers;
};

WorkerList& Workers() {
    static WorkerList* list = new WorkerList;  // kept until exit, like the shared context
    return *list;
}

}  // namespace

OffscreenWorker* OffscreenWorker::Acquire(uint32_t w, uint32_t h) {
    SharedContext& shared = Shared();
    if (!shared.Ok())
        throw OffscreenGL::Failure{OffscreenGL::kGLError,
                                   shared.failure.empty() ? "no shared context" : shared.failure};
    // The client API is chosen per thread; a new thread starts with OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API))
        throw OffscreenGL::Failure{OffscreenGL::kGLError, "desktop OpenGL is not available through EGL"};
    OffscreenWorker* worker = nullptr;
    {
        WorkerList& list = Workers();
        std::lock_guard<std::mutex> lock(list.mutex);
        for (auto& candidate : list.workers)
            if (!candidate->inUse) {
                worker = candidate.get();
                break;
            }
        if (worker == nullptr) {
            EGLContext context = eglCreateContext(shared.display, shared.config, shared.context, nullptr);
            if (context == EGL_NO_CONTEXT)
                throw OffscreenGL::Failure{OffscreenGL::kGLError, "eglCreateContext failed for a worker"};
            list.workers.emplace_back(new OffscreenWorker);
            worker = list.workers.back().get();
            worker->context = context;
        }
        worker->inUse = true;
    }
    if (!eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(worker->context))) {
        std::lock_guard<std::mutex> lock(Workers().mutex);
        worker->inUse = false;
        throw OffscreenGL::Failure{OffscreenGL::kGLError, "eglMakeCurrent failed for a worker"};
    }
    if (worker->framebuffer == 0 || worker->width != w || worker->height != h) {
        worker->FreeFramebuffer();
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint fb = 0, color = 0;
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        const GLenum storageError = glGetError();
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        worker->framebuffer = fb;
        worker->colorBuffer = color;
        worker->width = w;
        worker->height = h;
        if (storageError != GL_NO_ERROR || status != GL_FRAMEBUFFER_COMPLETE) {
            worker->FreeFramebuffer();
            worker->Release();
            throw OffscreenGL::Failure{
                storageError == GL_OUT_OF_MEMORY ? OffscreenGL::kNoResources : OffscreenGL::kGLError,
                "no framebuffer for a worker"};
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, worker->framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    return worker;
}

void OffscreenWorker::FreeFramebuffer() {
    if (framebuffer == 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLuint fb = framebuffer, color = colorBuffer;
    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &color);
    framebuffer = colorBuffer = 0;
    width = height = 0;
}

void OffscreenWorker::Release() {
    glFinish();
    ++frames;
    eglMakeCurrent(Shared().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    std::lock_guard<std::mutex> lock(Workers().mutex);
    inUse = false;
}

void OffscreenWorker::ReadRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t* raster,
                               uint32_t rowWidth) const {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(rowWidth));
    glPixelStorei(GL_PACK_SKIP_PIXELS, static_cast<GLint>(x));
    glPixelStorei(GL_PACK_SKIP_ROWS, static_cast<GLint>(y));
    glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                 static_cast<GLsizei>(h), GL_BGR, GL_UNSIGNED_BYTE, raster);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
}

void OffscreenWorker::TrimWorkers() {
    SharedContext& shared = Shared();
    if (!shared.Ok()) return;
    EGLContext previous = eglGetCurrentContext();
    WorkerList& list = Workers();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (auto& worker : list.workers) {
        if (worker->inUse || worker->framebuffer == 0) continue;
        if (!eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                            static_cast<EGLContext>(worker->context)))
            continue;
        worker->FreeFramebuffer();
    }
    eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
}

uint32_t OffscreenWorker::NumWorkers() {
    WorkerList& list = Workers();
    std::lock_guard<std::mutex> lock(list.mutex);
    return static_cast<uint32_t>(list.workers.size());
}
