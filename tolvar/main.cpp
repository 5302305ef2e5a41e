#include "tolvar.h"

int main(int argc, char** argv)
{
    return tolvar_main(argc, argv, stdout, stderr);
}
