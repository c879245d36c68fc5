/*
 * Gives layer images power-of-two display sizes that fit a side limit or a shared byte budget,
 * then rebuilds the copies whose size changes. The project pass first gathers image sizes in layer
 * list order, since a byte budget can only be split once they are all known. The limits computed
 * from them go back through the same rounding when each image is resized. A layer whose copies
 * changed then loses its render buffer and has its texture lists invalidated.
 */
#include "project/TextureBudget.h"

#include "project/LayerInfo.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/TextureImage.h"

// Doubles from 64 while the size reaches 1.5 times the current power. With limit 2048, size 700
// stops at 512 because 768 is above 700, while size 768 goes on to 1024.
int32_t GLSize(int32_t limit, int32_t size) {
    if (limit < 65) return 64;
    int64_t p = 64;
    while (p < limit && p * 3 / 2 <= size) p *= 2;
    return static_cast<int32_t>(p);
}

std::vector<GLSizePair> ComputeTextureBudget(uint16_t mode, uint32_t value, int32_t glMax,
                                             const std::vector<GLSizePair>& imageSizes) {
    std::vector<GLSizePair> pairs(imageSizes.size());
    if (mode == kBudgetMaxDimension) {
        // Clamped first, because a larger value would not fit the signed sides.
        const int32_t limit = value > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(value);
        for (GLSizePair& p : pairs) p = {limit, limit};
        return pairs;
    }
    if (glMax < 64) glMax = 64;
    // 64 bits wide, since a single 32768 x 32768 texture already takes 2^32 bytes.
    uint64_t total = 0;
    for (size_t i = 0; i < imageSizes.size(); ++i) {
        const GLSizePair& s = imageSizes[i];
        if (s.width <= 0 || s.height <= 0) continue;  // a layer without image
        pairs[i] = {GLSize(glMax, s.width), GLSize(glMax, s.height)};
        total += static_cast<uint64_t>(pairs[i].width) * pairs[i].height * 4;
    }
    // Two 1024 x 1024 images take 8 MiB. With 5 MiB allowed, the first drops to 1024 x 512 (6 MiB
    // in total), then to 512 x 512 (5 MiB), and the second keeps its size.
    while (total > value) {
        // The largest single side above 64, widths before heights, the first
        // one found winning ties.
        int32_t largest = 64;
        size_t which = pairs.size();
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (pairs[i].width > largest) {
                largest = pairs[i].width;
                which = i;
            }
            if (pairs[i].height > largest) {
                largest = pairs[i].height;
                which = i;
            }
        }
        // No side is above 64 any more, so the loop ends even if the total still exceeds the
        // budget.
        if (which == pairs.size()) break;
        GLSizePair& p = pairs[which];
        total -= static_cast<uint64_t>(p.width) * p.height * 4;
        // The chosen pair holds the largest side, so this halves that side; a square pair loses
        // height first.
        if (p.width > p.height) {
            p.width /= 2;
        } else {
            p.height /= 2;
        }
        total += static_cast<uint64_t>(p.width) * p.height * 4;
    }
    return pairs;
}

bool ResizeGLCopies(TextureImage& image, int32_t widthLimit, int32_t heightLimit) {
    const Preferences& prefs = ThePreferences();
    if (widthLimit < 1) widthLimit = prefs.maxDimension;
    if (heightLimit < 1) heightLimit = prefs.maxDimension;
    const int32_t w = GLSize(widthLimit, image.width);
    const int32_t h = GLSize(heightLimit, image.height);
    if (image.displayColor != nullptr && w == image.displayWidth && h == image.displayHeight) return false;
    image.ReleaseDisplayCopies(w, h);
    image.BuildDisplayColor(w, h);
    if (image.HasAlpha()) image.BuildDisplayAlpha(w, h);
    return true;
}

void ApplyTextureBudget(uint16_t mode, uint32_t value) {
    const int32_t glMax = Preferences::GLMaxTextureSize();
    ApplyTextureBudgetWithMax(mode, value, glMax < 64 ? 64 : glMax);
}

void ApplyTextureBudgetWithMax(uint16_t mode, uint32_t value, int32_t glMax) {
    if (mode == kBudgetFromPreferences) {
        const Preferences& prefs = ThePreferences();
        mode = prefs.textureMemoryMode;
        value = mode == kBudgetMaxDimension ? prefs.maxDimension : prefs.maxMemory;
    }
    Project& project = TheProject();
    const uint32_t n = project.layerInfos.Count();
    std::vector<GLSizePair> sizes(n);
    // Maps list positions to layer indices; entries left at kNoLayer are skipped below, which also
    // keeps null infos from being dereferenced there.
    std::vector<uint32_t> layerOf(n, LayerObserver::kNoLayer);
    for (uint32_t i = 0; i < n; ++i) {
        const LayerInfo* info = project.layerInfos[i];
        if (info == nullptr || !project.IsLayer(info->layerIndex)) continue;
        layerOf[i] = info->layerIndex;
        if (const TextureImage* tex = project.Layer(info->layerIndex).texture)
            sizes[i] = {tex->width, tex->height};
    }
    const std::vector<GLSizePair> limits = ComputeTextureBudget(mode, value, glMax, sizes);
    for (uint32_t i = 0; i < n; ++i) {
        if (layerOf[i] == LayerObserver::kNoLayer) continue;
        TextureImage* tex = project.Layer(layerOf[i]).texture;
        if (tex == nullptr) continue;
        // Must precede the alpha step, which reads the display size that results from it.
        bool changed = ResizeGLCopies(*tex, limits[i].width, limits[i].height);
        const LayerInfo* info = project.layerInfos[i];
        if (info->alphaSource == kAlphaFile && info->alphaImage != nullptr) {
            TextureImage& alpha = *info->alphaImage;
            // A separate alpha image follows its texture's size exactly.
            if (alpha.displayAlpha == nullptr || alpha.displayWidth != tex->displayWidth ||
                alpha.displayHeight != tex->displayHeight) {
                alpha.ReleaseDisplayCopies(tex->displayWidth, tex->displayHeight);
                alpha.BuildDisplayAlpha(tex->displayWidth, tex->displayHeight);
                // Set even if the colour copy kept its size, so a rebuilt alpha alone still
                // refreshes the layer.
                changed = true;
            }
        }
        if (changed) {
            // The RGBA cache has the old size: it is never read at the new one.
            project.ReleaseRenderBuffer(layerOf[i]);
            Views().InvalidateLists(kListsTexture, layerOf[i]);
        }
    }
}
