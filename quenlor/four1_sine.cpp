// The transform's stage sines: sin in double-double arithmetic, and each
// stage's recurrence coefficients kept once computed.
//
// Every step below is exact or one rounding to nearest in IEEE double
// precision (no fused multiply-add: the build keeps -ffp-contract=off), so
// the result is the same on every machine and compiler, and it needs no
// mathematical library at run time.
#include <atomic>

#include "four1_impl.h"
#include "quenlor.h"

namespace {

// pi/2 as the sum of three doubles (about 160 bits), and 2/pi.
constexpr double kPio2Hi = 0x1.921fb54442d18p+0;
constexpr double kPio2Mid = 0x1.1a62633145c07p-54;
constexpr double kPio2Lo = -0x1.f1976b7ed8fbcp-110;
constexpr double kTwoOverPi = 0.6366197723675814;

// hi + lo, with |lo| at most half an ulp of hi once normalised.
struct dd {
    double hi;
    double lo;
};

// a + b exactly.
dd two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly, for |a| >= |b| (or a = 0).
dd fast_two_sum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a as two halves of at most 26 significant bits each.
dd split(double a)
{
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a * b exactly.
dd two_prod(double a, double b)
{
    const double p = a * b;
    const dd x = split(a);
    const dd y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

dd add(dd a, dd b)
{
    dd s = two_sum(a.hi, b.hi);
    const dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = fast_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return fast_two_sum(s.hi, s.lo);
}

dd mul(dd a, dd b)
{
    dd p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

// a / d for a double d.
dd div(dd a, double d)
{
    const double q1 = a.hi / d;
    const dd p = two_prod(q1, d);
    dd r = two_sum(a.hi, -p.hi);
    r.lo = (r.lo - p.lo) + a.lo;
    return fast_two_sum(q1, (r.hi + r.lo) / d);
}

// sin r (odd) or cos r for |r| <= pi/4 by their Taylor series, summed
// until a term falls below 2^-110 of the sum.
dd series(dd r, bool odd)
{
    const dd r2 = mul(r, r);
    dd term = odd ? r : dd{1.0, 0.0};
    dd sum = term;
    for (double n = odd ? 1.0 : 0.0;; n += 2.0) {
        term = div(mul(term, r2), -((n + 1.0) * (n + 2.0)));
        sum = add(sum, term);
        const double t = term.hi < 0 ? -term.hi : term.hi;
        const double s = sum.hi < 0 ? -sum.hi : sum.hi;
        if (t <= 0x1p-110 * s)
            return sum;
    }
}

} // namespace

double stage_sine(double x)
{
    if (!(x - x == 0.0))
        return x - x;  // infinite or NaN: NaN
    if (x == 0.0)
        return x;
    // x = k pi/2 + r with k the nearest integer to x (2/pi), |r| <= pi/4
    // (a little more where x (2/pi) rounds up to a half); the products of k
    // with the parts of pi/2 are taken exactly.
    const double q = x * kTwoOverPi;
    const double k = static_cast<double>(static_cast<long long>(q < 0 ? q - 0.5 : q + 0.5));
    const dd p1 = two_prod(k, kPio2Hi);
    const dd p2 = two_prod(k, kPio2Mid);
    dd r = two_sum(x, -p1.hi);
    r = add(r, dd{-p1.lo, -p2.hi});
    r = add(r, dd{-p2.lo, -(k * kPio2Lo)});
    const long long quadrant = static_cast<long long>(k) & 3;
    const dd v = series(r, quadrant % 2 == 0);
    const double y = v.hi + v.lo;
    return quadrant < 2 ? y : -y;
}

namespace {

stagecoef compute(long h, int sign)
{
    const double theta = kTwoPi / static_cast<double>(sign * 2 * h);
    const double s = stage_sine(theta / 2.0);
    return stagecoef{(-2.0 * s) * s, stage_sine(theta)};
}

} // namespace

stagecoef stage_coefficients(long h, int sign)
{
    constexpr int kStages = 63;  // h = 2^0 .. 2^62
    // Per stage: 0 none kept, 1 being kept, 2 kept. The first caller to
    // claim a stage stores it and then publishes it with a release; any
    // other caller computes the same values itself until then, so threads
    // that transform at once never read a half-written entry.
    static stagecoef kept[2][kStages];
    static std::atomic<int> state[2][kStages];
    if ((sign != 1 && sign != -1) || h <= 0 || (h & (h - 1)) != 0)
        return compute(h, sign);
    const int side = sign > 0 ? 0 : 1;
    const int stage = __builtin_ctzl(static_cast<unsigned long>(h));
    std::atomic<int>& st = state[side][stage];
    if (st.load(std::memory_order_acquire) == 2)
        return kept[side][stage];
    const stagecoef c = compute(h, sign);
    int none = 0;
    if (st.compare_exchange_strong(none, 1, std::memory_order_acquire)) {
        kept[side][stage] = c;
        st.store(2, std::memory_order_release);
    }
    return c;
}
