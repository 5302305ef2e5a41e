#include "dumps.h"

int main(int argc, char** argv)
{
    return dump_main(kPairWindow, argc, argv, stdout, stderr);
}
