#include "app/CModelDisplay.h"

#include <QCoreApplication>
#include <QSurfaceFormat>
#include <algorithm>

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
}

CModelDisplay::~CModelDisplay() {
    makeCurrent();
    display.DestroyViewport();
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
