// quenlor's block path over arbitrary recording bytes: DC removal,
// transform, power, listing of block 1 and one peak line per block.
#include <cstring>

#include "fuzz.h"
#include "quenlor.h"

// Sends the input through do_blocks with every stream in memory, then checks the counts against
// the input's size and the two texts against the counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz::input in(data, size, "rb");
    if (!in.f)
        return 0;
    const runconst rc = make_runconst();
    float indat[2 * kBlockSamples];
    float pspect[kBlockSamples];
    fz::output peak, out, err;
    blockcount count{};
    const int status = do_blocks(in.f, peak.f, indat, pspect, rc, out.f, err.f, count);
    fz::check(status == 0, "memory streams do not fail");
    // A sample is 8 bytes, a partial one is not counted, and reading stops at 25600 samples.
    const long samples = static_cast<long>(size / 8 < 25600 ? size / 8 : 25600);
    fz::check(count.samples == samples, "every complete sample is counted");
    // Rounds up, as a partly filled block is analysed too: 257 samples give 2 blocks.
    fz::check(count.analysed == static_cast<int>((samples + 255) / 256), "blocks analysed");

    const std::string p = peak.str();
    const std::string o = out.str();
    fz::check(fz::count_of(p, "\n") == static_cast<size_t>(count.analysed), "one peak line per block");
    // One header more is due once block 1 exists: 1 block gives 1, 2 blocks give 3.
    const size_t headers = count.analysed + (count.analysed > 1 ? 1 : 0);
    fz::check(fz::count_of(o, "# Power Spectrum\n") == headers, "one header per block");
    fz::check((o.find("i is 1\n") != std::string::npos) == (count.analysed > 1), "listing of block 1");
    fz::check(err.str().empty(), "no messages");
    // Every peak line is two numbers; the frequency is a bin's or 0.
    const char* line = p.c_str();
    for (int i = 0; i < count.analysed; ++i) {
        double t = -1, f = 1e9;
        char c = 0;
        fz::check(std::sscanf(line, "%lf %lf%c", &t, &f, &c) == 3 && c == '\n', "peak line shape");
        // A NaN fails these comparisons too.
        fz::check(t >= 0.0 && t < 0.8 && f >= -16000.0 && f < 16000.0, "peak line range");
        // strchr finds a newline each time, since their number was checked above.
        line = std::strchr(line, '\n') + 1;
    }
    return 0;
}
