// Finds data for the rounding tests: prints candidate table rows on which
// the model of quenlor_model.h prints one thing the tool's way and another
// with one other way of rounding. Not part of the suite; build it with
// `cmake --build DIR --target search_rounding_quenlor` and run
//   search_rounding_quenlor            rows for subdc, do_power, times, four1
//   search_rounding_quenlor folded FROM TO BITS
//                                      seeds in [FROM, TO) whose 256-value
//                                      block tells the folded recurrence apart
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quenlor_model.h"

namespace {

// Searches by trial: inputs are drawn, the model runs once with its default switches and once with
// a switch changed, and where the six-decimal texts differ the input and the default text are
// printed as a C++ initializer row. One mode walks four families of arithmetic in turn, the other
// scans generated blocks by seed. The random draws share this fixed-seed generator, so changing
// the number of draws in one search changes the inputs of those after it.
std::mt19937_64 rng(777);

int between(int a, int b)
{
    return std::uniform_int_distribution<int>(a, b)(rng);
}

// A value of mixed size with few digits.
float value()
{
    // The two draws may run in either order, so the compiler decides which becomes the digits and
    // which the exponent; 1234 and -2 give 12.34.
    return static_cast<float>(between(-9999, 9999) * std::pow(10.0, between(-3, 3)));
}

// Results are compared as this text, so a difference that vanishes at six decimals does not count
// as one.
std::string joined(const std::vector<float>& v)
{
    std::string s;
    for (float x : v)
        s += (s.empty() ? "" : " ") + smodel::f6(x);
    return s;
}

std::string literals(const std::vector<float>& v)
{
    std::string s;
    for (float x : v) {
        char b[64];
        // Nine significant digits let a float read back unchanged.
        std::snprintf(b, sizeof b, "%.9g", x);
        std::string t = b;
        // A whole number such as 5 prints without a point, and "5f" is no valid literal; it
        // becomes 5.0f.
        if (t.find_first_of(".e") == std::string::npos)
            t += ".0";
        s += (s.empty() ? "" : ", ") + t + "f";
    }
    return s;
}

void rows()
{
    const char* dcnames[] = {"wide_sum_re", "wide_sum_im", "wide_mean_re", "wide_mean_im"};
    for (int which = 0; which < 4; ++which) {
        // Dividing by 4 shifts just the exponent, so the mean adds no rounding of its own;
        // dividing by 3 generally does.
        const int count = which < 2 ? 4 : 3;  // 4: the sums alone; 3: the mean's rounding
        smodel::dcway w;
        if (which < 2)
            w.wide_sums = 1 << which;
        else
            w.wide_mean = 1 << (which - 2);
        // A search that finds nothing within its million tries prints no row and no message.
        for (int t = 0, found = 0; t < 1000000 && found < 2; ++t) {
            std::vector<float> v;
            for (int i = 0; i < 2 * count; ++i)
                v.push_back(value());
            const std::string a = joined(smodel::dc(v, count, {}));
            if (a != joined(smodel::dc(v, count, w))) {
                std::printf("    {\"%s\", %d, {%s},\n     \"%s\"},\n", dcnames[which], count,
                            literals(v).c_str(), a.c_str());
                ++found;
            }
        }
    }
    for (int bits = 1; bits <= 3; ++bits)
        for (int t = 0, found = 0; t < 1000000 && found < 2; ++t) {
            const float re = value() / 100, im = value() / 100;
            const std::string a = smodel::f6(smodel::power(re, im, 0));
            if (a != smodel::f6(smodel::power(re, im, bits))) {
                std::printf("    {%d, %s, \"%s\"},\n", bits, literals({re, im}).c_str(), a.c_str());
                ++found;
            }
        }
    const char* tnames[] = {"tool", "int_product", "double_dt", "unrounded", "single_chain"};
    // wi indexes tnames and is cast to tway, so both must keep the same order; 0 is the tool's own
    // way.
    for (int wi = 1; wi < 5; ++wi) {
        int found = 0;
        for (int count : {256, 6, 100})
            for (int block : {1, 3, 7, 99, 12345, 4000000, 8388609, 10000000}) {
                const std::string a = smodel::f6(smodel::blocktime(count, block, smodel::tway::tool));
                const std::string b = smodel::f6(smodel::blocktime(count, block, static_cast<smodel::tway>(wi)));
                if (found < 3 && a != b) {
                    std::printf("    {\"%s\", %d, %d, \"%s\"},\n", tnames[wi], count, block, a.c_str());
                    ++found;
                }
            }
    }
    const char* fnames[] = {"wide_temps", "wide_store", "table"};
    for (int wi = 0; wi < 3; ++wi) {
        smodel::fftway w;
        w.wide_temps = wi == 0;
        w.wide_store = wi == 1;
        w.table = wi == 2;
        int found = 0;
        for (int nn : {4, 8})
            for (int t = 0; t < 200000 && found < (nn == 4 ? 1 : 2); ++t) {
                std::vector<float> v;
                for (int i = 0; i < 2 * nn; ++i)
                    v.push_back(value() / 10);
                const std::string a = joined(smodel::transform(v, +1, {}));
                if (a != joined(smodel::transform(v, +1, w))) {
                    std::printf("    {\"%s\", %d, {%s},\n     \"%s\"},\n", fnames[wi], nn, literals(v).c_str(),
                                a.c_str());
                    ++found;
                }
            }
    }
}

void folded(std::uint32_t from, std::uint32_t to, int bits)
{
    smodel::fftway w;
    w.folded = bits;
    for (std::uint32_t seed = from; seed < to; ++seed) {
        const std::vector<float> v = smodel::generated_block(seed, 256);
        const std::vector<float> a = smodel::transform(v, +1, {}), b = smodel::transform(v, +1, w);
        // i counts interleaved floats, so 5 is the imaginary part of bin 2; one seed can print
        // several rows.
        for (size_t i = 0; i < a.size(); ++i)
            if (smodel::f6(a[i]) != smodel::f6(b[i]))
                std::printf("    {%d, %u, %zu, \"%s\"},\n", bits, seed, i, smodel::f6(a[i]).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        rows();
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "folded") {
        folded(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10), std::atoi(argv[4]));
        return 0;
    }
    std::fprintf(stderr, "usage: %s [folded FROM TO BITS]\n", argv[0]);
    return 1;
}
