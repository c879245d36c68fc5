/*
 * Collects the strings and limits that an OpenGL context reports, as text ready for display.
 * ReadOpenGLInfo asks whichever context is current, while OffscreenOpenGLInfo makes a 1 by 1
 * pixmap to have one and asks through the same function. Both end in NoOpenGLInfo when no context
 * answers.
 */
#include "render/GLInfo.h"

#include <GL/gl.h>

#include <sstream>

#include "render/GLPixmap.h"
#include "render/RenderStrings.h"

namespace {

std::string Text(GLenum name) {
    // glGetString gives null on an error, and a std::string must not be built from null.
    const GLubyte* s = glGetString(name);
    return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

std::string Size(GLint w, GLint h) {
    return std::to_string(w) + " \xC3\x97 " + std::to_string(h);  // "w × h"
}

// A pixmap that only answers the query.
class InfoPixmap final : public GLPixmap {
  public:
    ~InfoPixmap() override { Destroy(); }
    void RenderPixmap() override {}
};

}  // namespace

OpenGLInfo NoOpenGLInfo() {
    OpenGLInfo info;
    info.vendor = LoadRenderString(RenderStr::kOpenGLInfoError, "*** error ***").CStr();
    return info;
}

OpenGLInfo ReadOpenGLInfo() {
    OpenGLInfo info;
    info.vendor = Text(GL_VENDOR);
    if (info.vendor.empty()) return NoOpenGLInfo();
    info.renderer = Text(GL_RENDERER);
    info.version = Text(GL_VERSION);
    std::istringstream words(Text(GL_EXTENSIONS));
    for (std::string word; words >> word;) info.extensions.push_back(word);
    GLint maxTexture = 0, dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    info.maxTextureSize = Size(maxTexture, maxTexture);
    info.maxViewportSize = Size(dims[0], dims[1]);
    return info;
}

OpenGLInfo OffscreenOpenGLInfo() {
    InfoPixmap pixmap;
    try {
        pixmap.Create(1, 1, false);
        // Create leaves the context unbound, so it has to be bound again before the queries.
        pixmap.MakeCurrent();
    } catch (GLPixmap::GLPixmapErr) {
        return NoOpenGLInfo();
    }
    const OpenGLInfo info = ReadOpenGLInfo();
    pixmap.Release();
    return info;
}
