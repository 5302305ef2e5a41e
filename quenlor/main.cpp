#include "quenlor.h"

int main(int argc, char** argv)
{
    return quenlor_main(argc, argv, stdout, stderr);
}
