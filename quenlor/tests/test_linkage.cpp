// quenlor and tolvar load no mathematical library at run time: the stage
// sines are the transform's own, and sqrt is the processor's instruction.
#include <gtest/gtest.h>

#include <string>

#include "testsupport.h"

namespace {

// The shared libraries a program names as needed, one line each.
std::string needed(const std::string& program)
{
    const ts::result r = ts::run(".", "readelf -d " + ts::quote(program) + " | grep NEEDED");
    return r.out;
}

TEST(Linkage, NeitherQuenlorNorTolvarNeedsLibm)
{
    if (ts::run(".", "command -v readelf").status != 0)
        GTEST_SKIP() << "no readelf here";
    struct { const char* program; bool check; } cases[] = {
        {QUENLOR_BIN, true},
        // gcc calls sqrt out of line when not optimising, and std::from_chars
        // needs libm's rounding-mode functions unless the build links them in.
#if (defined(__OPTIMIZE__) || defined(__clang__)) && defined(QUENLOR_TOLVAR_STATIC_FENV)
        {TOLVAR_BIN, true},
#else
        {TOLVAR_BIN, false},
#endif
    };
    for (const auto& c : cases) {
        const std::string libs = needed(c.program);
        EXPECT_NE(libs.find("libc.so"), std::string::npos) << c.program << ":\n" << libs;
        if (c.check) {
            EXPECT_EQ(libs.find("libm.so"), std::string::npos) << c.program << ":\n" << libs;
        }
    }
}

} // namespace
