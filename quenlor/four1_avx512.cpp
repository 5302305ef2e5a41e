// The transform of several blocks at once with AVX-512 (this file is
// compiled with -mavx512f; four1.cpp calls it only on processors that have
// it). Each block gets four1_avx's results bit for bit, so four1_plain's:
// every butterfly combines the same two values with the same twiddle, by
// the same operations in the same order, rounded where the plain form
// rounds; those whose twiddle is exactly (1, 0) do it in float lanes, which
// give the same bits (unit_butterfly). Only where the values wait between
// stages differs.
//
// A block of nn = 2^p >= 64 elements is seen as S = nn/8 slots of eight
// elements; in between, a slot holds its eight real parts and then its
// eight imaginary parts, so that a butterfly of eight lanes needs no
// shuffle. Element e of the reordered block (the bit reversal of the
// input) is lane e / S of "vector" e % S: the stages h < S then pair whole
// vectors v and v + h, all lanes with the twiddle of k = v % h, and the
// last three stages (h = S, 2S, 4S) pair lanes within each vector.
//  1. Reorder: vector v is input slot rev(v) (p-3 bits), its lanes in the
//     order rev3(l), kept in slot sigma(v) = (S/8) * (v % 8) + v / 8; the
//     slot of rev(v) and sigma(v) are exchanged pairwise (c -> sigma(rev(c))
//     is its own inverse), so it is done in place.
//  2. Stages h = 1 .. S/2 on whole vectors, up to three stages per pass
//     over the block (eight vectors read, three stages in registers,
//     written back), the twiddles of each k shared by every block.
//  3. Each set T of eight vectors v = 8T .. 8T+7 (in slots sigma(v)) is
//     turned over in registers (8 x 8 lanes), which makes each of them a
//     run of eight consecutive elements, S*l + 8T .. +7; stages S, 2S and 4S
//     pair those runs, and each is stored, real and imaginary parts
//     interleaved again, in its slot (S*l + 8T)/8 = sigma(8T + l), one of
//     the slots the set was read from.
// The recurrence runs once per call for all blocks. Where a pass needs the
// twiddles of k, k + H, k + 2H, ... at once (H a power of two), cursor j,
// started at k = jH by stepping the recurrence from k = 0, gives them in
// order; each value is the recurrence's own, no table is kept.
//
// GCC 12's AVX-512 intrinsics start their results from a deliberately
// undefined value, which its own -Wmaybe-uninitialized (-Wuninitialized
// without optimisation) then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "four1_simd.h"

namespace {

// Butterflies whose twiddle is exactly (1, 0), in float lanes, sixteen
// values at once and nothing converted. With ur = 1 and ui = 0 the plain
// form's tr = 1 re - 0 im and ti = 1 im + 0 re: 1 x is x, and 0 x is a
// zero with x's sign, x's own NaN, or for an infinite x the default NaN,
// exactly and alike in float and in double; so each of tr and ti is one
// sum of two floats, which a float sum gives exactly as the double sum
// rounded to float gives it: the same value, the same zero sign, and the
// same NaN (the first operand's where both are one, and a NaN's payload
// survives the widening and narrowing unchanged). re - 0 im is formed as
// re + (-0) im, the same sum: (-0) im is -(0 im) for every im but a NaN,
// which both leave as it is. b holds the second elements, s the same
// values with each real part and its imaginary part exchanged, and z the
// zero each one's partner is multiplied by: -0 where b holds a real part,
// +0 where it holds an imaginary one.
inline void unit_butterfly(__m512& a, __m512& b, __m512 s, __m512 z)
{
    const __m512 t = add_first(b, _mm512_mul_ps(z, s));
    b = _mm512_sub_ps(a, t);
    a = add_first(a, t);
}

// The same on elements interleaved in memory's order (re, im, re, im ...).
inline void unit_interleaved(__m512& a, __m512& b)
{
    const __m512 z = _mm512_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f,
                                    -0.0f, 0.0f, -0.0f, 0.0f);
    unit_butterfly(a, b, _mm512_permute_ps(b, 0xb1), z);
}

// The same on eight elements in a split slot (eight real parts, then
// their eight imaginary parts).
inline void unit_split(__m512& a, __m512& b)
{
    const __m512 z = _mm512_setr_ps(-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    0.0f, 0.0f, 0.0f, 0.0f);
    unit_butterfly(a, b, _mm512_shuffle_f32x4(b, b, 0x4e), z);
}

// The eight twiddles of a butterfly vector: real parts, imaginary parts.
struct tw8 {
    __m512d r, i;
};

