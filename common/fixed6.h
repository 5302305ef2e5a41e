// "%f" without printf, exactly. A finite double is m * 2^e with integers
// m < 2^53 and e. Below 2^63 its integer part and its six decimals come from
// 64- and 128-bit integer arithmetic, the decimals rounded half to even as
// printf rounds (in the default rounding mode, which the tools never
// change); from 2^63 on it is an integer, written out in base 10^9 limbs.
// Infinities and NaNs are spelled as glibc spells them ("inf", "-inf",
// "nan", "-nan"). common/tests/test_fixed6.cpp holds it against snprintf and
// std::to_chars. (std::to_chars itself would do, but from the static C++
// runtime it makes the programs load libm, for fesetround, and it faults in
// large tables: both cost each run more than the formatting saves.)
// writer<Size> gathers text in a buffer and hands it to its stream with one
// fwrite per buffer-full, so a whole listing goes out in a single call.
// Header only: each program compiles it in.
#ifndef QUENLOR_FIXED6_H
#define QUENLOR_FIXED6_H

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace fixed6 {

// Longest "%f" text of a double (-DBL_MAX): sign, 309 digits, point, 6 decimals.
constexpr std::size_t kMaxLen = 1 + 309 + 1 + 6;

namespace detail {

// Writes n >= 0 in decimal; returns the end.
inline char* put_whole(char* p, std::uint64_t n)
{
    char digits[20];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (len > 0)
        *p++ = digits[--len];
    return p;
}

// Writes the integer m * 2^e (m < 2^53, 0 < e <= 971) in decimal: m in limbs
// of nine digits, multiplied by 2^29 at a time.
inline char* put_large(char* p, std::uint64_t m, int e)
{
    constexpr std::uint32_t kLimb = 1000000000;
    std::uint32_t limb[36];  // 2^1024 has 309 digits: 35 limbs
    int n = 0;
    for (; m != 0; m /= kLimb)
        limb[n++] = static_cast<std::uint32_t>(m % kLimb);
    for (int left = e; left > 0;) {
        const int k = left < 29 ? left : 29;
        std::uint64_t carry = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t x = (static_cast<std::uint64_t>(limb[i]) << k) + carry;
            limb[i] = static_cast<std::uint32_t>(x % kLimb);
            carry = x / kLimb;
        }
        for (; carry != 0; carry /= kLimb)
            limb[n++] = static_cast<std::uint32_t>(carry % kLimb);
        left -= k;
    }
    p = put_whole(p, limb[n - 1]);
    for (int i = n - 2; i >= 0; --i) {
        std::uint32_t x = limb[i];
        for (int d = 8; d >= 0; --d) {
            p[d] = static_cast<char>('0' + x % 10);
            x /= 10;
        }
        p += 9;
    }
    return p;
}

// Writes the six decimals of a number 0 <= d < 10^6.
inline char* put_decimals(char* p, std::uint64_t d)
{
    *p++ = '.';
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + d % 10);
        d /= 10;
    }
    return p + 6;
}

} // namespace detail

// Writes v at p exactly as "%f" prints it, without a terminating NUL; p has
// room for kMaxLen characters. Returns the end of the text.
inline char* put_f6(char* p, double v)
{
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 u128;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    if (bits >> 63)
        *p++ = '-';
    if (biased == 0x7ff) {
        std::memcpy(p, m != 0 ? "nan" : "inf", 3);
        return p + 3;
    }
    if (biased != 0)
        m |= std::uint64_t{1} << 52;
    const int e = biased == 0 ? -1074 : biased - 1075;  // |v| = m * 2^e
    // From e = 0 on |v| is an integer. The cut at e > 10 keeps the 64-bit
    // path below 2^63 (m >= 2^52 there); m << e would still fit at e = 11,
    // and the limbs give the same digits for any e > 0, only more slowly.
    if (e > 10)
        return detail::put_decimals(detail::put_large(p, m, e), 0);
    if (e >= 0)
        return detail::put_decimals(detail::put_whole(p, m << e), 0);
    // The 128-bit arithmetic below shifts by s = -e and s - 1, which holds
    // for s up to 127 only, so smaller e must be cut off before it. Every
    // e <= -74 gives |v| < 2^53 * 2^-74 = 2^-21 < 0.0000005, whose six
    // decimals are all 0, so the cut may sit anywhere from e < -127 to
    // e < -73; it sits at e < -100.
    if (e < -100)
        return detail::put_decimals(detail::put_whole(p, 0), 0);
    // With s = -e: |v| = whole + frac / 2^s, 0 <= frac < 2^s. The decimals
    // are floor(frac * 10^6 / 2^s); the remainder, rest / 2^s of a unit of
    // the sixth decimal, rounds half to even (half = 2^(s-1)), and a carry
    // out of the sixth decimal goes to whole. frac < 2^53, so frac * 10^6 <
    // 2^73 fits in 128 bits; m >> s and the mask need s < 64, and from
    // s = 64 on whole is 0 and frac is m.
    const int s = -e;
    std::uint64_t whole = s < 64 ? m >> s : 0;
    const std::uint64_t frac = s < 64 ? m & ((std::uint64_t{1} << s) - 1) : m;
    const u128 scaled = static_cast<u128>(frac) * 1000000;  // below 2^73
    std::uint64_t decimals = static_cast<std::uint64_t>(scaled >> s);
    const u128 rest = scaled - (static_cast<u128>(decimals) << s);
    const u128 half = static_cast<u128>(1) << (s - 1);
    if (rest > half || (rest == half && (decimals & 1) != 0))
        ++decimals;
    if (decimals == 1000000) {
        decimals = 0;
        ++whole;
    }
    return detail::put_decimals(detail::put_whole(p, whole), decimals);
#else
    // No 128-bit integers: the C library's own conversion.
    return p + std::sprintf(p, "%f", v);
#endif
}

// Buffered output to a stream. Text longer than the buffer is written
// directly; write errors show in ferror(out), as with fprintf.
template <std::size_t Size>
class writer {
    static_assert(Size >= kMaxLen, "a value must fit in the buffer");

public:
    explicit writer(FILE* out) : out_(out) {}
    ~writer() { flush(); }
    writer(const writer&) = delete;
    writer& operator=(const writer&) = delete;

    void text(const char* s, std::size_t n)
    {
        if (n > Size - len_) {
            flush();
            if (n > Size) {
                std::fwrite(s, 1, n, out_);
                return;
            }
        }
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
    }
    // A string literal, without its NUL.
    template <std::size_t N>
    void lit(const char (&s)[N])
    {
        text(s, N - 1);
    }
    void ch(char c)
    {
        if (len_ == Size)
            flush();
        buf_[len_++] = c;
    }
    // v as "%f" prints it.
    void f6(double v)
    {
        if (Size - len_ < kMaxLen)
            flush();
        len_ = static_cast<std::size_t>(put_f6(buf_ + len_, v) - buf_);
    }
    void flush()
    {
        if (len_ > 0)
            std::fwrite(buf_, 1, len_, out_);
        len_ = 0;
    }

private:
    FILE* out_;
    std::size_t len_ = 0;
    char buf_[Size];
};

} // namespace fixed6

#endif
