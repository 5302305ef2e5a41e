// quenlor's main: guards the standard descriptors, keeps SIGPIPE from ending
// the run, and runs quenlor_main (quenlor.cpp) on the console's streams.
#include "progrun.h"
#include "quenlor.h"
#include "stdfds.h"

#include <csignal>

int main(int argc, char** argv)
{
    if (!hold_std_fds()) {
        std::fprintf(stderr, "error: %s cannot open /dev/null for a closed standard stream\n",
                     progname(argc, argv, "quenlor"));
        return 1;
    }
    // The peak file is the lasting result: a reader that closes standard
    // output early must not end the run before it is written whole. The
    // failed write is reported at the end instead.
    std::signal(SIGPIPE, SIG_IGN);
    return quenlor_main(argc, argv, stdout, stderr);
}
