#pragma once

// What a project file cannot hold without cutting it: the stored form of
// every string is at most 512 UTF-16 units. A cut path would point to
// another file on reopen and a cut name would silently change, so a save
// that would cut anything is refused before the previous file is touched,
// with a message that says which path or name is too long.

#include <cstdint>

#include "kernel/String.h"
#include "project/LayerObserver.h"

class Project;

struct Unstorable {
    enum Kind : uint8_t {
        kNone,
        kTexturePath,    // a layer's texture file
        kAlphaPath,      // a layer's separate alpha file
        kModelPath,      // the model file
        kLayerName,      // a layer's name
        kPointName,      // a control point's name
        kPointBaseName,  // a layer's control-point base name
    };
    Kind kind = kNone;
    uint32_t layer = LayerObserver::kNoLayer;
    uint32_t point = 0;  // the control point's index, for kPointName
    String text;         // the path or name in full
    uint32_t units = 0;  // its length in stored units
    explicit operator bool() const { return kind != kNone; }
};

// The first path or name the project file would cut: the model, then per
// layer in display order its name, texture, alpha file, control-point base
// name and control-point names. kNone when everything fits.
Unstorable FindUnstorable(const Project& project);

// The message for it, naming the layer and the path or name in full.
String UnstorableText(const Project& project, const Unstorable& item);
