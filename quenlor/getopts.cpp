// Command line of quenlor: "-f name", repeated as often as wanted.
#include "quenlor.h"
#include "progrun.h"

std::string filename;

static void usage(const char* prog, FILE* err)
{
    std::fprintf(err, "usage %s -f inputfile\n", prog);
}

void no_option(const char* prog, char c, FILE* err)
{
    std::fprintf(err, "%s: no such option %c\n", prog, c);
    usage(prog, err);
}

int getopts(int argc, char** argv, FILE* err)
{
    const char* prog = progname(argc, argv, "quenlor");
    filename.clear();
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            no_option(prog, arg[0], err);
            return 1;
        }
        // Only the letter after the dash counts: "-fxyz" is "-f".
        if (arg[1] != 'f') {
            no_option(prog, arg[1] == '\0' ? '-' : arg[1], err);
            return 1;
        }
        if (i + 1 >= argc) {
            std::fprintf(err, "%s: option -f needs a file name\n", prog);
            usage(prog, err);
            return 1;
        }
        // The name is taken whole, even when it begins with "-".
        filename = argv[++i];
    }
    return 0;
}
