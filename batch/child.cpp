// quenlor-batch-worker: the stop signals and the one runner of child
// programs (child.h). Each handler writes the signal's number to a pipe
// that the runner polls, so no signal is lost between a check and a poll.
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files.h"

// Starts a child program, copies its output to the caller's sinks and reduces its end to an
// Outcome. The handlers leave the latest stop signal in stop_sig and a wake-up byte in a pipe,
// both shared by the whole process, so catch_signals has to come before run_child if stops are to
// be noticed. After the spawn, run_child loops: it reaps, passes on a stop, enforces the timeout,
// then polls the signal pipe and the child's pipes.
extern char** environ;

namespace qb {

namespace {

int sig_pipe[2] = {-1, -1};
// Set only by on_signal and never cleared, so once a stop is noted, later children with a nonzero
// stop_with are stopped too.
volatile sig_atomic_t stop_sig = 0;

void on_signal(int sig)
{
    // The handler may run between a failed system call and the code that reads errno, so its own
    // write must not alter it.
    const int saved = errno;
    // SIGCHLD must only wake the poll; if it were stored, a child's ordinary end would look like a
    // stop.
    if (sig != SIGCHLD)
        stop_sig = sig == SIGURG ? SIGTERM : sig;
    const char c = static_cast<char>(sig);
    if (sig_pipe[1] >= 0 && ::write(sig_pipe[1], &c, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = saved;
}

void drain_sig_pipe()
{
    char buf[64];
    while (sig_pipe[0] >= 0 && read(sig_pipe[0], buf, sizeof buf) > 0) {
    }
}

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

void catch_signals(bool urg)
{
    // The pipe is made before the handlers that write to it. Being non-blocking, it lets a handler
    // return at once when it is full and lets drain_sig_pipe end when it is empty.
    if (sig_pipe[0] < 0 && pipe2(sig_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        sig_pipe[0] = sig_pipe[1] = -1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaction(sig, &sa, nullptr);
    if (urg)
        sigaction(SIGURG, &sa, nullptr);
}

int stop_signal() { return stop_sig; }

std::string signal_text(int sig)
{
    const char* d = strsignal(sig);
    return "killed by signal " + std::to_string(sig) + (d ? std::string(" (") + d + ")" : std::string());
}

Outcome run_child(const Child& c)
{
    Outcome result;
    int po[2], pe[2];
    if (pipe2(po, O_CLOEXEC) != 0) {
        result.kind = Outcome::cannot_start;
        result.message = "cannot make a pipe: " + errtext(errno);
        return result;
    }
    if (pipe2(pe, O_CLOEXEC) != 0) {
        result.kind = Outcome::cannot_start;
        result.message = "cannot make a pipe: " + errtext(errno);
        close(po[0]);
        close(po[1]);
        return result;
    }
    std::vector<char*> args;
    for (const auto& a : c.argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!c.out.inherit)
        posix_spawn_file_actions_adddup2(&fa, po[1], 1);
    if (!c.err.inherit)
        posix_spawn_file_actions_adddup2(&fa, pe[1], 2);
    if (!c.dir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, c.dir.c_str());
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // The signal mask and ignored signals pass through exec, so both are reset; otherwise a child
    // could inherit an ignored SIGINT and not end on it.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGURG})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setsigdefault(&at, &defaults);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int e = posix_spawnp(&pid, args[0], &fa, &at, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    // While this process held a write end, the reads below would never see end of file.
    close(po[1]);
    close(pe[1]);
    if (e != 0) {
        close(po[0]);
        close(pe[0]);
        result.kind = Outcome::cannot_start;
        result.message = "cannot run " + c.argv[0] + (c.dir.empty() ? "" : " in " + c.dir) + ": " + errtext(e);
        return result;
    }

    const double deadline = c.timeout > 0 ? now() + c.timeout : 0;
    bool out_open = !c.out.inherit, err_open = !c.err.inherit, reaped = false, stopped = false, killed = false;
    int status = 0;
    char buf[65536];
    auto copy = [&](int from, const Sink& to, bool& open_flag) {
        const ssize_t r = read(from, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            return;
        // The pipes become non-blocking only in the drain after reaping, where EAGAIN means empty
        // and falls through to close the stream.
        if (r < 0 && errno == EAGAIN && !reaped)
            return;
        if (r <= 0) {
            open_flag = false;
            return;
        }
        // After a failed write the output is still read but dropped, so that the child does not
        // block on a full pipe.
        if (!result.write_error.empty())
            return;
        bool ok = true;
        if (to.feed)
            ok = to.feed(buf, static_cast<size_t>(r));
        else if (to.fd >= 0)
            ok = write_all(to.fd, buf, static_cast<size_t>(r));
        if (!ok)
            result.write_error = "cannot write " + to.name + ": " + errtext(errno);
    };
    for (;;) {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        // Output can remain in the pipes after the child exits, so a normal end needs both its
        // status and end of file on each copied stream.
        if (reaped && !out_open && !err_open)
            break;
        if (reaped && (stopped || killed)) {
            // What a stopped child left in its pipes is taken, but a child
            // of its own that still holds them is not waited for.
            for (const int fd : {po[0], pe[0]})
                fcntl(fd, F_SETFL, O_NONBLOCK);
            while (out_open)
                copy(po[0], c.out, out_open);
            while (err_open)
                copy(pe[0], c.err, err_open);
            break;
        }
        // Only a child not yet reaped is signalled, since its number may afterwards belong to
        // another process.
        if (!reaped && !stopped && stop_sig && c.stop_with != 0) {
            kill(pid, c.stop_with);
            stopped = true;
        }
        // At most 0.2 s between looks: another thread may have taken this
        // one's wake-up from the signal pipe.
        int wait_ms = 200;
        if (deadline > 0 && !killed && !reaped) {
            const double left = deadline - now();
            if (left <= 0) {
                kill(pid, SIGKILL);
                killed = true;
                continue;
            }
            // The added millisecond keeps poll from returning just short of the deadline: with
            // 0.0504 s left, 50.4 is cut to 50 and becomes 51.
            if (left * 1000 < wait_ms)
                wait_ms = static_cast<int>(left * 1000) + 1;
        }
        pollfd fds[3] = {{sig_pipe[0], POLLIN, 0}, {out_open ? po[0] : -1, POLLIN, 0},
                         {err_open ? pe[0] : -1, POLLIN, 0}};
        const int n = poll(fds, 3, wait_ms);
        if (n <= 0)
            continue;
        if (fds[0].revents)
            drain_sig_pipe();
        if (out_open && fds[1].revents)
            copy(po[0], c.out, out_open);
        if (err_open && fds[2].revents)
            copy(pe[0], c.err, err_open);
    }
    close(po[0]);
    close(pe[0]);
    if (WIFEXITED(status)) {
        result.code = WEXITSTATUS(status);
    } else {
        result.kind = Outcome::signalled;
        result.code = WTERMSIG(status);
    }
    // A stop outranks a timeout. The second test covers a child that a signal ended before the
    // loop sent stop_with, as when a terminal interrupt reaches both processes.
    if (stopped || (stop_sig && c.stop_with != 0 && result.kind == Outcome::signalled))
        result.kind = Outcome::interrupted;
    else if (killed)
        result.kind = Outcome::timed_out;
    return result;
}

}  // namespace qb
