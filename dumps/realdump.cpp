// realdump's main: 256 real parts after the first 16,000 bytes (see dumps.h).
#include "dumps.h"

int main(int argc, char** argv)
{
    return dump_program(kRealWindow, argc, argv);
}
