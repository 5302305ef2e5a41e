// tolvar's main: guards the standard descriptors and runs tolvar_main (tolvar.cpp).
#include "tolvar.h"
#include "stdfds.h"

// SIGPIPE keeps its default action: like any filter, tolvar ends when the
// reader of its output has gone.
int main(int argc, char** argv)
{
    if (!hold_std_fds()) {
        std::fprintf(stderr, "error: cannot open /dev/null for a closed standard stream\n");
        return 1;
    }
    return tolvar_main(argc, argv, stdout, stderr);
}
