#include <unistd.h>

#include "specgram.h"

int main(int argc, char** argv)
{
    // Progress is for a person watching: only when standard error is a terminal.
    return specgram_main(argc, argv, stdout, stderr, isatty(2) == 1);
}
