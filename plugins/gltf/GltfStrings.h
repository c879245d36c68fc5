#pragma once

// The glTF plug-in's own texts. Plug-ins keep private tables: their
// identifiers overlap the program's, so this one is never registered with the
// kernel.

#include <cstdint>
#include <string>
#include <vector>

namespace gltfplug {

enum : uint16_t {
    kStrFilterName = 1024,
    kStrFilePattern = 1025,
    kStrImportCaption = 2048,
    kStrNoMesh = 2049,
    kStrNoMemory = 2050,
    kStrInvalid = 2051,
    kStrDraco = 2052,
    kStrWarnings = 2053,
    kStrRequiredExtension = 2054,
    kStrExportCaption = 2560,
    kStrBlended = 2561,
    kStrTexturesLeftOut = 2562,
    kStrDefaultMaterial = 3072,
    kStrMaterial = 3073,
    // Reasons a file is refused, shown after kStrInvalid.
    kStrBadGlbHeader = 4096,
    kStrBadGlbChunk = 4097,
    kStrJsonTooLarge = 4098,
    kStrJsonTooDeep = 4099,
    kStrParser = 4100,
    kStrUriOutside = 4101,
    kStrUriExternal = 4102,
    kStrUriNotRegular = 4103,
    kStrUriTooLarge = 4104,
    kStrUriMissing = 4105,
    kStrNodeIndex = 4106,
    kStrNodeTwoParents = 4107,
    kStrNodeCycle = 4108,
    kStrNodeDepth = 4109,
    kStrBadTransform = 4110,
    kStrAccessorIndex = 4111,
    kStrAccessorBounds = 4112,
    kStrAccessorType = 4113,
    kStrIndexRange = 4114,
    kStrNonFinite = 4115,
    kStrSparseBounds = 4116,
    kStrTooLarge = 4117,
    kStrMeshIndex = 4118,
    kStrSceneIndex = 4119,
    kStrAttributeCount = 4120,
    // Warnings of an import that succeeded.
    kStrWarnPointsLines = 4200,
    kStrWarnImageWrite = 4201,
    kStrWarnImageTooLarge = 4202,
    kStrWarnImageRefused = 4203,
    kStrWarnImageUnknown = 4204,
    kStrWarnTexCoord = 4205,
    // Export warnings.
    kStrTextureMissing = 4300,
    kStrTextureNotPngJpeg = 4301,
};

// The text of an identifier of the table above; "" for any other.
const char* GltfText(uint16_t id);

// The text with each "%s" replaced by the next argument in turn (missing
// arguments give nothing); no length limit, so long paths are never cut.
std::string FormatGltfText(uint16_t id, const std::vector<std::string>& args);

}  // namespace gltfplug
