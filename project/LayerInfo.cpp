/*
 * Owns one layer's separate alpha image, deleting it on replacement and destruction.
 */
#include "project/LayerInfo.h"

#include "project/TextureImage.h"

LayerInfo::LayerInfo(uint32_t index)
    : LayerObserver(kPriorityLayerInfo, index), alphaSource(kAlphaNone), alphaImage(nullptr), opacity(1.0f) {}

LayerInfo::~LayerInfo() {
    delete alphaImage;
}

void LayerInfo::SetAlphaImage(TextureImage* image) {
    // Setting the current image again must not delete it.
    if (image == alphaImage) return;
    delete alphaImage;
    alphaImage = image;
}
