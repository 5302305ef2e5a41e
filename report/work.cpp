// quenlor-report-matrix: work shared out among threads (work.h).
#include "work.h"

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qr {

// Threads claim task numbers from one shared atomic counter, the caller working as thread 0 beside
// those it starts and joining them before it returns.
int processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

void parallel(int count, int threads, const std::function<void(int, int)>& task)
{
    std::atomic<int> next{0};
    auto run = [&](int thread) {
        for (int k; (k = next++) < count;)
            task(k, thread);
    };
    std::vector<std::thread> pool;
    // With count 3 and threads 8 only threads 1 and 2 start.
    for (int t = 1; t < threads && t < count; ++t)
        pool.emplace_back(run, t);
    run(0);
    for (auto& t : pool)
        t.join();
}

}  // namespace qr
