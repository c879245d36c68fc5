#pragma once

// Plain records of the project file sections that belong to the windows,
// the layers panel and the global-map dialog. The project reads them from
// the file and writes them back; the application shell applies them once
// its windows exist and fills them in before a save.

#include <cstdint>
#include <vector>

#include "kernel/Matrix3.h"
#include "kernel/String.h"

// A child window's placement in the client coordinates of the main window's
// document area.
struct WindowPlacement {
    uint8_t visible = 1;
    uint8_t minimised = 0;
    int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// An open texture window of a layer.
struct TextureWindowState {
    int32_t layer = 0;
    WindowPlacement placement;
    uint16_t zoomNumerator = 1;
    uint16_t zoomDenominator = 1;
    int32_t scrollX = 0;
    int32_t scrollY = 0;
};

// An open model window: the camera and the view settings.
struct ModelWindowState {
    Matrix3 camera = Matrix3::kIdentityMtx;
    uint8_t setting0 = 0;
    float setting1 = 0.0f;
    uint8_t setting2 = 0;
    uint8_t setting3 = 0;
    uint8_t setting4 = 0;
    WindowPlacement placement;
};

struct WindowLayout {
    uint8_t maximised = 0;       // the active document window is maximised
    uint8_t panelStateFlag = 0;  // the layers panel's frame state
    int32_t panelRect[4] = {0, 0, 0, 0};
    std::vector<TextureWindowState> textureWindows;  // in layer index order
    std::vector<ModelWindowState> modelWindows;
};

// The layers panel's two counters; the first numbers the next "New Layer #%d".
struct LayersPanelState {
    uint32_t newLayerCounter = 1;
    uint32_t secondCounter = 1;
};

// The remembered values of the "Generate Global Map" dialog, one set per
// program run. Colours are held as 8-bit red, green, blue.
struct GlobalMapSettings {
    uint32_t width = 640;
    uint32_t height = 480;
    uint8_t colorsSet = 0;
    uint8_t baseColor[3] = {0, 0, 0};
    uint8_t backgroundColor[3] = {0, 0, 0};
    uint32_t imageFormat = 0;
    String outputFile;
};

// The process-wide remembered global-map settings.
GlobalMapSettings& TheGlobalMapSettings();
