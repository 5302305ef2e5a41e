// tolvar's reader and r over two arbitrary texts (the input split in two).
#include "fuzz.h"
#include "tolvar.h"

// Runs tolvar_run on the two texts and accepts just two outcomes: an r line without a message, or
// the one failure message without output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t half = size / 2;
    // An odd size leaves the extra byte to the second text.
    fz::input a(data, half, "r");
    fz::input b(data + half, size - half, "r");
    if (!a.f || !b.f)
        return 0;
    fz::output out, err;
    const int status = tolvar_run(a.f, "a", b.f, "b", out.f, err.f);
    const std::string o = out.str();
    const std::string e = err.str();
    if (status == 0) {
        fz::check(o.compare(0, 2, "r ") == 0 && o.back() == '\n' && e.empty(), "r line on success");
    } else {
        fz::check(status == 1 && o.empty() && e == "too many data points\n", "failure message");
    }
    return 0;
}
