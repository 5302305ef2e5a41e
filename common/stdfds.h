// Opens /dev/null, read-only, on each of descriptors 0, 1 and 2 that is
// closed, so that no file a program opens takes a standard stream's place
// (quenlor's peak file must never become its standard output), while writing
// to a closed standard output still fails, as the write error it is.
// Header only: each program compiles it in and calls it before opening
// anything. False when a closed descriptor cannot be filled.
#ifndef QUENLOR_STDFDS_H
#define QUENLOR_STDFDS_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

inline bool hold_std_fds()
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

#endif
