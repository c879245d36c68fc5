#pragma once

// String-table IDs of the texts the renderer and the global map generation
// show. The numbers come from app/AddedIds.h; the texts live in the
// program's table (app/StringsRender.cpp).

#include <cstdint>

#include "app/AddedIds.h"
#include "kernel/String.h"

namespace RenderStr {

constexpr uint16_t kGlobalMapCaption = AddedIds::kGlobalMapCaption;  // "Global Map Generation"
constexpr uint16_t kNoResources = AddedIds::kNoResources;            // "... insufficient system resources."
constexpr uint16_t kOpenGLError = AddedIds::kOpenGLError;            // "... an OpenGL error."
constexpr uint16_t kTooLarge = AddedIds::kTooLarge;                  // "... output size is too large. ..."
constexpr uint16_t kNotEnoughMemory = AddedIds::kNotEnoughMemory;    // "... there is not enough memory."
constexpr uint16_t kInvalidDimensionsCaption = AddedIds::kInvalidDimensionsCaption;
constexpr uint16_t kInvalidDimensions = AddedIds::kInvalidDimensions;
constexpr uint16_t kNoTargetCaption = AddedIds::kNoTargetCaption;
constexpr uint16_t kNoTarget = AddedIds::kNoTarget;
constexpr uint16_t kNoFileCaption = AddedIds::kNoFileCaption;
constexpr uint16_t kNoFile = AddedIds::kNoFile;
constexpr uint16_t kMultiFileName = AddedIds::kMultiFileName;                    // "%1%2!02d!"
constexpr uint16_t kModelUVTarget = AddedIds::kModelUVTarget;                    // "(model's UV coordinates)"
constexpr uint16_t kGlobalMapDialogCaption = AddedIds::kGlobalMapDialogCaption;  // "Generate Global Map"
constexpr uint16_t kNoCoordinates = AddedIds::kNoCoordinates;  // the target gives no texture coordinates
constexpr uint16_t kOpenGLInfoCaption = AddedIds::kOpenGLInfoCaption;  // "OpenGL Info"
constexpr uint16_t kOpenGLInfoError = AddedIds::kOpenGLInfoError;      // "*** error ***"

}  // namespace RenderStr

// The text of an entry of the program's table, or the fallback when the
// table has none (tests and tools that register no table).
String LoadRenderString(uint16_t id, const char* fallback);
