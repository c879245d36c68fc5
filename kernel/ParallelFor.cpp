#include "kernel/ParallelFor.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Set on a thread while it runs a body, so that a nested ParallelFor runs
// inline instead of waiting for a pool that is busy with its caller.
thread_local bool tInsideBody = false;

uint32_t AffinityCount() {
    // Masks grow until the kernel accepts one: machines with more than
    // CPU_SETSIZE CPUs need a larger set than cpu_set_t.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            int n = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return n > 0 ? static_cast<uint32_t>(n) : 1;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    return std::max<uint32_t>(1, std::thread::hardware_concurrency());
}

// Workers wait for a job; a job hands out chunk numbers through an atomic
// counter until none is left.
class Pool {
  public:
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    void Run(uint32_t threads, uint32_t chunks, uint32_t chunkSize, uint32_t count,
             const std::function<void(uint32_t, uint32_t)>& body) {
        std::lock_guard<std::mutex> runLock(runMutex_);
        EnsureWorkers(threads - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = &body;
            chunks_ = chunks;
            chunkSize_ = chunkSize;
            count_ = count;
            error_ = nullptr;
            next_.store(0);
            active_ = std::min<uint32_t>(threads - 1, static_cast<uint32_t>(workers_.size()));
            pending_ = active_;
            ++generation_;
        }
        wake_.notify_all();
        Work();
        std::exception_ptr error;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_ == 0; });
            body_ = nullptr;
            error = error_;
            error_ = nullptr;
        }
        if (error) std::rethrow_exception(error);
    }

  private:
    // A thread the system refuses (process or memory limits) is done
    // without: the job runs on the workers there are, the caller included.
    void EnsureWorkers(uint32_t n) {
        while (workers_.size() < n) {
            uint32_t index = static_cast<uint32_t>(workers_.size());
            try {
                workers_.emplace_back([this, index] { WorkerLoop(index); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }

    void Work() {
        tInsideBody = true;
        for (;;) {
            uint32_t c = next_.fetch_add(1);
            if (c >= chunks_) break;
            uint32_t begin = c * chunkSize_;
            uint32_t end = std::min(count_, begin + chunkSize_);
            try {
                (*body_)(begin, end);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!error_) error_ = std::current_exception();
                next_.store(chunks_);
            }
        }
        tInsideBody = false;
    }

    void WorkerLoop(uint32_t index) {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || (generation_ != seen && index < active_); });
                if (stop_) return;
                seen = generation_;
            }
            Work();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(uint32_t, uint32_t)>* body_ = nullptr;
    uint32_t chunks_ = 0, chunkSize_ = 0, count_ = 0;
    std::atomic<uint32_t> next_{0};
    uint32_t active_ = 0, pending_ = 0;
    uint64_t generation_ = 0;
    std::exception_ptr error_;
    bool stop_ = false;
};

std::atomic<uint32_t> gThreadCount{0};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

uint32_t AvailableCpuCount() {
    static const uint32_t count = AffinityCount();
    return count;
}

void SetWorkerThreadCount(uint32_t count) {
    gThreadCount.store(std::min(count, kMaxWorkerThreads));
}

uint32_t GetWorkerThreadCount() {
    uint32_t n = gThreadCount.load();
    return n == 0 ? std::min(AvailableCpuCount(), kMaxWorkerThreads) : n;
}

void ParallelFor(uint32_t count, uint32_t minChunk, const std::function<void(uint32_t, uint32_t)>& body) {
    if (count == 0) return;
    minChunk = std::max<uint32_t>(minChunk, 1);
    uint32_t threads = GetWorkerThreadCount();
    if (threads <= 1 || count < 2ull * minChunk || tInsideBody) {
        body(0, count);
        return;
    }
    // A few chunks per thread balance uneven work without many hand-outs.
    uint32_t chunks = std::min<uint32_t>(threads * 4, (count + minChunk - 1) / minChunk);
    uint32_t chunkSize = (count + chunks - 1) / chunks;
    chunks = (count + chunkSize - 1) / chunkSize;
    ThePool().Run(threads, chunks, chunkSize, count, body);
}
