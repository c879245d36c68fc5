/*
 * Sizes each patch chain by the texture pixels its box covers, ranks it against the largest and
 * adds up the grid cells needed. Only patches that are not excluded are measured, and the results
 * drive the later layout.
 */
#include <algorithm>

#include "project/Project.h"
#include "project/TextureImage.h"
#include "render/Patchwork.h"

// The comparisons are strict: with a largest area of 1000, 501 is class 4 but 500 is class 3.
uint8_t PatchClass(double area, double largest) {
    if (area > largest / 2) return 4;
    if (area > largest / 4) return 3;
    if (area > largest / 8) return 2;
    return 1;
}

uint32_t PatchCellCount(const uint32_t counts[4]) {
    // Weights are in eighths of a cell, rounded up: counts {3, 1, 0, 1} give 3 + 2 + 8 = 13
    // eighths, so 2 cells.
    const uint64_t eighths = uint64_t{counts[0]} + 2ull * counts[1] + 4ull * counts[2] + 8ull * counts[3];
    return static_cast<uint32_t>((eighths + 7) / 8);
}

uint32_t MeasurePatches(PatchworkJob& job) {
    Project& project = TheProject();
    std::vector<double> areas(job.patches.size(), 0.0);
    job.largestArea = 0.0;
    for (size_t i = 0; i < job.patches.size(); ++i) {
        Patch& head = job.patches[i];
        if (head.excluded) continue;
        // Every patch holds the clamped box of its own faces; the head's
        // becomes the box of the chain.
        for (int32_t n = head.next; n >= 0; n = job.patches[static_cast<size_t>(n)].next) {
            const Patch& p = job.patches[static_cast<size_t>(n)];
            head.minU = std::min(head.minU, p.minU);
            head.minV = std::min(head.minV, p.minV);
            head.maxU = std::max(head.maxU, p.maxU);
            head.maxV = std::max(head.maxV, p.maxV);
        }
        const TextureImage* image = project.Layer(head.layer).texture;
        const double pixels =
            image != nullptr ? static_cast<double>(image->width) * static_cast<double>(image->height) : 0.0;
        // Half the width and half the height of a 512 x 256 image count as 32768 pixels. An
        // inverted box or a missing image counts as 0.
        areas[i] = std::max(0.0, static_cast<double>(head.maxV) - head.minV) *
                   std::max(0.0, static_cast<double>(head.maxU) - head.minU) * pixels;
        job.largestArea = std::max(job.largestArea, areas[i]);
    }
    uint32_t counts[4] = {0, 0, 0, 0};
    // Classes need the final largest area, hence a second loop.
    for (size_t i = 0; i < job.patches.size(); ++i) {
        Patch& patch = job.patches[i];
        if (patch.excluded) continue;
        patch.sizeClass = job.largestArea > 0.0 ? PatchClass(areas[i], job.largestArea) : 1;
        ++counts[patch.sizeClass - 1];
    }
    job.cells = PatchCellCount(counts);
    return job.cells;
}
