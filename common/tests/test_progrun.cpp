// The program name and the run holder: what is closed, in which order, and
// that a stream's buffer is still there when the stream is closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "progrun.h"

namespace {

// Streams that log their name when closed and keep what reaches them.
struct logged {
    std::string* log;
    char name;
    std::string bytes;
};

FILE* logged_stream(logged& l)
{
    cookie_io_functions_t io{};
    io.write = [](void* c, const char* b, size_t n) -> ssize_t {
        static_cast<logged*>(c)->bytes.append(b, n);
        return static_cast<ssize_t>(n);
    };
    io.close = [](void* c) -> int {
        auto* l = static_cast<logged*>(c);
        *l->log += l->name;
        return 0;
    };
    return fopencookie(&l, "w", io);
}

TEST(Progname, IsArgvZeroWhenThereIsOne)
{
    char prog[] = "./quenlor";
    char* named[] = {prog, nullptr};
    char* unnamed[] = {nullptr};
    const struct { int argc; char** argv; const char* want; } cases[] = {
        {1, named, "./quenlor"}, {0, named, "fallback"}, {0, unnamed, "fallback"}, {1, unnamed, "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(progname(c.argc, c.argv, "fallback"), c.want) << c.argc << " " << c.want;
}

TEST(Runhold, ClosesInTheOrderGivenAndLeavesWhatWasReleased)
{
    std::string log;
    logged a{&log, 'a', ""}, b{&log, 'b', ""}, c{&log, 'c', ""};
    FILE* kept = nullptr;
    {
        runhold h;
        ASSERT_NE(h.file(logged_stream(a)), nullptr);
        EXPECT_EQ(h.file(nullptr), nullptr);
        kept = h.release(h.file(logged_stream(c)));
        ASSERT_NE(h.file(logged_stream(b)), nullptr);
        EXPECT_EQ(h.buffer(static_cast<char*>(nullptr)), nullptr);
        EXPECT_EQ(log, "");
    }
    EXPECT_EQ(log, "ab");
    ASSERT_EQ(std::fclose(kept), 0);
    EXPECT_EQ(log, "abc");
}

TEST(Runhold, AStreamsBufferOutlivesTheStream)
{
    // The text waits in the held buffer until the close writes it out; the
    // sanitizer build sees a buffer freed first.
    std::string log;
    logged l{&log, 'x', ""};
    {
        runhold h;
        FILE* f = h.file(logged_stream(l));
        ASSERT_NE(f, nullptr);
        char* buf = h.buffer(static_cast<char*>(std::malloc(256)));
        ASSERT_NE(buf, nullptr);
        ASSERT_EQ(std::setvbuf(f, buf, _IOFBF, 256), 0);
        std::fputs("written at close", f);
        EXPECT_EQ(l.bytes, "");
    }
    EXPECT_EQ(l.bytes, "written at close");
    EXPECT_EQ(log, "x");
}

} // namespace
