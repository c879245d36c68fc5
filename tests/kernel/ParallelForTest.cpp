// The kernel's worker pool: coverage of the range at any thread count, its
// size from the CPU affinity, nesting, errors, and refused threads.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kernel/ParallelFor.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these macros and Clang through __has_feature, so both
// routes are needed to leave out the address-space test in such builds.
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
        // The first number in statm is the total mapped size in pages. An unreadable file or
        // number gives 0, which the caller turns into its own exit code.
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * 4096ul;
}

// Runs a loop on 8 threads in a process that has no room left for thread
// stacks, and exits 0 when every index was still visited exactly once.
[[noreturn]] void LoopWithoutRoomForThreads() {
    // The counters are allocated before the mapped size is read, so their memory is already part
    // of the figure the limit is built on.
    std::vector<int> hits(200000, 0);
    const size_t mapped = MappedBytes();
    if (mapped == 0) std::exit(2);
    // Leaves 4 MiB above what is mapped now, less than the 8 MiB stack a Linux thread commonly
    // asks for. This must come before the pool is sized and used, or the threads would already
    // have their stacks.
    rlimit limit{mapped + (4u << 20), mapped + (4u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
    SetWorkerThreadCount(8);
    ParallelFor(static_cast<uint32_t>(hits.size()), 1000, [&](uint32_t begin, uint32_t end) {
        // A plain increment is enough while chunks don't overlap; an index skipped or run twice
        // ends with a count other than 1.
        for (uint32_t i = begin; i < end; ++i) ++hits[i];
    });
    for (int h : hits)
        if (h != 1) std::exit(4);
    std::exit(0);
}
#endif

// The thread count is set for the whole process and would carry over from test to test, so tests
// that change it use this fixture, which sets 0 again even after a failed assertion.
class ParallelForTest : public ::testing::Test {
  protected:
    void TearDown() override { SetWorkerThreadCount(0); }
};

TEST_F(ParallelForTest, EveryIndexIsVisitedOnceAtAnyThreadCount) {
    for (uint32_t threads : {0u, 1u, 2u, 7u, 16u}) {
        SetWorkerThreadCount(threads);
        // The counts sit around the chunk size of 1000: far below, one short, exactly one, exactly
        // two, and 123457, which leaves a remainder of 457.
        for (uint32_t count : {1u, 999u, 1000u, 2000u, 123457u}) {
            std::vector<std::atomic<int>> hits(count);
            ParallelFor(count, 1000, [&](uint32_t begin, uint32_t end) {
                // Empty chunks are not allowed. A failed ASSERT here leaves only the lambda, so
                // the indices of that chunk stay at 0 and the check after the loop fails too.
                ASSERT_LT(begin, end);
                ASSERT_LE(end, count);
                for (uint32_t i = begin; i < end; ++i) hits[i].fetch_add(1);
            });
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << "threads " << threads << " count " << count << " index " << i;
        }
    }
}

TEST_F(ParallelForTest, OneThreadRunsTheWholeRangeOnTheCaller) {
    SetWorkerThreadCount(1);
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    std::thread::id caller = std::this_thread::get_id(), ran;
    // With a chunk size of 1 this range could be cut into about a million pieces, yet one call
    // must cover it all. The unguarded vector relies on the body running on the calling thread.
    ParallelFor(1u << 20, 1, [&](uint32_t begin, uint32_t end) {
        calls.emplace_back(begin, end);
        ran = std::this_thread::get_id();
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(0u, 1u << 20));
    EXPECT_EQ(ran, caller);
}

// Every chunk waits until as many distinct threads as requested hold one, so
// the loop finishes only when the pool really runs that many at once.
TEST_F(ParallelForTest, RunsMoreThreadsThanEightWhenAsked) {
    constexpr uint32_t kThreads = 16;
    SetWorkerThreadCount(kThreads);
    EXPECT_EQ(GetWorkerThreadCount(), kThreads);
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> seen;
    bool allArrived = false;
    ParallelFor(kThreads * 4, 1, [&](uint32_t, uint32_t) {
        std::unique_lock<std::mutex> lock(m);
        seen.insert(std::this_thread::get_id());
        // Once set, the flag stays set, so chunks that start later pass straight through. The
        // timed wait makes a pool that is too small fail the test instead of hanging it.
        if (seen.size() >= kThreads) allArrived = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return allArrived; });
    });
    EXPECT_TRUE(allArrived) << "only " << seen.size() << " threads ran at once";
}

// The default size follows the affinity mask (what `taskset` sets), not the
// machine's CPU count. Run in a child so the narrowed mask is seen first.
[[noreturn]] void CountUnderTwoCpus() {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) std::exit(10);
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    // Picks CPUs from the current mask, as numbers 0 and 1 may not be allowed to this process: a
    // mask of 3, 5 and 9 gives 3 and 5.
    for (int c = 0; c < CPU_SETSIZE && taken < 2; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &two);
            ++taken;
        }
    if (taken < 2) std::exit(11);
    if (sched_setaffinity(0, sizeof two, &two) != 0) std::exit(12);
    // A failure reports the count that was found: 8 CPUs exit with 28.
    std::exit(AvailableCpuCount() == 2 && GetWorkerThreadCount() == 2 ? 0 : 20 + int(AvailableCpuCount()));
}

TEST_F(ParallelForTest, DefaultSizeFollowsTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "the test process may run on one CPU only";
    // The threadsafe style starts the test binary afresh for the child, so no pool or CPU count
    // from earlier tests is carried into it, and the narrowed mask stays in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CountUnderTwoCpus(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ParallelForTest, NestedLoopsRunInlineAndFinish) {
    SetWorkerThreadCount(4);
    constexpr uint32_t kOuter = 64, kInner = 5000;
    std::vector<std::atomic<int>> hits(kOuter * kInner);
    ParallelFor(kOuter, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t o = begin; o < end; ++o)
            ParallelFor(kInner, 100, [&](uint32_t b, uint32_t e) {
                // Gives each pair of outer and inner index its own slot: outer 2 and inner 10 land
                // on 10010.
                for (uint32_t i = b; i < e; ++i) hits[o * kInner + i].fetch_add(1);
            });
    });
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);
}

TEST_F(ParallelForTest, AnExceptionReachesTheCallerAndThePoolStaysUsable) {
    SetWorkerThreadCount(4);
    EXPECT_THROW(ParallelFor(1000, 1,
                             [&](uint32_t begin, uint32_t end) {
                                 // Just one chunk can contain index 500, however the range is cut,
                                 // so there is one throw per run.
                                 if (begin <= 500 && 500 < end) throw std::runtime_error("chunk failed");
                             }),
                 std::runtime_error);
    std::atomic<uint32_t> sum{0};
    // Adds up chunk lengths, so a total of 1000 shows that the loop after the failed one still
    // covers its range.
    ParallelFor(1000, 1, [&](uint32_t begin, uint32_t end) { sum.fetch_add(end - begin); });
    EXPECT_EQ(sum.load(), 1000u);
}

TEST_F(ParallelForTest, ThreadsTheSystemRefusesAreDoneWithout) {
#ifdef OV_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit leaves";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lowered limit cannot be raised again without privileges, so it is applied in a child
    // process that exits with a different code for each way to fail.
    EXPECT_EXIT(LoopWithoutRoomForThreads(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
