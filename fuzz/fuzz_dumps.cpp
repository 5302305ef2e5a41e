// Both dump windows over arbitrary recording bytes.
#include "dumps.h"
#include "fuzz.h"

// Prints each window from the same bytes in memory, then checks line count, status and messages
// against the count lines_held gives for the input's size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const dumpwindow* w : {&kPairWindow, &kRealWindow}) {
        fz::input in(data, size, "rb");
        if (!in.f)
            return 0;
        fz::output out, err;
        const int status = dump_run(*w, in.f, "rec", out.f, err.f);
        // Drops a trailing partial value; inputs ending before the window go negative and count as
        // 0 below.
        const long values = static_cast<long>(size / 4) - w->first;
        const int lines = lines_held(*w, values > 0 ? values : 0);
        const std::string o = out.str();
        fz::check(fz::count_of(o, "\n") == static_cast<size_t>(lines), "one line per whole line of the window");
        fz::check(status == (lines == 0 ? 1 : 0), "status");
        fz::check(err.str().empty() == (lines == w->lines), "a message exactly when the window is short");
    }
    return 0;
}
