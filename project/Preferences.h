#pragma once

// The live preference record: colours, the look of wireframes and control
// points, the texture budget, the face-selection rules and the paintbrush.
// Every drawing and tool reads ThePreferences() whenever it draws or acts;
// nothing caches the values.

#include <cstdint>

#include "kernel/Point3f.h"

class SettingsStore;

// Group bits of SetDefaults and the dialog pages.
enum : uint32_t {
    kPrefColors = 1,
    kPrefModelWindows = 2,
    kPrefTextureWindows = 4,
    kPrefOpenGL = 8,
    kPrefSelection = 16,
    kPrefPaintbrush = 32,
    kPrefHotKeys = 64,  // the hot-key table, kept elsewhere
    kPrefAllGroups = 0x7F,
};

// What an Assign changed, as the display reacts to it.
enum : uint32_t {
    kPrefChangedLights = 0x01,
    kPrefChangedModelColor = 0x02,
    kPrefChangedWireColors = 0x04,
    kPrefChangedModelViews = 0x08,
    kPrefChangedTextureViews = 0x10,
    kPrefChangedBudget = 0x20,
};

// Number of colours of the record, in declaration order.
constexpr uint32_t kNumPrefColors = 12;

class Preferences {
  public:
    // All groups at their defaults.
    Preferences();

    void SetDefaults(uint32_t groupMask);

    // Reads every value (each attempted even after a failure) and clamps it;
    // true only when every read succeeded. A missing value is no failure.
    bool ReadPreferences(SettingsStore& store);
    // Writes every value as raw bytes; true only when every write succeeded.
    bool WritePreferences(SettingsStore& store) const;

    // Copies source group by group and returns what changed (kPrefChanged*).
    // When this is the live record the display is brought up to date.
    uint32_t Assign(const Preferences& source);

    // The twelve colours in declaration order (Background ... Gizmo Corner).
    Point3f& Color(uint32_t i);
    const Point3f& Color(uint32_t i) const;

    // The OpenGL maximum texture size, 0 until start-up measures it. Storing
    // it also fills the live record's maxDimension while that is still 0.
    static void SetGLMaxTextureSize(uint16_t size);
    static uint16_t GLMaxTextureSize();

    Point3f background;
    Point3f model;
    Point3f light;
    Point3f wireUnselUnaff;
    Point3f wireSelUnaff;
    Point3f wireUnselAff;
    Point3f wireSelAff;
    Point3f ctrlPtUnsel;
    Point3f ctrlPtSel;
    Point3f gizmoNormal;
    Point3f gizmoSeam;
    Point3f gizmoCorner;
    float wireThickness;
    uint16_t textureMemoryMode;  // 0 maximum dimension, 1 maximum total memory
    uint16_t maxDimension;
    uint32_t maxMemory;         // bytes
    uint16_t modelCtrlPtStyle;  // 0 dot, 1 cross, 2 X
    uint16_t textureCtrlPtStyle;
    float modelPointSize;
    // Big models are drawn simplified while the view moves (0 or 1).
    uint8_t simplifyWhileMoving;
    float texturePointSize;
    uint8_t selectInside;
    uint8_t selectBackfacing;
    float brushIntensity;
    float brushOpacity;
    int32_t brushSize[2];  // width, height
    uint8_t doSpacing;
    float spacing;
    uint8_t update3D;
};

// The process-wide live record, built with all defaults.
Preferences& ThePreferences();

// A colour as the settings store keeps it: each component x 255, truncated
// toward zero (and kept inside 0..255).
void ColorToBytes(const Point3f& color, uint8_t bytes[3]);
Point3f ColorFromBytes(const uint8_t bytes[3]);
