// quenlor-specgram's progress on standard error, for a person watching a
// long run: the share done and the seconds of recording read, shown once
// the run has taken `after` seconds (never when negative), every half
// second, and erased at the end. Internal to quenlor_specgram.cpp.
#ifndef QUENLOR_SPECGRAM_PROGRESS_H
#define QUENLOR_SPECGRAM_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// tick(done) after each block done (it looks at the clock every 4096).
class sgprogress {
public:
    sgprogress(double after, const char* prog, FILE* err, long total)
        : on_(after >= 0.0), prog_(prog), err_(err), total_(total), t0_(clock::now()),
          first_(t0_ + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(on_ ? after : 0.0))),
          next_(t0_)
    {
    }
    ~sgprogress() { end(); }
    void tick(long done)
    {
        if (!on_ || done % 4096 != 0)
            return;
        const auto now = clock::now();
        if (now < first_ || now < next_)
            return;
        next_ = now + std::chrono::milliseconds(500);
        const double s = static_cast<double>(done) * 0.008;
        if (total_ > 0)
            std::fprintf(err_, "\r%s: %.0f%%, %.1f of %.1f s", prog_, 100.0 * done / total_, s,
                         static_cast<double>(total_) * 0.008);
        else
            std::fprintf(err_, "\r%s: %.1f s", prog_, s);
        std::fflush(err_);
        shown_ = true;
    }
    void end()
    {
        if (shown_)
            std::fprintf(err_, "\r%*s\r", static_cast<int>(std::strlen(prog_)) + 32, "");
        shown_ = false;
    }

private:
    using clock = std::chrono::steady_clock;
    bool on_;
    const char* prog_;
    FILE* err_;
    long total_;
    clock::time_point t0_, first_, next_;
    bool shown_ = false;
};

} // namespace

#endif
