#include "app/CModelDisplay.h"

#include <GL/gl.h>

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <algorithm>

#include "render/DisplayList.h"
#include "render/LayerTextures.h"

namespace {

// The model displays alive; their contexts share one set of display lists.
int gLiveDisplays = 0;

}  // namespace

void CModelDisplay::PrepareApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

QSurfaceFormat CModelDisplay::DisplayFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(24);
    return format;
}

CModelDisplay::CModelDisplay(QWidget* parent, KeyStateSource* keys)
    : QOpenGLWidget(parent), display(this, &viewport, true, keys) {
    setFormat(DisplayFormat());
    // The widget paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    display.CreateViewport();
    ++gLiveDisplays;
}

CModelDisplay::~CModelDisplay() {
    --gLiveDisplays;
    makeCurrent();
    display.DestroyViewport();
    if (viewport.listTexture != 0 && context() != nullptr) glDeleteTextures(1, &viewport.listTexture);
    if (gLiveDisplays == 0 && context() != nullptr) {
        // The last context that drew the shared lists goes: the lists go
        // with it, deleted while a context is current, so that none is
        // replayed in a later context after every context that made it is
        // gone (the driver does not survive that).
        RenderCache::Get().InvalidateLists(kInvalidateAll, kNoRenderLayer);
        FlushDeletedLists();
    }
    doneCurrent();
}

void CModelDisplay::initializeGL() {
    viewport.InitGL();
}

void CModelDisplay::resizeGL(int w, int h) {
    const qreal ratio = devicePixelRatioF();
    display.Router().SizeChanged(static_cast<uint16_t>(std::clamp(static_cast<int>(w * ratio), 0, 65535)),
                                 static_cast<uint16_t>(std::clamp(static_cast<int>(h * ratio), 0, 65535)));
}

void CModelDisplay::paintGL() {
    display.Router().Paint();
    ++frames;
}
