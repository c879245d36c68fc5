#pragma once

// The user's settings of one layer, shown by the layers panel: name, alpha
// source and opacity. The project's layer info list holds one per layer in
// display (and blending) order, independent of layer index order.

#include <cstdint>

#include "kernel/String.h"
#include "project/LayerObserver.h"

class TextureImage;

// alphaSource values.
enum : uint32_t {
    kAlphaNone = 0,       // "None"
    kAlphaFromImage = 1,  // "From Image": the texture's own alpha channel
    kAlphaFile = 2,       // "File:": a separate alpha image
};

class LayerInfo : public LayerObserver {
  public:
    explicit LayerInfo(uint32_t layerIndex = kNoLayer);
    ~LayerInfo() override;  // destroys the separate alpha image
    LayerInfo(const LayerInfo&) = delete;
    LayerInfo& operator=(const LayerInfo&) = delete;

    // Replaces (and destroys) the separate alpha image.
    void SetAlphaImage(TextureImage* image);

    String name;
    uint32_t alphaSource;
    TextureImage* alphaImage;  // owned; meaningful only for kAlphaFile
    float opacity;             // 0..1
};
