// put_f6 against snprintf("%f"): the first 8 bytes (zero-padded) as a
// double, and the first 4 as a float widened to double, as the tools print.
#include <cstring>

#include "fixed6.h"
#include "fuzz.h"

namespace {

void same_as_printf(double v)
{
    char want[fixed6::kMaxLen + 1];
    const int n = std::snprintf(want, sizeof want, "%f", v);
    char got[fixed6::kMaxLen];
    const char* end = fixed6::put_f6(got, v);
    fz::check(n >= 0 && end - got == n && std::memcmp(got, want, static_cast<size_t>(n)) == 0,
              "put_f6 writes what \"%f\" writes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, data, size < 8 ? size : 8);
    double d;
    std::memcpy(&d, bytes, sizeof d);
    same_as_printf(d);
    float f;
    std::memcpy(&f, bytes, sizeof f);
    same_as_printf(static_cast<double>(f));
    return 0;
}
