// quenlor-batch-worker: which machines of -S can take jobs, and the worker
// sent once to each that does not have this build of it.
//   hosts   (here) asks every machine at once, through GNU parallel, whether
//           it answers and has this worker, quenlor (and quenlor-specgram);
//           sends the worker where it is missing (with --transfer); warns of
//           each machine that cannot take jobs, naming where its share goes;
//           writes the host list of those that can, with how many runs
//           each takes at once, and prints their sum, whether parallel must
//           keep connections open, and the ID of this build;
//   probe   (there) answers: "ok SLOTS", or "bad WHY";
//   install (there, as the copy parallel sent) keeps itself as
//           ~/.cache/quenlor-batch/quenlor-batch-worker-ID, then answers.
// A build is known by the hash of its file (ID).
//
// Each machine is listed for parallel through a small script of the
// batch's own (in a folder whose name needs no quoting) when it is an ssh
// (a connection kept open for the whole batch, the question to the machine
// included) or an ssh command of several words (run by the shell as it was
// typed: parallel's own kept-open connection, -M, starts it without a
// shell, which fails for such a command).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "batch_text.h"
#include "child.h"
#include "files.h"
#include "worker.h"

namespace qb {

namespace {

std::string self_id()
{
    std::string bytes;
    if (!read_file("/proc/self/exe", bytes))
        die("cannot read /proc/self/exe: " + errtext(errno));
    return hash_text(bytes);
}

// Whether a program can be started: a path that is executable, or a name on PATH.
bool runnable(const std::string& prog)
{
    if (prog.find('/') != std::string::npos)
        return access(prog.c_str(), X_OK) == 0;
    for (const auto& dir : split(env("PATH"), ':'))
        if (access(((dir.empty() ? "." : dir) + "/" + prog).c_str(), X_OK) == 0)
            return true;
    return false;
}

int answer()
{
    std::string line;
    if (env("QB_WORKER_ID") != self_id())
        line = "bad its quenlor-batch-worker is another build\n";
    else if (!runnable(env("QB_QUENLOR", "quenlor")))
        line = "bad it has no " + shown(env("QB_QUENLOR", "quenlor")) + "\n";
    else if (!env("QB_SPECGRAM").empty() && !runnable(env("QB_SPECGRAM")))
        line = "bad it has no " + shown(env("QB_SPECGRAM")) + "\n";
    else
        line = "ok " + std::to_string(processors()) + "\n";
    write_all(1, line);
    return line[0] == 'o' ? 0 : 1;
}

// What a machine said: nothing (it cannot be reached), "alive" alone (no
// worker), "bad ..." or "ok SLOTS".
struct Answer {
    Outcome outcome;
    std::string out, err;
};

Answer ask(const std::vector<std::string>& argv, const std::string& dir)
{
    Answer a;
    Child c;
    c.argv = argv;
    c.dir = dir;
    c.out.feed = [&](const char* p, size_t n) { a.out.append(p, n); return true; };
    c.err.feed = [&](const char* p, size_t n) { a.err.append(p, n); return true; };
    c.timeout = 120;
    a.outcome = run_child(c);
    return a;
}

std::string last_line(const std::string& text)
{
    auto lines = split(text, '\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        while (!it->empty() && it->back() == '\r')
            it->pop_back();
        if (!it->empty())
            return *it;
    }
    return "";
}

// The answer's verdict line ("ok N", "bad ..."), or "" after "qb-alive"
// alone, or "-" when the machine did not answer at all.
std::string verdict(const Answer& a)
{
    const auto lines = split(a.out, '\n');
    bool alive = false;
    for (const auto& l : lines) {
        if (l == "qb-alive")
            alive = true;
        else if (alive && (l.rfind("ok ", 0) == 0 || l.rfind("bad ", 0) == 0))
            return l;
    }
    return alive ? "" : "-";
}

// The probe's command: the kept copy of this build, else the worker at its
// path here; all paths come in the environment.
const char* const kProbe =
    "sh -c 'echo qb-alive; w=$HOME/.cache/quenlor-batch/quenlor-batch-worker-$QB_WORKER_ID; "
    "[ -x \"$w\" ] || w=$QB_WORKER; exec \"$w\" probe'";

std::vector<std::string> parallel_base(const std::string& host)
{
    return {"parallel", "--will-cite", "-S", host, "--env", "QB_WORKER", "--env", "QB_WORKER_ID", "--env",
            "QB_QUENLOR", "--env", "QB_SPECGRAM"};
}

}  // namespace

int cmd_probe(const std::vector<std::string>&) { return answer(); }

int cmd_install(const std::vector<std::string>&)
{
    const std::string id = self_id();
    const std::string home = env("HOME");
    if (home.empty())
        die("install: HOME is not set");
    const std::string dir = home + "/.cache/quenlor-batch";
    std::string bytes;
    if (!mkdirs(dir) || !read_file("/proc/self/exe", bytes))
        die("install: cannot write " + shown(dir) + ": " + errtext(errno));
    const std::string to = dir + "/quenlor-batch-worker-" + id;
    AtomicFile f(to);
    f.write(bytes);
    if (!f.commit() || chmod(to.c_str(), 0755) != 0)
        die("install: cannot write " + shown(to) + ": " + errtext(errno));
    write_all(1, std::string("qb-alive\n"));
    return answer();
}

namespace {

// parallel's reading of a host: [@groups/][N/][ssh command ]host; where
// what parallel calls the host (PARALLEL_SSHLOGIN) begins.
size_t login_start(const std::string& entry)
{
    size_t at = 0;
    if (!entry.empty() && entry[0] == '@') {
        const size_t slash = entry.find('/');
        at = slash == std::string::npos ? entry.size() : slash + 1;
    }
    const size_t digits = entry.find_first_not_of("0123456789", at);
    if (digits != std::string::npos && digits > at && entry[digits] == '/')
        at = digits + 1;
    return at;
}

// A host as the batch lists it for parallel. An ssh (a bare host, or a
// command whose program is ssh) gets a script that adds one connection
// kept open for the whole batch (ssh's control master, its socket in dir):
// the question to the machine opens it and every job uses it. Another
// command of several words gets a script that runs it as typed. keep_open
// says whether the host got the connection kept open.
std::string wrapped(const std::string& entry, const std::string& dir, size_t n, bool& keep_open)
{
    const size_t at = login_start(entry);
    const std::string rest = entry.substr(at);
    const size_t last = rest.rfind(' ');
    std::string command = last == std::string::npos ? "" : rest.substr(0, last);
    const std::string login = last == std::string::npos ? rest : rest.substr(last + 1);
    if (command.empty())
        command = env("PARALLEL_SSH", "ssh");
    const std::string program = command.substr(0, command.find(' '));
    keep_open = split_tail(program, '/', nullptr) == "ssh";
    if (!keep_open && command.find(' ') == std::string::npos)
        return entry;
    const std::string script = dir + "/ssh-" + std::to_string(n);
    std::string text = "#!/bin/sh\nexec " + command;
    if (keep_open)
        text += " -o ControlMaster=auto -o ControlPath=" + dir + "/c-" + std::to_string(n) + " -o ControlPersist=60";
    if (!write_atomic(script, text + " \"$@\"\n") || chmod(script.c_str(), 0755) != 0)
        die("cannot write " + shown(script) + ": " + errtext(errno));
    return entry.substr(0, at) + script + " " + login;
}

}  // namespace

int cmd_hosts(const std::vector<std::string>& args)
{
    std::string hosts_file, wrap_dir, mode = "transfer";
    long jobs = 0, depth = 1;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        if (args[i] == "--hosts-file" && i + 1 < args.size())
            hosts_file = args[++i];
        else if (args[i] == "--wrap-dir" && i + 1 < args.size())
            wrap_dir = args[++i];
        else if (args[i] == "--mode" && i + 1 < args.size())
            mode = args[++i];
        else if (args[i] == "--jobs" && i + 1 < args.size())
            jobs = std::atol(args[++i].c_str());
        else if (args[i] == "--depth" && i + 1 < args.size())
            depth = std::max(1L, std::atol(args[++i].c_str()));
        else
            die("hosts: unknown argument " + shown(args[i]));
    }
    const std::vector<std::string> hosts(args.begin() + static_cast<long>(i), args.end());
    setenv("QB_WORKER_ID", self_id().c_str(), 1);
    // Each host as listed for parallel (and asked through that), and
    // whether every other machine has a connection kept open.
    std::vector<std::string> listed(hosts.size());
    bool all_open = true;
    for (size_t h = 0; h < hosts.size(); ++h) {
        bool open = true;
        listed[h] = hosts[h] == ":" || wrap_dir.empty() ? hosts[h] : wrapped(hosts[h], wrap_dir, h, open);
        all_open = all_open && open;
    }
    // Each machine is asked at once; one that lacks this build is sent it.
    std::vector<std::string> verdicts(hosts.size()), reasons(hosts.size());
    auto probe_all = [&](bool install, const std::string& dir) {
        std::vector<std::thread> threads;
        for (size_t h = 0; h < hosts.size(); ++h) {
            if (hosts[h] == ":" || verdicts[h] != (install ? "" : "?"))
                continue;
            threads.emplace_back([&, h]() {
                auto argv = parallel_base(listed[h]);
                if (install)
                    for (const char* a : {"--onall", "--wd", "...", "--transferfile", "{}", "--cleanup",
                                          "./{} install", ":::", "quenlor-batch-worker"})
                        argv.push_back(a);
                else
                    for (const char* a : {"-j", "1", kProbe, ":::", "1"})
                        argv.push_back(a);
                const Answer a = ask(argv, dir);
                verdicts[h] = verdict(a);
                reasons[h] = a.outcome.kind == Outcome::timed_out ? "no answer in 120 s" : last_line(a.err);
            });
        }
        for (auto& t : threads)
            t.join();
    };
    for (auto& v : verdicts)
        v = "?";
    probe_all(false, "");
    if (stop_signal())
        return 128 + stop_signal();
    bool ship = false;
    for (size_t h = 0; h < hosts.size(); ++h)
        ship = ship || (hosts[h] != ":" && (verdicts[h] == "" || verdicts[h] == "bad its quenlor-batch-worker is another build"));
    if (ship && mode == "transfer") {
        std::string tmpl = (env("TMPDIR").empty() ? std::string("/tmp") : env("TMPDIR")) + "/quenlor-batch.XXXXXX";
        std::vector<char> t(tmpl.begin(), tmpl.end());
        t.push_back('\0');
        std::string bytes;
        if (!mkdtemp(t.data()) || !read_file("/proc/self/exe", bytes))
            die("cannot make a copy of the worker to send: " + errtext(errno));
        const std::string dir = t.data();
        if (!write_atomic(dir + "/quenlor-batch-worker", bytes) || chmod((dir + "/quenlor-batch-worker").c_str(), 0755) != 0)
            die("cannot make a copy of the worker to send: " + errtext(errno));
        for (auto& v : verdicts)
            if (v == "bad its quenlor-batch-worker is another build")
                v = "";
        probe_all(true, dir);
        remove_tree(dir);
        if (stop_signal())
            return 128 + stop_signal();
    }
    long slots = 0;
    std::string list, names, slot_map;
    std::vector<std::string> good;
    for (size_t h = 0; h < hosts.size(); ++h) {
        long n = 0;
        if (hosts[h] == ":")
            n = processors();
        else if (verdicts[h].rfind("ok ", 0) == 0)
            n = std::max(1L, std::atol(verdicts[h].c_str() + 3));
        else
            continue;
        const size_t slash = hosts[h].find('/');
        if (jobs > 0)
            n = jobs;
        else if (slash != std::string::npos && slash > 0 &&
                 hosts[h].find_first_not_of("0123456789") == slash)
            n = std::atol(hosts[h].c_str());
        slots += n;
        const std::string& as_listed = listed[h];
        // As parallel names them to jobs and in its job log: without
        // [@groups/][N/].
        const size_t prefix = login_start(as_listed);
        // In the list, each machine's jobs at once as its number of CPUs
        // (so that parallel need not ask it): depth times its runs.
        const size_t group = as_listed[0] == '@' ? as_listed.find('/') + 1 : 0;
        list += as_listed.substr(0, group) + std::to_string(depth * n) + "/" + as_listed.substr(prefix) + "\n";
        if (as_listed != hosts[h])
            names += esc_field(as_listed.substr(prefix)) + "\t" + esc_field(hosts[h].substr(prefix)) + "\n";
        slot_map += std::to_string(n) + "\t" + esc_field(as_listed.substr(prefix)) + "\n";
        good.push_back(hosts[h] == ":" ? "this machine" : shown(hosts[h]));
    }
    std::string share;
    for (size_t g = 0; g < good.size(); ++g)
        share += (g == 0 ? "" : g + 1 == good.size() ? " and " : ", ") + good[g];
    for (size_t h = 0; h < hosts.size(); ++h) {
        if (hosts[h] == ":" || verdicts[h].rfind("ok ", 0) == 0)
            continue;
        std::string why;
        if (verdicts[h] == "-")
            why = "cannot reach " + shown(hosts[h]) + (reasons[h].empty() ? "" : " (" + shown(reasons[h]) + ")");
        else if (verdicts[h].empty())
            why = shown(hosts[h]) + " has no quenlor-batch-worker at " + shown(env("QB_WORKER"));
        else
            why = shown(hosts[h]) + " cannot take jobs: " + verdicts[h].substr(4);
        say("warning: " + why + (good.empty() ? "" : "; its share goes to " + share));
    }
    if (good.empty())
        die("no machine of -S can take jobs");
    // The host list, and the hosts as given for what its scripts stand for.
    if (!write_atomic(hosts_file, list) || !write_atomic(hosts_file + ".names", names) ||
        !write_atomic(hosts_file + ".slots", slot_map))
        die("cannot write " + shown(hosts_file) + ": " + errtext(errno));
    // The runs at once, whether parallel must keep connections open itself
    // (-M: a host of another program than ssh), and this build.
    write_all(1, std::to_string(slots) + "\n" + (all_open ? "-" : "M") + "\n" + env("QB_WORKER_ID") + "\n");
    return 0;
}

}  // namespace qb
