#pragma once

// Grows the islands of a baked texture into the background, so that texture
// filtering and mipmaps near an island's edge read island colours instead of
// the background and no seams show on the model.
//
// covered holds one byte per pixel (rows bottom first, no padding): non-zero
// where a face was drawn. Each ring gives every uncovered pixel that touches
// a covered one (8-neighbourhood) the rounded average of those neighbours'
// colours and marks it covered; rings are computed from the state before the
// ring, so the result does not depend on the scan order. Pixels further than
// `rings` steps from every island keep the background. The raster is
// bottom-up BGR with rows of rowBytes bytes.
//
// Linear in the number of pixels whatever the ring count: each ring visits
// only its frontier.

#include <cstdint>
#include <vector>

void GrowIslands(uint8_t* bgr, uint32_t width, uint32_t height, uint32_t rowBytes,
                 std::vector<uint8_t>& covered, uint32_t rings);

// The coverage mask of a coverage render (white islands on black, BGR rows
// of rowBytes bytes).
std::vector<uint8_t> CoverageFromRaster(const uint8_t* bgr, uint32_t width, uint32_t height,
                                        uint32_t rowBytes);
