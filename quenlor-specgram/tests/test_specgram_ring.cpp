// quenlor-specgram's ordered ring of threads (quenlor_specgram_ring.h) on its
// own, with units of its test's making: every unit worked on once and taken
// in the order it was filled, whatever the threads and the window; no slot
// filled again before it is taken; a take that says stop ends the run with
// nothing after it taken; one work function made by each thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "quenlor_specgram_ring.h"

namespace {

struct unit {
    long index = -1;
    long value = 0;      // set by the work
    int worked = 0;      // how many times the work ran on it since it was filled
    bool taken = true;   // its last fill has been taken (a fresh slot counts as taken)
};

// The work's result of unit i, as the test expects it (not from the ring).
long expected_value(long i)
{
    return 3 * i * i + 7;
}

struct outcome {
    std::vector<long> taken;       // indices in the order taken
    long filled = 0;
    long most_in_flight = 0;       // filled but not yet taken, at most
    bool refilled_untaken = false; // a slot filled again before it was taken
    bool bad_value = false;
    long makes = 0;
    long threads_run = 0;
};

// A run over `units` units with `threads` threads and a ring of `window`
// slots; the take says stop after index `stop_after` (-1: never). Units of
// odd index sleep a little in the work, so that later units are often done
// first.
outcome run_ring(long threads, size_t window, long units, long stop_after)
{
    outcome o;
    std::vector<unit> ring(window);
    std::atomic<long> makes{0};
    long next = 0;
    sgring<unit> r(
        threads, ring.data(), window,
        [&makes]() {
            makes.fetch_add(1);
            return [](unit& u) {
                if (u.index % 2 == 1)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                u.value = expected_value(u.index);
                ++u.worked;
            };
        },
        [&](unit& u) {
            if (next >= units)
                return false;
            if (!u.taken)
                o.refilled_untaken = true;
            u.index = next++;
            u.value = 0;
            u.worked = 0;
            u.taken = false;
            ++o.filled;
            const long in_flight = o.filled - static_cast<long>(o.taken.size());
            if (in_flight > o.most_in_flight)
                o.most_in_flight = in_flight;
            return true;
        },
        [&](unit& u) {
            if (u.worked != 1 || u.value != expected_value(u.index))
                o.bad_value = true;
            u.taken = true;
            o.taken.push_back(u.index);
            return u.index != stop_after;
        });
    o.threads_run = r.run();
    o.makes = makes.load();
    return o;
}

TEST(SpecgramRing, EveryUnitIsTakenOnceInOrderWhateverTheThreadsAndWindow)
{
    struct row {
        long threads;
        size_t window;
        long units;
    };
    const row rows[] = {
        {1, 1, 0},  {1, 1, 1},   {1, 1, 25},  {2, 1, 25},  {2, 5, 40},
        {3, 7, 101}, {4, 2, 64}, {8, 18, 300}, {16, 3, 50}, {5, 64, 10},
    };
    for (const row& c : rows) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", window " + std::to_string(c.window) +
                     ", units " + std::to_string(c.units));
        const outcome o = run_ring(c.threads, c.window, c.units, -1);
        std::vector<long> want;
        for (long i = 0; i < c.units; ++i)
            want.push_back(i);
        EXPECT_EQ(o.taken, want);
        EXPECT_EQ(o.filled, c.units);
        EXPECT_FALSE(o.bad_value);
        EXPECT_FALSE(o.refilled_untaken);
        EXPECT_LE(o.most_in_flight, static_cast<long>(c.window));
        // Every thread started made its work function once; at least the
        // calling one ran, at most the threads asked for.
        EXPECT_EQ(o.makes, o.threads_run);
        EXPECT_GE(o.threads_run, 1);
        EXPECT_LE(o.threads_run, c.threads);
    }
}

TEST(SpecgramRing, ATakeThatSaysStopEndsTheRunWithNothingAfterItTaken)
{
    const struct {
        long threads;
        size_t window;
        long stop_after;
    } rows[] = {{1, 1, 0}, {1, 1, 9}, {2, 3, 0}, {4, 6, 17}, {8, 10, 30}};
    for (const auto& c : rows) {
        SCOPED_TRACE("threads " + std::to_string(c.threads) + ", stop after " + std::to_string(c.stop_after));
        const outcome o = run_ring(c.threads, c.window, 1000, c.stop_after);
        std::vector<long> want;
        for (long i = 0; i <= c.stop_after; ++i)
            want.push_back(i);
        EXPECT_EQ(o.taken, want);
        EXPECT_FALSE(o.bad_value);
        // Nothing is filled more than a window ahead of what was taken.
        EXPECT_LE(o.filled, c.stop_after + 1 + static_cast<long>(c.window));
    }
}

TEST(SpecgramWait, AWaiterReturnsOnceWhatItWaitsForHoldsAsleepOrSpinning)
{
    // Woken at once (while it spins) and after a while (once it sleeps).
    for (int delay_ms : {0, 20}) {
        sgwait w;
        std::atomic<bool> ready{false};
        std::thread t([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            ready.store(true);
            w.wake(1);
        });
        w.until([&] { return ready.load(); });
        EXPECT_TRUE(ready.load());
        t.join();
    }
}

} // namespace
