#pragma once

// String-table IDs of the texts the renderer and the global map generation
// show. The texts live in the program's table (app/StringsRender.cpp).

#include <cstdint>

#include "kernel/String.h"

namespace RenderStr {

constexpr uint16_t kGlobalMapCaption = 24576;  // "Global Map Generation"
constexpr uint16_t kNoResources = 24577;       // "... insufficient system resources."
constexpr uint16_t kOpenGLError = 24578;       // "... an OpenGL error."
constexpr uint16_t kTooLarge = 24579;          // "... output size is too large. ..."
constexpr uint16_t kNotEnoughMemory = 24580;   // "... there is not enough memory."
constexpr uint16_t kInvalidDimensionsCaption = 24581;
constexpr uint16_t kInvalidDimensions = 24582;
constexpr uint16_t kNoTargetCaption = 24583;
constexpr uint16_t kNoTarget = 24584;
constexpr uint16_t kNoFileCaption = 24585;
constexpr uint16_t kNoFile = 24586;
constexpr uint16_t kMultiFileName = 24587;           // "%1%2!02d!"
constexpr uint16_t kModelUVTarget = 24588;           // "(model's UV coordinates)"
constexpr uint16_t kGlobalMapDialogCaption = 24589;  // "Generate Global Map"
constexpr uint16_t kNoCoordinates = 24590;           // the target gives no texture coordinates
constexpr uint16_t kOpenGLInfoCaption = 24591;       // "OpenGL Info"
constexpr uint16_t kOpenGLInfoError = 24592;         // "*** error ***"

}  // namespace RenderStr

// The text of an entry of the program's table, or the fallback when the
// table has none (tests and tools that register no table).
String LoadRenderString(uint16_t id, const char* fallback);
