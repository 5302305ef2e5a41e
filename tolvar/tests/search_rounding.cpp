// Finds series for the rounding tests of r: prints candidate table rows on
// which the model of r_model.h prints one line the tool's way and another
// with one other way of rounding. Not part of the suite; build it with
// `cmake --build DIR --target search_rounding_tolvar` and run
//   search_rounding_tolvar              random series for every other way
//   search_rounding_tolvar roots P0 P1  built series, p in [P0, P1), that
//                                       tell sqrt(sxx*syy) from sqrt(sxx)*sqrt(syy)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "r_model.h"

namespace {

std::mt19937_64 rng(12345);

int between(int a, int b)
{
    return std::uniform_int_distribution<int>(a, b)(rng);
}

// A decimal of mixed size with few digits; maxexp up to 12 gives values
// whose squares overflow single precision.
std::string decimal(int maxexp)
{
    const int m = between(-9999, 9999);
    const int e = between(-3, maxexp);
    char b[64];
    if (e >= 0)
        std::snprintf(b, sizeof b, "%d%s", m, std::string(e, '0').c_str());
    else
        std::snprintf(b, sizeof b, "%.*f", -e, m * std::pow(10.0, e));
    return b;
}

// 1 + j 2^-23 exactly; or, when `between`, a decimal just above the midpoint
// 1 + (2j + 1) 2^-24 (j even), which strtod takes to the midpoint and then
// to the even float below, while strtof rounds it up.
std::string near_one(bool midpoint)
{
    char b[64];
    if (midpoint) {
        std::snprintf(b, sizeof b, "%.24f1", 1.0 + (4 * between(0, 3) + 1) * std::ldexp(1.0, -24));
        return b;
    }
    std::snprintf(b, sizeof b, "%.23f", 1.0 + between(0, 7) * std::ldexp(1.0, -23));
    std::string s = b;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string list(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& t : v)
        s += (s.empty() ? "\"" : ", \"") + t + "\"";
    return "{" + s + "}";
}

void rows()
{
    struct other {
        const char* name;
        rmodel::way w;
        int kind;  // 0: mixed sizes; 1: values next to 1; 2: huge values
    };
    std::vector<other> others;
    auto add = [&](const char* name, int kind, void (*set)(rmodel::way&)) {
        rmodel::way w;
        set(w);
        others.push_back({name, w, kind});
    };
    add("read_single", 1, [](rmodel::way& w) { w.read_single = true; });
    add("read_double", 0, [](rmodel::way& w) { w.read_double = true; });
    add("mean_wide_sum", 0, [](rmodel::way& w) { w.mean_wide_sum = true; });
    add("mean_reciprocal", 0, [](rmodel::way& w) { w.mean_reciprocal = true; });
    add("diff_x", 0, [](rmodel::way& w) { w.diff_single = 1; });
    add("diff_y", 0, [](rmodel::way& w) { w.diff_single = 2; });
    add("prod_sxy", 0, [](rmodel::way& w) { w.products_single = 1; });
    add("prod_sxx", 0, [](rmodel::way& w) { w.products_single = 2; });
    add("prod_syy", 0, [](rmodel::way& w) { w.products_single = 4; });
    add("wide_sxy", 0, [](rmodel::way& w) { w.sums_wide = 1; });
    add("wide_sxx", 0, [](rmodel::way& w) { w.sums_wide = 2; });
    add("wide_syy", 0, [](rmodel::way& w) { w.sums_wide = 4; });
    add("roots_single", 0, [](rmodel::way& w) { w.roots_single = true; });
    add("root_prod_single", 2, [](rmodel::way& w) { w.root_of_product_single = true; });
    add("quotient_wide", 0, [](rmodel::way& w) { w.quotient_wide = true; });
    add("den_single", 0, [](rmodel::way& w) { w.denominator_single = true; });
    for (const other& o : others)
        for (int n : {3, 5}) {
            for (int t = 0; t < 200000; ++t) {
                std::vector<std::string> x, y;
                for (int k = 0; k < n; ++k) {
                    if (o.kind == 1) {
                        x.push_back(near_one(k == 1));
                        y.push_back(std::to_string(between(-9, 9)));
                    } else {
                        x.push_back(decimal(o.kind == 2 ? 12 : 2));
                        y.push_back(decimal(o.kind == 2 ? 12 : 2));
                    }
                }
                const std::string line = rmodel::r(x, y, rmodel::way{});
                if (line.find("nan") == std::string::npos && line != rmodel::r(x, y, o.w)) {
                    std::printf("    {\"%s\", %s, %s, \"%.*s\\n\"},\n", o.name, list(x).c_str(),
                                list(y).c_str(), static_cast<int>(line.size() - 1), line.c_str());
                    break;
                }
            }
        }
}

// x = p, -p, q, -q, u, -u, 0, 0 and y = r, -r, s, -s, 0, 0, w, -w: exact
// sums below 2^24, means 0, sxy = 2(pr + qs), sxx = 2(p^2 + q^2 + u^2),
// syy = 2(r^2 + s^2 + w^2). Only quotients next to a single-precision
// rounding boundary are worth the second square root.
void roots(int p0, int p1)
{
    const int R = 400, U = 200;
    std::vector<double> root(1 << 22);
    for (size_t i = 0; i < root.size(); ++i)
        root[i] = std::sqrt(static_cast<double>(i));
    for (int p = p0; p < p1; ++p)
        for (int q = 0; q <= p; ++q)
            for (int r = p / 2; r < R; ++r)
                for (int s = q / 2; s < R; ++s) {
                    const double sxy = 2.0 * (p * r + q * s);
                    for (int u = 0; u < U; ++u) {
                        const long sxx = 2L * (p * p + q * q + u * u);
                        for (int w = 0; w < U; ++w) {
                            const long syy = 2L * (r * r + s * s + w * w);
                            const double q1 = sxy / (root[sxx] * root[syy]);
                            if (q1 < 0.5)
                                break;  // a larger w only lowers r
                            const double t = q1 * 16777216.0;
                            if (std::fabs(t - std::floor(t) - 0.5) > 1e-7)
                                continue;
                            const float f1 = q1;
                            const float f2 = sxy / std::sqrt(static_cast<double>(sxx) * static_cast<double>(syy));
                            if (rmodel::printed(f1) != rmodel::printed(f2))
                                std::printf("p %d q %d u %d r %d s %d w %d: %s", p, q, u, r, s, w,
                                            rmodel::printed(f1).c_str());
                        }
                    }
                }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        rows();
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "roots") {
        roots(std::atoi(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    std::fprintf(stderr, "usage: %s [roots P0 P1]\n", argv[0]);
    return 1;
}
