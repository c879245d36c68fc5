#pragma once

// A small pool of worker threads for the mapping engine's per-vertex and
// per-face loops. The calling thread works too and the call returns only
// when the whole range is done, so callers see an ordinary blocking loop.
//
// Only loops whose iterations are independent of each other run here: each
// index writes its own output, nothing is summed across indices, so the
// result is bit-identical whatever the number of threads or the split.

#include <cstdint>
#include <functional>

// Number of threads the loops use, the caller included. 0 chooses the
// machine's hardware concurrency (at most 8); 1 keeps every loop on the
// calling thread.
void SetMappingThreadCount(uint32_t count);
uint32_t GetMappingThreadCount();

// Calls body(begin, end) for contiguous chunks covering 0 .. count - 1.
// Ranges shorter than 2 * minChunk run on the calling thread in one call.
void ParallelFor(uint32_t count, uint32_t minChunk, const std::function<void(uint32_t, uint32_t)>& body);
