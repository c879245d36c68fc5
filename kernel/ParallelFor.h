#pragma once

// The process's pool of worker threads, for loops whose iterations are
// independent of each other (the mapping engine's per-vertex and per-face
// loops, the chunks of a model reader). The calling thread works too and the
// call returns only when the whole range is done, so callers see an ordinary
// blocking loop.
//
// Each index must write its own output and nothing may be summed across
// indices: then the result is bit-identical whatever the number of threads or
// the split.
//
// A ParallelFor called from inside a body (on a worker or on the calling
// thread) runs its whole range inline on that thread, so nesting never
// deadlocks. Calls from different threads take turns on the pool.

#include <cstdint>
#include <functional>

#include "kernel/OVExport.h"

// The number of CPUs this process may run on (its affinity mask, which
// `taskset` and cgroups narrow), at least 1.
OV_API uint32_t AvailableCpuCount();

// Number of threads the loops use, the caller included. 0 chooses
// AvailableCpuCount(); 1 keeps every loop on the calling thread. Requests
// above kMaxWorkerThreads are clamped to it.
constexpr uint32_t kMaxWorkerThreads = 1024;
OV_API void SetWorkerThreadCount(uint32_t count);
OV_API uint32_t GetWorkerThreadCount();

// Calls body(begin, end) for contiguous chunks covering 0 .. count - 1.
// Ranges shorter than 2 * minChunk run on the calling thread in one call.
// An exception thrown by body is rethrown on the calling thread once the
// other chunks in flight are finished; chunks not yet started are skipped.
OV_API void ParallelFor(uint32_t count, uint32_t minChunk,
                        const std::function<void(uint32_t, uint32_t)>& body);
