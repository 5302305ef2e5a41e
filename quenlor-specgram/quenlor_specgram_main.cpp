// quenlor-specgram's main: guards the standard descriptors and runs
// specgram_main (quenlor_specgram_program.cpp) on the console's streams.
#include <unistd.h>

#include <cstdio>

#include "progrun.h"
#include "quenlor_specgram.h"
#include "stdfds.h"

int main(int argc, char** argv)
{
    // No file the run opens may take a closed standard stream's place.
    if (!hold_std_fds()) {
        std::fprintf(stderr, "error: %s cannot open /dev/null for a closed standard stream\n",
                     progname(argc, argv, "quenlor-specgram"));
        return 1;
    }
    // Progress is for a person watching a long run: only when standard error
    // is a terminal, after two seconds.
    return specgram_main(argc, argv, stdout, stderr, isatty(2) == 1 ? 2.0 : -1.0);
}
