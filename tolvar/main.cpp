#include "tolvar.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Opens /dev/null (read-only) on each of descriptors 0, 1 and 2 that is
// closed, so that the input files never take a standard stream's place and
// writing to a closed standard output still fails. False when a closed
// descriptor cannot be filled.
static bool hold_std_fds()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int got = open("/dev/null", O_RDONLY);
        if (got != fd) {
            if (got >= 0)
                close(got);
            return false;
        }
    }
    return true;
}

// SIGPIPE keeps its default action: like any filter, tolvar ends when the
// reader of its output has gone.
int main(int argc, char** argv)
{
    if (!hold_std_fds()) {
        std::fprintf(stderr, "error: cannot open /dev/null for a closed standard stream\n");
        return 1;
    }
    return tolvar_main(argc, argv, stdout, stderr);
}
