// quenlor-batch-worker: the stop signals and the one runner of child
// programs (quenlor, quenlor-specgram, tolvar, GNU parallel).
#ifndef QUENLOR_BATCH_CHILD_H
#define QUENLOR_BATCH_CHILD_H

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace qb {

// SIGINT, SIGTERM and SIGHUP (and, with urg, SIGURG, by which
// quenlor-batch passes one of them on) only note the signal; SIGCHLD wakes
// the runner. Each mode looks at stop_signal() where it may stop.
void catch_signals(bool urg);
int stop_signal();

// Where a child's standard output or error goes: a file descriptor, a
// function given each piece as it comes, this process's own (inherit), or
// nowhere. name names the file in a write error's message.
struct Sink {
    int fd = -1;
    std::function<bool(const char*, size_t)> feed;  // false: a write failed (errno set)
    std::string name;
    bool inherit = false;
};

struct Child {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH when it holds no "/"
    std::string dir;                // the working directory; "" keeps this one
    Sink out, err;
    double timeout = 0;             // seconds; 0: none
    int stop_with = SIGKILL;        // sent once when a stop signal comes; 0: the child is let be
};

struct Outcome {
    enum Kind { exited, signalled, timed_out, interrupted, cannot_start } kind = exited;
    int code = 0;             // exit status, or the signal that ended it
    std::string message;      // cannot_start: why
    std::string write_error;  // the first write to a sink that failed, as a message
};

// Runs c with standard input from /dev/null and its outputs copied to the
// sinks, and waits for it. A stop signal that comes before it has ended
// sends it c.stop_with, and the run, however it then ends, was
// interrupted (unless stop_with is 0: a short command that the stop needs,
// such as scancel, runs on); the timeout kills it (timed_out). A child that a signal
// ended otherwise was signalled: killed from outside, not by this process.
// Safe to call from several threads at once.
Outcome run_child(const Child& c);

// "killed by signal 9 (Killed)".
std::string signal_text(int sig);

}  // namespace qb

#endif
