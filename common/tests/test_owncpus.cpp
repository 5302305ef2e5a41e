// own_cpus follows the affinity set: pinned to one CPU of its own set the
// thread counts 1, to two of them 2, and back on the whole set as many as
// the set holds.
#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

#include "owncpus.h"

namespace {

// The CPUs of the calling thread's set, in order.
std::vector<int> own_set(cpu_set_t* set)
{
    CPU_ZERO(set);
    EXPECT_EQ(sched_getaffinity(0, sizeof *set, set), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, set))
            cpus.push_back(c);
    return cpus;
}

long pinned_to(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus)
        CPU_SET(c, &set);
    EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    return own_cpus();
}

TEST(OwnCpus, CountsTheAffinitySet)
{
    cpu_set_t whole;
    const std::vector<int> cpus = own_set(&whole);
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(own_cpus(), static_cast<long>(cpus.size()));
    EXPECT_EQ(pinned_to({cpus.back()}), 1);
    if (cpus.size() >= 2) {
        EXPECT_EQ(pinned_to({cpus.front(), cpus.back()}), 2);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof whole, &whole), 0);
    EXPECT_EQ(own_cpus(), static_cast<long>(cpus.size()));
}

}  // namespace
