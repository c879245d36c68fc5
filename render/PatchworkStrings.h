/*
 * Gives the patchwork code its own short names for text IDs: each constant is an alias of an
 * AddedIds value and holds no number itself, so a changed number in AddedIds reaches the users of
 * these names by recompiling.
 */
#pragma once

// String-table IDs of the patchwork texts (app/StringsPatchwork.cpp); the
// numbers come from app/AddedIds.h.

#include <cstdint>

#include "app/AddedIds.h"

namespace PatchworkStr {

constexpr uint16_t kCaption = AddedIds::kPatchworkCaption;
constexpr uint16_t kTiling = AddedIds::kPatchworkTiling;
constexpr uint16_t kInvalidSize = AddedIds::kPatchworkInvalidSize;
// RenderStr also has a kNoFile, kNoResources, kOpenGLError and kTooLarge, taken from other
// AddedIds names, so keep the namespace qualifier.
constexpr uint16_t kNoFile = AddedIds::kPatchworkNoFile;
constexpr uint16_t kNoResources = AddedIds::kPatchworkNoResources;
constexpr uint16_t kOpenGLError = AddedIds::kPatchworkOpenGLError;
constexpr uint16_t kTooLarge = AddedIds::kPatchworkTooLarge;
constexpr uint16_t kNoMemory = AddedIds::kPatchworkNoMemory;
constexpr uint16_t kDialogCaption = AddedIds::kPatchworkDialogCaption;
constexpr uint16_t kLayoutCaption = AddedIds::kPatchworkLayoutCaption;
constexpr uint16_t kNoLayers = AddedIds::kPatchworkNoLayers;
constexpr uint16_t kTooSmall = AddedIds::kPatchworkTooSmall;
constexpr uint16_t kLayerName = AddedIds::kPatchworkLayerName;
constexpr uint16_t kNoModel = AddedIds::kPatchworkNoModel;

}  // namespace PatchworkStr
