#include "quenlor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens takes a standard stream's place (the peak file must
// never become standard output). It is opened read-only: writing to a closed
// standard output still fails, as the write error it is. False when a closed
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

int main(int argc, char** argv)
{
    if (!hold_std_fds()) {
        std::fprintf(stderr, "error: %s cannot open /dev/null for a closed standard stream\n",
                     argc > 0 && argv[0] ? argv[0] : "quenlor");
        return 1;
    }
    // The peak file is the lasting result: a reader that closes standard
    // output early must not end the run before it is written whole. The
    // failed write is reported at the end instead.
    std::signal(SIGPIPE, SIG_IGN);
    return quenlor_main(argc, argv, stdout, stderr);
}
