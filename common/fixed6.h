// "%f" without printf: std::to_chars with chars_format::fixed and precision
// 6 is defined to give what printf's "%f" gives, and libstdc++ computes it
// exactly; it spells infinities and NaNs as glibc does ("inf", "-inf",
// "nan", "-nan"). tests/test_fixed6.cpp holds both against snprintf.
// writer<Size> gathers text in a buffer and hands it to its stream with one
// fwrite per buffer-full, so a whole listing goes out in a single call.
// Header only: each program compiles it in.
#ifndef QUENLOR_FIXED6_H
#define QUENLOR_FIXED6_H

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace fixed6 {

// Longest "%f" text of a double (-DBL_MAX): sign, 309 digits, point, 6 decimals.
constexpr std::size_t kMaxLen = 1 + 309 + 1 + 6;

// Writes v at p exactly as "%f" prints it, without a terminating NUL; p has
// room for kMaxLen characters. Returns the end of the text.
inline char* put_f6(char* p, double v)
{
    return std::to_chars(p, p + kMaxLen, v, std::chars_format::fixed, 6).ptr;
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
