/* Interleaved whole-process timing: every round runs every command once, in
 * a fresh shuffled order, so that the machine's drift over seconds falls on
 * all commands alike instead of on whichever ran last.
 *
 * Usage: interleave [-r ROUNDS] [-w WARMUP] [-s SEED] COMMANDS
 * COMMANDS holds one command a line, fields separated by tabs:
 *     name  directory  stdout-file  program  argument...
 * (blank lines and lines starting with '#' are skipped). Each run starts in
 * its directory with standard input from /dev/null and standard output
 * truncated into stdout-file (relative paths are taken from the directory).
 * Writes one row per timed run on standard output:
 *     round  name  wall-ns  peak-rss-kB
 * wall-ns runs from just before posix_spawn to the return of wait4; the
 * peak resident set comes from wait4's rusage. A child starts in this
 * program's memory (posix_spawn shares it until the exec) and the kernel
 * may count that into the child's peak, so this program is best linked
 * statically, which keeps it small; its own peak is printed at the end, on
 * standard error.
 * A command that fails stops the whole measurement with status 1. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxCommands = 64, kMaxArgs = 32, kMaxText = 1 << 16 };

struct command {
    char *name;
    char *dir;
    char *out;
    char *argv[kMaxArgs + 1];
};

static char text[kMaxText];
static struct command commands[kMaxCommands];
static int ncommands;

static int fail(const char *what, const char *detail)
{
    fprintf(stderr, "interleave: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

/* Splits the file's text in place into commands. */
static int parse(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f)
        return fail("cannot open command file", path);
    const size_t len = fread(text, 1, sizeof text - 1, f);
    const int bad = ferror(f) || !feof(f);
    fclose(f);
    if (bad)
        return fail("cannot read command file (or longer than 64 KB)", path);
    text[len] = '\0';
    for (char *line = text, *next; *line; line = next) {
        next = strchr(line, '\n');
        if (next)
            *next++ = '\0';
        else
            next = line + strlen(line);
        if (*line == '\0' || *line == '#')
            continue;
        if (ncommands == kMaxCommands)
            return fail("more than 64 commands", NULL);
        char *fields[3 + kMaxArgs];
        int n = 0;
        for (char *field = line;; ++n) {
            if (n == 3 + kMaxArgs)
                return fail("more than 32 arguments", line);
            fields[n] = field;
            char *tab = strchr(field, '\t');
            if (!tab) {
                ++n;
                break;
            }
            *tab = '\0';
            field = tab + 1;
        }
        if (n < 4)
            return fail("a command needs name, directory, stdout file and program", line);
        struct command *c = &commands[ncommands++];
        c->name = fields[0];
        c->dir = fields[1];
        c->out = fields[2];
        for (int i = 3; i < n; ++i)
            c->argv[i - 3] = fields[i];
        c->argv[n - 3] = NULL;
    }
    if (ncommands == 0)
        return fail("no command in", path);
    return 0;
}

static uint64_t rng_state;


/* xorshift64*: a reproducible shuffle from the seed. */
static uint64_t next_random(void)
{
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return rng_state * 0x2545f4914f6cdd1dULL;
}

static void shuffle(int *order, int n)
{
    for (int i = n - 1; i > 0; --i) {
        const int j = (int)(next_random() % (uint64_t)(i + 1));
        const int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
}

static int64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* Runs one command; its wall time and peak resident set in *ns and *rss_kb. */
static int run(const struct command *c, int64_t *ns, long *rss_kb)
{
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0 ||
        posix_spawn_file_actions_addchdir_np(&fa, c->dir) != 0 ||
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(&fa, 1, c->out, O_WRONLY | O_CREAT | O_TRUNC, 0644) != 0)
        return fail("cannot prepare the spawn of", c->name);
    const int64_t start = now_ns();
    pid_t pid;
    const int err = posix_spawn(&pid, c->argv[0], &fa, NULL, c->argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0)
        return fail(c->name, strerror(err));
    int status;
    struct rusage ru;
    pid_t got;
    while ((got = wait4(pid, &status, 0, &ru)) < 0 && errno == EINTR)
        ;
    *ns = now_ns() - start;
    if (got != pid)
        return fail("wait4 failed for", c->name);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("command failed (or could not start)", c->name);
    *rss_kb = ru.ru_maxrss;
    return 0;
}

static int usage(void)
{
    fprintf(stderr, "usage: interleave [-r ROUNDS] [-w WARMUP] [-s SEED] COMMANDS\n");
    return 1;
}

/* A whole non-negative decimal number, else -1. */
static long number(const char *s)
{
    char *end;
    errno = 0;
    const long v = strtol(s, &end, 10);
    return *s >= '0' && *s <= '9' && *end == '\0' && errno == 0 ? v : -1;
}

int main(int argc, char **argv)
{
    long rounds = 200, warmup = 0, seed = 1;
    int opt;
    while ((opt = getopt(argc, argv, "r:w:s:")) != -1) {
        long *v = opt == 'r' ? &rounds : opt == 'w' ? &warmup : opt == 's' ? &seed : NULL;
        if (!v || (*v = number(optarg)) < 0)
            return usage();
    }
    if (optind != argc - 1 || rounds < 1)
        return usage();
    const int i = optind;
    if (parse(argv[i]) != 0)
        return 1;
    rng_state = (uint64_t)seed * 0x9e3779b97f4a7c15ULL + 1;
    int order[kMaxCommands];
    for (int k = 0; k < ncommands; ++k)
        order[k] = k;
    printf("round\tcommand\twall_ns\tpeak_rss_kb\n");
    for (long r = -warmup; r < rounds; ++r) {
        shuffle(order, ncommands);
        for (int k = 0; k < ncommands; ++k) {
            const struct command *c = &commands[order[k]];
            int64_t ns;
            long rss;
            if (run(c, &ns, &rss) != 0)
                return 1;
            if (r >= 0)
                printf("%ld\t%s\t%lld\t%ld\n", r, c->name, (long long)ns, rss);
        }
    }
    struct rusage self;
    getrusage(RUSAGE_SELF, &self);
    fprintf(stderr, "interleave: %ld rounds of %d commands; own peak resident set %ld kB\n", rounds,
            ncommands, self.ru_maxrss);
    if (fflush(stdout) != 0 || ferror(stdout))
        return fail("cannot write the rows", NULL);
    return 0;
}
