// What every program's run needs the same way: the name it was started by,
// for its messages, and a holder of the files it opens and the buffers it
// allocates, closed and freed on every way out of the run.
// Header only: each program compiles it in.
#ifndef QUENLOR_PROGRUN_H
#define QUENLOR_PROGRUN_H

#include <cstdio>
#include <cstdlib>

// argv[0] when there is one, else `fallback`.
inline const char* progname(int argc, char** argv, const char* fallback)
{
    return argc > 0 && argv[0] ? argv[0] : fallback;
}

// At scope end, closes the files it was given in the order it was given them,
// then frees its buffers (after the files, so that a buffer given to setvbuf
// outlives its stream). A file whose close must be checked is taken back
// with release() and closed by its owner. Null is accepted and ignored.
class runhold {
public:
    runhold() = default;
    runhold(const runhold&) = delete;
    runhold& operator=(const runhold&) = delete;
    ~runhold()
    {
        for (int i = 0; i < nfiles_; ++i)
            if (files_[i])
                std::fclose(files_[i]);
        for (int i = 0; i < nbufs_; ++i)
            std::free(bufs_[i]);
    }

    // Holds f (it must not be held already) and returns it.
    FILE* file(FILE* f) { return hold(f, files_, nfiles_); }

    // Holds p, a block from malloc, and returns it.
    template <class T>
    T* buffer(T* p)
    {
        hold<void>(p, bufs_, nbufs_);
        return p;
    }

    // Stops holding f and returns it, for its owner to close.
    FILE* release(FILE* f)
    {
        for (int i = 0; i < nfiles_; ++i)
            if (files_[i] == f)
                files_[i] = nullptr;
        return f;
    }

private:
    static const int kMax = 4;

    template <class T>
    static T* hold(T* p, T* (&slots)[kMax], int& n)
    {
        if (p) {
            if (n == kMax)
                std::abort();  // more than a run ever holds: a fault in the caller
            slots[n++] = p;
        }
        return p;
    }

    FILE* files_[kMax] = {};
    void* bufs_[kMax] = {};
    int nfiles_ = 0;
    int nbufs_ = 0;
};

#endif
