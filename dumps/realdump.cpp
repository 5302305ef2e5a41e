#include "dumps.h"

int main(int argc, char** argv)
{
    return dump_main(kRealWindow, argc, argv, stdout, stderr);
}