// tr = ur*re - ui*im and ti = ur*im + ui*re of eight elements, in double,
// each rounded to single precision.
inline void product(__m512d bre, __m512d bim, const tw8& t, __m256& tr, __m256& ti)
{
    tr = _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(t.r, bre), _mm512_mul_pd(t.i, bim)));
    ti = _mm512_cvtpd_ps(add_first(_mm512_mul_pd(t.r, bim), _mm512_mul_pd(t.i, bre)));
}

inline __m256 high(__m512 v)
{
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}

// Turns over the two 8 x 8 matrices (real parts in the low halves,
// imaginary in the high ones) that r[0..7] hold as rows.
inline void turn(__m512* r)
{
    __m512 t[8];
#pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2) {
        t[j] = _mm512_unpacklo_ps(r[j], r[j + 1]);
        t[j + 1] = _mm512_unpackhi_ps(r[j], r[j + 1]);
    }
    __m512 u[8];
#pragma GCC unroll 2
    for (int j = 0; j < 8; j += 4) {
        u[j] = _mm512_shuffle_ps(t[j], t[j + 2], 0x44);
        u[j + 1] = _mm512_shuffle_ps(t[j], t[j + 2], 0xee);
        u[j + 2] = _mm512_shuffle_ps(t[j + 1], t[j + 3], 0x44);
        u[j + 3] = _mm512_shuffle_ps(t[j + 1], t[j + 3], 0xee);
    }
    const __m512i lo = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i hi = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const __m512d a = _mm512_castps_pd(u[j]);
        const __m512d b = _mm512_castps_pd(u[j + 4]);
        r[j] = _mm512_castpd_ps(_mm512_permutex2var_pd(a, lo, b));
        r[j + 4] = _mm512_castpd_ps(_mm512_permutex2var_pd(a, hi, b));
    }
}

inline int rev_bits(int x, int bits)
{
    int r = 0;
    for (int j = 0; j < bits; ++j)
        r |= ((x >> j) & 1) << (bits - 1 - j);
    return r;
}

// The next eight twiddles of a cursor.
inline tw8 take8(double& cr, double& ci, const stagecoef& c)
{
    alignas(64) double ur[8];
    alignas(64) double ui[8];
    for (int j = 0; j < 8; ++j) {
        ur[j] = cr;
        ui[j] = ci;
        advance(cr, ci, c);
    }
    return {_mm512_load_pd(ur), _mm512_load_pd(ui)};
}

// Cursors at k = 0, S, 2S, ... (n of them) of stage h.
inline void cursors(double* cr, double* ci, int n, long S, const stagecoef& c)
{
    double r = 1.0;
    double i = 0.0;
    for (int j = 0; j < n; ++j) {
        cr[j] = r;
        ci[j] = i;
        if (j + 1 < n)
            for (long s = 0; s < S; ++s)
                advance(r, i, c);
    }
}

// Eight butterflies in registers, real and imaginary parts apart.
inline void split_butterfly(__m256& are, __m256& aim, __m256& bre, __m256& bim, const tw8& t)
{
    __m256 tr;
    __m256 ti;
    product(_mm512_cvtps_pd(bre), _mm512_cvtps_pd(bim), t, tr, ti);
    bre = _mm256_sub_ps(are, tr);
    bim = _mm256_sub_ps(aim, ti);
    are = add_first(are, tr);
    aim = add_first(aim, ti);
}

