#pragma once

// The OpenGL display of a model window: a QOpenGLWidget hosting a
// ModelViewport, with the routing of CDisplayWnd and the temporary tools of
// the middle and right buttons. All model displays share one set of display
// lists, which needs Qt::AA_ShareOpenGLContexts before the QApplication is
// made (PrepareApplication).
//
// The viewport joins the model list when the display is made (IsCreated
// says whether its Create succeeded), is initialised on the first show
// (InitGL: the first one frames the model and becomes the home view), is
// drawn in paintGL and leaves the list when the display is destroyed.

#include <QOpenGLWidget>
#include <memory>
#include <optional>

#include "app/CDisplayWnd.h"
#include "project/ProjectRecords.h"
#include "render/ModelViewport.h"

class CModelDisplay : public QOpenGLWidget {
  public:
    // keys null: the live keyboard.
    explicit CModelDisplay(QWidget* parent = nullptr, KeyStateSource* keys = nullptr);
    ~CModelDisplay() override;

    // Application attributes the displays rely on, to be set before the
    // QApplication is created: shared OpenGL contexts, and every mouse move
    // delivered (not merged), so that each move's step is applied.
    static void PrepareApplication();
    // The surface format asked for: double-buffered RGBA with 24 colour
    // bits and a depth buffer, OpenGL compatibility profile.
    static QSurfaceFormat DisplayFormat();

    bool IsCreated() const { return display.IsCreated(); }
    ModelViewport& Viewport() { return viewport; }
    CDisplayWnd& Display() { return display; }
    // A model window's state from a project file: the camera (a view of the
    // whole model when it is unusable) and the view settings, each brought
    // into range. Applied at once when the view is initialised, otherwise
    // right after its initialisation.
    void ApplyViewState(const ModelWindowState& state);
    // The camera and view settings as a project file keeps them (the
    // placement is the frame's); a state still waiting is given back as is.
    ModelWindowState ViewState() const;
    // The number of frames painted (for tests and benchmarks).
    uint64_t FramesPainted() const { return frames; }

  protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

  private:
    ModelViewport viewport;
    CDisplayWnd display;
    uint64_t frames = 0;
    bool initialised = false;
    std::optional<ModelWindowState> pendingState;
};
