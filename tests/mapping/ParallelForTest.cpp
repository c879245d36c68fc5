// The worker pool of the mapping engine's loops.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mapping/ParallelFor.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OV_SANITIZED 1
#endif
#endif

#ifndef OV_SANITIZED
// The process's mapped address space in bytes, from /proc/self/statm.
size_t MappedBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * 4096ul;
}

// Runs a loop on 8 threads in a process that has no room left for thread
// stacks, and exits 0 when every index was still visited exactly once.
[[noreturn]] void LoopWithoutRoomForThreads() {
    std::vector<int> hits(200000, 0);
    const size_t mapped = MappedBytes();
    if (mapped == 0) std::exit(2);
    rlimit limit{mapped + (4u << 20), mapped + (4u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
    SetMappingThreadCount(8);
    ParallelFor(static_cast<uint32_t>(hits.size()), 1000, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i) ++hits[i];
    });
    for (int h : hits)
        if (h != 1) std::exit(4);
    std::exit(0);
}
#endif

TEST(ParallelFor, ThreadsTheSystemRefusesAreDoneWithout) {
#ifdef OV_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit leaves";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoopWithoutRoomForThreads(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