// The N stages of one vector pass on the G = 2^N vectors at slot[0 .. G-1]:
// in stage s, vector j (j % 2^(s+1) < 2^s) pairs with j + 2^s, with twiddle
// t[2^s - 1 + j % 2^s]. With Unit (the pass's first k, 0), the twiddles
// t[2^s - 1] are (1, 0): those butterflies, on the vectors j that are
// multiples of 2^s (which have met no other twiddle before), come first, in
// float lanes, on the slots as they are; then the others.
template <int N, bool Unit>
inline void vector_set(float* const* slot, const tw8* t)
{
    constexpr int G = 1 << N;
    __m256 re[G];
    __m256 im[G];
    if constexpr (Unit) {
        __m512 x[G];
#pragma GCC unroll 8
        for (int j = 0; j < G; ++j)
            x[j] = _mm512_loadu_ps(slot[j]);
#pragma GCC unroll 8
        for (int st = 0; st < N; ++st)
            for (int j = 0; j < G; j += 2 << st)
                unit_split(x[j], x[j + (1 << st)]);
#pragma GCC unroll 8
        for (int j = 0; j < G; ++j) {
            re[j] = _mm512_castps512_ps256(x[j]);
            im[j] = high(x[j]);
        }
    } else {
#pragma GCC unroll 8
        for (int j = 0; j < G; ++j) {
            re[j] = _mm256_loadu_ps(slot[j]);
            im[j] = _mm256_loadu_ps(slot[j] + 8);
        }
    }
    if constexpr (!Unit) {
#pragma GCC unroll 8
        for (int j = 0; j < G; j += 2)
            split_butterfly(re[j], im[j], re[j + 1], im[j + 1], t[0]);
    }
    if constexpr (N >= 2) {
#pragma GCC unroll 8
        for (int j = 0; j < G; ++j)
            if (j % 4 < 2 && !(Unit && j % 2 == 0))
                split_butterfly(re[j], im[j], re[j + 2], im[j + 2], t[1 + j % 2]);
    }
    if constexpr (N >= 3) {
#pragma GCC unroll 4
        for (int j = Unit ? 1 : 0; j < 4; ++j)
            split_butterfly(re[j], im[j], re[j + 4], im[j + 4], t[3 + j]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < G; ++j) {
        _mm256_storeu_ps(slot[j], re[j]);
        _mm256_storeu_ps(slot[j] + 8, im[j]);
    }
}

// Stages h0, 2 h0, ... (N of them, all below S) on whole vectors: the
// vectors v = base + j h0, j = 0 .. 2^N - 1, are read once, go through the
// N stages in registers and are written back. In stage h0 << s, vector j
// pairs with j + 2^s and its twiddle is that of k = k0 + (j % 2^s) h0, with
// k0 = base % h0: cursor j % 2^s of the stage, started at k = (j % 2^s) h0.
template <int N>
void vector_pass(float* const* blocks, int count, long S, long h0, int sign)
{
    constexpr int G = 1 << N;
    const long sets = S / 8;
    stagecoef c[N];
    double cr[G];  // stage s: cursors (1 << s) - 1 .. (2 << s) - 2
    double ci[G];
    for (int st = 0; st < N; ++st) {
        c[st] = stage_coefficients(h0 << st, sign);
        cursors(cr + (1 << st) - 1, ci + (1 << st) - 1, 1 << st, h0, c[st]);
    }
    for (long k0 = 0; k0 < h0; ++k0) {
        tw8 t[G];
#pragma GCC unroll 8
        for (int st = 0; st < N; ++st) {
            for (int j = (1 << st) - 1; j < (2 << st) - 1; ++j) {
                t[j] = {_mm512_set1_pd(cr[j]), _mm512_set1_pd(ci[j])};
                advance(cr[j], ci[j], c[st]);
            }
        }
        for (int b = 0; b < count; ++b) {
            float* d = blocks[b];
            for (long base = k0; base < S; base += G * h0) {
                float* slot[G];
#pragma GCC unroll 8
                for (int j = 0; j < G; ++j) {
                    const long v = base + j * h0;
                    slot[j] = d + 16 * (sets * (v % 8) + v / 8);
                }
                if (k0 == 0)
                    vector_set<N, true>(slot, t);
                else
                    vector_set<N, false>(slot, t);
            }
        }
    }
}

// One set of the first pass: the eight input slots rev(8T + j), j = 0 .. 7
// (slot rev3(j) * sets + U, U the reversal of T), their means subtracted
// (with Spectra), then stages 1, 2 and 4 in registers, and their lanes
// split into real and imaginary parts in the order rev3(l). Vector j of the
// set goes to slot sigma(8T + j) = j * sets + T; re[j], im[j] hold it. The
// butterflies with the twiddle (1, 0) (all of stage 1, vectors 0, 2, 4, 6
// in stage 2, 0 and 4 in stage 4) come first, on the elements as they lie
// in memory: they treat every lane alike, so they may come before the lanes
// are reordered.
template <bool Spectra>
inline void first_set(const float* d, long sets, long U, __m512 mean, const tw8* t, __m256* re, __m256* im)
{
    const __m512i split = _mm512_set_epi32(15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0);
    constexpr int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    __m512 x[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        x[j] = _mm512_loadu_ps(d + 16 * (rev3[j] * sets + U));
        if constexpr (Spectra)
            x[j] = _mm512_sub_ps(x[j], mean);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 8; j += 2)
        unit_interleaved(x[j], x[j + 1]);
    unit_interleaved(x[0], x[2]);
    unit_interleaved(x[4], x[6]);
    unit_interleaved(x[0], x[4]);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        x[j] = _mm512_permutexvar_ps(split, x[j]);
        re[j] = _mm512_castps512_ps256(x[j]);
        im[j] = high(x[j]);
    }
    split_butterfly(re[1], im[1], re[3], im[3], t[2]);
    split_butterfly(re[5], im[5], re[7], im[7], t[2]);
#pragma GCC unroll 4
    for (int j = 1; j < 4; ++j)
        split_butterfly(re[j], im[j], re[j + 4], im[j + 4], t[3 + j]);
}

