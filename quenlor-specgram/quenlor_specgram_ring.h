// quenlor-specgram's ordered ring of threads: units of work filled in order,
// analysed by whichever thread is free, and their results taken in the same
// order, so that what the run writes does not depend on how many threads
// there are. It knows nothing of spectra: the unit type and the three steps
// (fill, work, take) are the caller's. Self-contained (the standard library
// and POSIX threads), for quenlor_specgram.cpp and its unit test.
#ifndef QUENLOR_SPECGRAM_RING_H
#define QUENLOR_SPECGRAM_RING_H

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Waiting for another thread: a short spin first (a unit takes some tens of
// microseconds, and waking a thread that sleeps costs about as much), then
// sleep until woken. The spin yields the processor now and then, so that a
// thread that has work is not kept off it when every processor is taken.
class sgwait {
public:
    template <class Ready>
    void until(Ready ready)
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
        for (;;) {
            for (int i = 0; i < 64; ++i) {
                if (ready())
                    return;
                relax();
            }
            if (std::chrono::steady_clock::now() > give_up)
                break;
            sched_yield();
        }
        std::unique_lock<std::mutex> lock(m_);
        sleepers_.fetch_add(1);
        cv_.wait(lock, ready);
        sleepers_.fetch_sub(1);
    }
    // After a change that `ready` may be waiting for (made before the call,
    // by a sequentially consistent store): wakes `count` of the sleepers,
    // if there are any, which is rare once the work flows.
    void wake(size_t count)
    {
        const int sleeping = sleepers_.load();
        if (sleeping == 0)
            return;
        std::lock_guard<std::mutex> lock(m_);
        if (count >= static_cast<size_t>(sleeping))
            cv_.notify_all();
        else
            for (size_t i = 0; i < count; ++i)
                cv_.notify_one();
    }

private:
    static constexpr int kSpinMicroseconds = 50;
    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<int> sleepers_{0};
};

// Threads over a ring of `window` units: the calling thread and threads - 1
// workers, all alike. Units are filled in order (`fill`), claimed and
// worked on in that order by whichever thread is free, and their results
// taken in the same order (`take`): whichever thread finds the oldest unit
// done takes it, and every one after it that is, then fills the slots
// freed, one thread at a time. No slot is filled again before its result
// is taken, and no one thread holds up the others by being held back
// itself. `fill` and `take` run under the sequence lock, so the state they
// keep needs no other. fill(u) sets up the next unit (false: there is none);
// take(u) takes its result (false: stop here, no unit after it is taken).
// Each thread calls `make` once, at its start, for its work function
// (which may own that thread's buffers: their pages are then first touched
// by the thread that uses them).
template <class Unit>
class sgring {
public:
    using unit_fn = std::function<bool(Unit&)>;
    using work_fn = std::function<void(Unit&)>;
    using make_fn = std::function<work_fn()>;
    sgring(long threads, Unit* ring, size_t window, make_fn make, unit_fn fill, unit_fn take)
        : ring_(ring), window_(window < 1 ? 1 : window), done_(new std::atomic<size_t>[window_]),
          make_(std::move(make)), fill_(std::move(fill)), take_(std::move(take)), threads_(threads < 1 ? 1 : threads)
    {
        for (size_t i = 0; i < window_; ++i)
            done_[i].store(0);
    }
    sgring(const sgring&) = delete;
    sgring& operator=(const sgring&) = delete;

    // Every unit, until fill has none left or take says stop. Returns once
    // every worker has ended; the threads actually started (a thread that
    // cannot be started leaves the work to the others: the results are the
    // same).
    long run()
    {
        std::vector<pthread_t> started;
        pthread_attr_t attr;
        if (threads_ > 1 && pthread_attr_init(&attr) == 0) {
            pthread_attr_setstacksize(&attr, kThreadStack);
            for (long i = 1; i < threads_; ++i) {
                pthread_t t;
                if (pthread_create(&t, &attr, &sgring::start, this) != 0)
                    break;
                // A name of its own, for top -H and for the tests that check
                // that none is left.
                pthread_setname_np(t, "specgram-work");
                started.push_back(t);
            }
            pthread_attr_destroy(&attr);
        }
        // The first units are filled once every thread is there.
        advance();
        loop();
        for (pthread_t t : started)
            pthread_join(t, nullptr);
        return static_cast<long>(started.size()) + 1;
    }

private:
    // Stack of a worker thread: the step needs a few kilobytes; the default
    // (8 MB) would count against an address-space limit once per thread.
    static constexpr size_t kThreadStack = 256 * 1024;

    static void* start(void* self)
    {
        static_cast<sgring*>(self)->loop();
        return nullptr;
    }
    void loop()
    {
        const work_fn work = make_();
        for (;;) {
            if (finished_.load())
                return;
            if (claim_and_work(work))
                continue;
            wait_.until([&] { return finished_.load() || claimed_.load() < filled_.load(); });
        }
    }
    // Claims the next filled unit, if there is one, works on it and takes
    // what is ready. Returns false when every filled unit is claimed
    // already.
    bool claim_and_work(const work_fn& work)
    {
        size_t u = claimed_.load();
        do {
            if (u >= filled_.load())
                return false;
        } while (!claimed_.compare_exchange_weak(u, u + 1));
        work(ring_[u % window_]);
        done_[u % window_].store(u + 1);
        // Only the oldest unit's end lets the sequence go on: a thread that
        // takes the ones before this one sees it done (both sides store
        // before they look, sequentially consistent).
        if (u == taken_.load())
            advance();
        return true;
    }
    // Takes the units done in order and fills the slots freed, if no other
    // thread is doing it; one that is sees `pending` before it lets go, and
    // goes on.
    void advance()
    {
        pending_.store(true);
        while (pending_.load() && seq_.try_lock()) {
            pending_.store(false);
            sequence();
            seq_.unlock();
        }
    }
    // Under seq_.
    void sequence()
    {
        if (finished_.load())
            return;
        size_t filled = filled_.load();
        size_t taken = taken_.load();
        for (;;) {
            while (taken < filled && done_[taken % window_].load() == taken + 1) {
                if (!take_(ring_[taken % window_])) {
                    finish();
                    return;
                }
                taken_.store(++taken);
            }
            const size_t before = filled;
            while (!ended_ && filled - taken < window_) {
                if (!fill_(ring_[filled % window_])) {
                    ended_ = true;
                    break;
                }
                ++filled;
            }
            if (filled != before) {
                filled_.store(filled);
                wait_.wake(filled - before);
            }
            if (taken == filled) {
                if (ended_)
                    finish();
                return;
            }
            if (done_[taken % window_].load() != taken + 1)
                return;
        }
    }
    void finish()
    {
        finished_.store(true);
        wait_.wake(static_cast<size_t>(threads_));
    }

    Unit* ring_;
    size_t window_;
    std::unique_ptr<std::atomic<size_t>[]> done_;  // a slot's unit + 1, once done
    make_fn make_;
    unit_fn fill_, take_;
    long threads_;
    std::mutex seq_;  // the sequence: fill_, take_, ended_, and the stores to taken_ and filled_
    bool ended_ = false;
    std::atomic<size_t> taken_{0}, filled_{0}, claimed_{0};
    std::atomic<bool> pending_{false}, finished_{false};
    sgwait wait_;
};

#endif
