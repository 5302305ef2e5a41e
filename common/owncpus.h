// The number of processors this process may run on: the CPUs of its
// affinity set (sched_getaffinity), at least 1, and 1 when the set cannot be
// read. Header only: quenlor-specgram sizes its threads by it and
// quenlor-batch-worker its jobs and r's threads, so both follow a taskset of
// their caller.
#ifndef QUENLOR_OWNCPUS_H
#define QUENLOR_OWNCPUS_H

#include <sched.h>

inline long own_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const long n = CPU_COUNT(&set);
    return n < 1 ? 1 : n;
}

#endif
