#include "dumps.h"

int main(int argc, char** argv)
{
    return dump_program(kPairWindow, argc, argv);
}