inline void store_set(float* d, long sets, long T, const __m256* re, const __m256* im)
{
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        _mm256_storeu_ps(d + 16 * (j * sets + T), re[j]);
        _mm256_storeu_ps(d + 16 * (j * sets + T) + 8, im[j]);
    }
}

// The transform of several blocks (see the top of this file) and, with
// Spectra, the means subtracted in its first pass and the powers formed in
// its last.
template <bool Spectra>
void many512(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power)
{
    const int p = __builtin_ctz(static_cast<unsigned>(nn));
    const long S = nn / 8;
    const long sets = S / 8;

    // The last three stages' cursors: stage 2S's second starts at k = S,
    // stage 4S's at S, 2S and 3S. Their 4S steps are taken during the
    // first pass, between its sets, where the arithmetic leaves room.
    const stagecoef c1 = stage_coefficients(S, sign);
    const stagecoef c2 = stage_coefficients(2 * S, sign);
    const stagecoef c4 = stage_coefficients(4 * S, sign);
    double r1[1] = {1.0}, i1[1] = {0.0};
    double r2[2] = {1.0, 1.0}, i2[2] = {0.0, 0.0};
    double r4[4] = {1.0, 1.0, 1.0, 1.0}, i4[4] = {0.0, 0.0, 0.0, 0.0};
    double wr = 1.0, wi = 0.0;  // stage 4S's walk to k = 3S
    long walked = 0;            // steps of stage 4S's walk taken; stage 2S's cursor takes one in three
    const auto walk = [&](long steps) {
        for (long s = 0; s < steps && walked < 3 * S; ++s) {
            advance(wr, wi, c4);
            ++walked;
            if (walked % 3 == 0)
                advance(r2[1], i2[1], c2);
            if (walked % S == 0) {
                r4[walked / S] = wr;
                i4[walked / S] = wi;
            }
        }
    };

    // 1. Reordering into split slots and stages 1, 2, 4, a set at a time:
    // set T reads the slots that set rev(T) writes, so the two are done
    // together (one set alone where T is its own reversal). The twiddles of
    // those stages are k = 0; 0, 1; 0 .. 3, the same in every set: t[1 + k]
    // for stage 2 and t[3 + k] for stage 4. Those of k = 0 are the
    // recurrence's start, (1, 0), which first_set's butterflies of that
    // twiddle take as given.
    tw8 t[7];
    {
        const stagecoef s2 = stage_coefficients(2, sign);
        const stagecoef s4 = stage_coefficients(4, sign);
        double cr[4], ci[4];
        cursors(cr, ci, 2, 1, s2);
        for (int j = 0; j < 2; ++j)
            t[1 + j] = {_mm512_set1_pd(cr[j]), _mm512_set1_pd(ci[j])};
        cursors(cr, ci, 4, 1, s4);
        for (int j = 0; j < 4; ++j)
            t[3 + j] = {_mm512_set1_pd(cr[j]), _mm512_set1_pd(ci[j])};
    }
    const long pairs = sets;  // walk steps are spread over the sets and blocks
    const long per = (3 * S + pairs * count - 1) / (pairs * count);
    for (long T = 0; T < sets; ++T) {
        const long U = rev_bits(static_cast<int>(T), p - 6);
        if (U < T)
            continue;
        for (int b = 0; b < count; ++b) {
            walk(U == T ? per : 2 * per);
            float* d = blocks[b];
            __m512 mean = _mm512_setzero_ps();
            if constexpr (Spectra) {
                const __m128 m = _mm_setr_ps(means[2 * b], means[2 * b + 1], means[2 * b], means[2 * b + 1]);
                mean = _mm512_broadcast_f32x4(m);
            }
            __m256 re[8], im[8];
            first_set<Spectra>(d, sets, U, mean, t, re, im);
            if (U == T) {
                store_set(d, sets, T, re, im);
                continue;
            }
            __m256 ure[8], uim[8];
            first_set<Spectra>(d, sets, T, mean, t, ure, uim);
            store_set(d, sets, T, re, im);
            store_set(d, sets, U, ure, uim);
        }
    }
    walk(3 * S);

    // 2. Stages 8 .. S/2, whole vectors, up to three at a time in registers.
    for (long h = 8; h < S;) {
        const long left = S / h;
        if (left >= 8) {
            vector_pass<3>(blocks, count, S, h, sign);
            h *= 8;
        } else if (left >= 4) {
            vector_pass<2>(blocks, count, S, h, sign);
            h *= 4;
        } else {
            vector_pass<1>(blocks, count, S, h, sign);
            h *= 2;
        }
    }

    // 3. Stages S, 2S, 4S, a set of eight vectors at a time; each set's
    // twiddles are taken from the cursors one set ahead. With Spectra, the
    // powers of each run of eight elements before it is stored.
    const __m512i interleave = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const auto take_set = [&](tw8* tw) {
        tw[0] = take8(r1[0], i1[0], c1);
        for (int j = 0; j < 2; ++j)
            tw[1 + j] = take8(r2[j], i2[j], c2);
        for (int j = 0; j < 4; ++j)
            tw[3 + j] = take8(r4[j], i4[j], c4);
    };
    tw8 next[7];
    take_set(next);
    for (long T = 0; T < sets; ++T) {
        const tw8 t1 = next[0], t20 = next[1], t21 = next[2];
        const tw8 t40 = next[3], t41 = next[4], t42 = next[5], t43 = next[6];
        if (T + 1 < sets)
            take_set(next);
        for (int b = 0; b < count; ++b) {
            float* d = blocks[b] + 16 * T;  // slot sigma(8T + l) = T + sets * l
            const long step = 16 * sets;
            __m512 w[8];
#pragma GCC unroll 8
            for (int l = 0; l < 8; ++l)
                w[l] = _mm512_loadu_ps(d + step * l);
            turn(w);  // w[l]: elements S*l + 8T .. S*l + 8T + 7
            __m256 re[8];
            __m256 im[8];
#pragma GCC unroll 8
            for (int l = 0; l < 8; ++l) {
                re[l] = _mm512_castps512_ps256(w[l]);
                im[l] = high(w[l]);
            }
#pragma GCC unroll 4
            for (int l = 0; l < 8; l += 2)  // h = S: k = 8T + i
                split_butterfly(re[l], im[l], re[l + 1], im[l + 1], t1);
            split_butterfly(re[0], im[0], re[2], im[2], t20);  // h = 2S: k = S*(l & 1) + 8T + i
            split_butterfly(re[1], im[1], re[3], im[3], t21);
            split_butterfly(re[4], im[4], re[6], im[6], t20);
            split_butterfly(re[5], im[5], re[7], im[7], t21);
            split_butterfly(re[0], im[0], re[4], im[4], t40);  // h = 4S: k = S*l + 8T + i
            split_butterfly(re[1], im[1], re[5], im[5], t41);
            split_butterfly(re[2], im[2], re[6], im[6], t42);
            split_butterfly(re[3], im[3], re[7], im[7], t43);
#pragma GCC unroll 8
            for (int l = 0; l < 8; ++l) {
                _mm512_storeu_ps(d + step * l, _mm512_permutex2var_ps(_mm512_castps256_ps512(re[l]), interleave,
                                                                      _mm512_castps256_ps512(im[l])));
                if constexpr (Spectra) {
                    // re^2 + im^2 in double, the real part's square first,
                    // rounded once: power_plain's.
                    const __m512d r = _mm512_cvtps_pd(re[l]);
                    const __m512d i = _mm512_cvtps_pd(im[l]);
                    _mm256_storeu_ps(power[b] + S * l + 8 * T,
                                     _mm512_cvtpd_ps(add_first(_mm512_mul_pd(r, r), _mm512_mul_pd(i, i))));
                }
            }
        }
    }
}

} // namespace

void four1_many_avx512(float* const* blocks, int count, int nn, int sign)
{
    if (nn < 64) {
        four1_many_avx(blocks, count, nn, sign);
        return;
    }
    many512<false>(blocks, count, nn, sign, nullptr, nullptr);
}

void four1_spectra_avx512(float* const* blocks, int count, int nn, int sign, const float* means, float* const* power)
{
    if (nn < 64) {
        four1_spectra_avx(blocks, count, nn, sign, means, power);
        return;
    }
    many512<true>(blocks, count, nn, sign, means, power);
}
