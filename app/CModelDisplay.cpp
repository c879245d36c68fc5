#include "app/CModelDisplay.h"

#include <GL/gl.h>

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <algorithm>

#include "render/DisplayList.h"
#include "render/LayerTextures.h"
#include "shell/WindowLayoutFit.h"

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
    initialised = true;
    if (pendingState) {
        const ModelWindowState state = *pendingState;
        pendingState.reset();
        ApplyViewState(state);
    }
}

void CModelDisplay::ApplyViewState(const ModelWindowState& state) {
    if (!initialised) {
        // The first initialisation frames the model; the stored view comes after.
        pendingState = state;
        return;
    }
    const ModelViewSettings settings = StoredViewSettings(state);
    if (IsUsableStoredCamera(state.camera)) {
        viewport.SetCamera(state.camera, true);
    } else {
        viewport.ViewAll(false);
    }
    // The projection first: switching it converts the field of view, which
    // the stored value then replaces.
    viewport.SetOrtho(settings.ortho != 0);
    if (settings.fovValid) viewport.SetFieldOfView(settings.fovOrHeight);
    viewport.SetRenderMode(settings.renderMode);
    viewport.wireWhileMoving = settings.wireWhileMoving;
    viewport.reserved = settings.reserved;
    viewport.Redraw();
}

ModelWindowState CModelDisplay::ViewState() const {
    if (pendingState) return *pendingState;
    ModelWindowState state;
    state.camera = viewport.camera;
    ModelViewSettings settings;
    settings.ortho = viewport.ortho;
    settings.fovOrHeight = viewport.fovOrHeight;
    settings.renderMode = viewport.renderMode;
    settings.wireWhileMoving = viewport.wireWhileMoving;
    settings.reserved = viewport.reserved;
    StoreViewSettings(state, settings);
    return state;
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
