// pairdump's main: the first 128 complex samples as real/imaginary pairs (see dumps.h).
#include "dumps.h"

int main(int argc, char** argv)
{
    return dump_program(kPairWindow, argc, argv);
}
