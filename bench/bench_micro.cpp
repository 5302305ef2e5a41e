// Micro-benchmarks: the 256-point transform alone, and one block's whole
// path (DC removal, transform, power, peak search and its line).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quenlor.h"

namespace {

// Builds one block of interleaved real and imaginary floats from a fixed seed, so the benchmarks
// all start from identical data on every run.
std::vector<float> demo_block()
{
    std::vector<float> v(2 * kBlockSamples);
    unsigned s = 1;
    for (int m = 0; m < kBlockSamples; ++m) {
        s = s * 1664525u + 1013904223u;
        // Dropping the low 8 bits of a 32-bit state leaves 24, and 16777216 is 2^24, so noise lies
        // in [-0.5, 0.5) and adds at most 0.05 to a unit tone.
        const double noise = static_cast<double>(s >> 8) / 16777216.0 - 0.5;
        // The tone turns clockwise, exactly 37 cycles in 256 samples, so it fits a 256-point
        // transform without leaking into other bins.
        v[2 * m] = static_cast<float>(std::cos(-2 * M_PI * 37 * m / 256) + 0.1 * noise);
        v[2 * m + 1] = static_cast<float>(std::sin(-2 * M_PI * 37 * m / 256) - 0.1 * noise);
    }
    return v;
}

// The copy that restores the input each time, measured alone.
void BM_copy_block(benchmark::State& state)
{
    const std::vector<float> src = demo_block();
    std::vector<float> d(src.size());
    for (auto _ : state) {
        std::memcpy(d.data(), src.data(), src.size() * sizeof(float));
        // Together with the clobber below, this makes the compiler treat the copied bytes as used;
        // otherwise it could drop the memcpy.
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_block);

// The time includes the restoring copy; subtract BM_copy_block's figure to estimate the transform
// alone.
void BM_four1_256(benchmark::State& state)
{
    const std::vector<float> src = demo_block();
    std::vector<float> d(src.size());
    for (auto _ : state) {
        std::memcpy(d.data(), src.data(), src.size() * sizeof(float));
        benchmark::DoNotOptimize(four1(d.data(), 256, +1, stderr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_four1_256);

// Buffers, constants and the sink are set up before the loop, so only the copy and the four stages
// are timed.
void BM_block_path(benchmark::State& state)
{
    const std::vector<float> src = demo_block();
    std::vector<float> d(src.size());
    std::vector<float> p(kBlockSamples);
    const runconst rc = make_runconst();
    FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // The stages work on d in place, so without this copy each pass would start from the
        // previous pass's output.
        std::memcpy(d.data(), src.data(), src.size() * sizeof(float));
        subdc(d.data(), rc.n, stderr);
        do_fft(d.data(), rc.n, rc.ntotal, rc.p2, stderr);
        do_power(d.data(), rc.ntotal, p.data());
        dopeak(p.data(), rc.ntotal, rc.df, rc.dt, sink, 1, sink);
        benchmark::ClobberMemory();
    }
    std::fclose(sink);
}
BENCHMARK(BM_block_path);

} // namespace

BENCHMARK_MAIN();
