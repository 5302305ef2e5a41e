// mkrec: writes a demonstration recording of 100 blocks of 256 complex
// samples (204,800 bytes): a linear chirp that quenlor shows rising from
// -15 kHz to +15 kHz over the 0.8 s, a weaker steady tone that it shows at
// +6500 Hz, and a little pseudo-random noise. quenlor's transform has a
// positive exponent, so a tone it shows at +f is exp(-2 pi i f t).
// Usage: mkrec FILE [SEED]; different seeds change only the noise.
// mkrec -r FILE SEED writes 204,800 pseudo-random bytes instead: every bit
// pattern can come up, NaNs, infinities and subnormals among them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool raw = argc == 4 && std::strcmp(argv[1], "-r") == 0;
    if (raw) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mkrec [-r] file [seed]\n");
        return 1;
    }
    std::uint32_t state = argc == 3 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1u;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    const double pi2 = 6.283185307179586;
    const double dt = 1.0 / 32000.0;
    const double span = 25600 * dt;
    const double f0 = -15000.0;
    const double rate = 30000.0 / span;
    bool ok = true;
    for (int k = 0; k < 25600 && ok; ++k) {
        const double t = k * dt;
        const double chirp = pi2 * (f0 * t + 0.5 * rate * t * t);
        const double tone = pi2 * 6500.0 * t;
        float v[2];
        if (raw) {
            std::uint32_t bits[2];
            for (std::uint32_t& b : bits) {
                state = state * 1664525u + 1013904223u;
                b = state ^ (state >> 13);
            }
            std::memcpy(v, bits, sizeof v);
            ok = std::fwrite(v, sizeof v[0], 2, f) == 2;
            continue;
        }
        v[0] = static_cast<float>(std::cos(chirp) + 0.3 * std::cos(tone) + 0.1 * noise());
        v[1] = static_cast<float>(-std::sin(chirp) - 0.3 * std::sin(tone) + 0.1 * noise());
        ok = std::fwrite(v, sizeof v[0], 2, f) == 2;
    }
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
