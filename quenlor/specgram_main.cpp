#include <unistd.h>

#include "specgram.h"

int main(int argc, char** argv)
{
    // Progress is for a person watching a long run: only when standard error
    // is a terminal, after two seconds.
    return specgram_main(argc, argv, stdout, stderr, isatty(2) == 1 ? 2.0 : -1.0);
}
