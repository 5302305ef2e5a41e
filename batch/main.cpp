// quenlor-batch-worker: the compiled part of quenlor-batch. GNU parallel
// spreads the recordings' jobs over slots and machines; this program does
// the work of each job and keeps the books around the batch (worker.h
// lists its commands). Names are data throughout: they arrive as arguments
// or in files of escaped lines and are only ever passed to posix_spawn,
// never to a shell. Settings come from the environment (QB_*), which
// quenlor-batch sets.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "batch_text.h"
#include "child.h"
#include "files.h"
#include "owncpus.h"
#include "worker.h"

namespace qb {

std::string prog = "quenlor-batch";

void say(const std::string& line)
{
    write_all(2, prog + ": " + line + "\n");
}

void die(const std::string& line)
{
    say(line);
    std::exit(1);
}

std::string env(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

long processors()
{
    return own_cpus();
}

Settings settings_from_env()
{
    Settings s;
    s.quenlor = env("QB_QUENLOR", "quenlor");
    s.specgram = env("QB_SPECGRAM");
    s.timeout = std::atof(env("QB_TIMEOUT", "0").c_str());
    s.stage = env("QB_STAGE");
    s.outdir = env("QB_OUTDIR");
    s.shown_out = env("QB_OUTDIR_SHOWN", ".");
    return s;
}

}  // namespace qb

int main(int argc, char** argv)
{
    using namespace qb;
    prog = env("QB_PROG", "quenlor-batch");
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        die("usage: quenlor-batch-worker prepare|run|remote|drive|hosts|probe|install|finish|noted ...");
    const std::string mode = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (mode == "run")
        return cmd_run(args);
    if (mode == "remote")
        return cmd_remote(args);
    if (mode == "probe")
        return cmd_probe(args);
    if (mode == "install")
        return cmd_install(args);
    // The book-keeping steps are short and must not stop half-way: the
    // batch's signals only note that they came (drive passes them on to
    // parallel; finish looks for them while it computes r.csv).
    catch_signals(true);
    if (mode == "prepare")
        return cmd_prepare(args);
    if (mode == "drive")
        return cmd_drive(args);
    if (mode == "hosts")
        return cmd_hosts(args);
    if (mode == "finish")
        return cmd_finish(args);
    if (mode == "noted")
        return cmd_noted(args);
    die("unknown mode " + shown(mode));
}
