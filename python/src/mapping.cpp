// Recordings mapped read-only, and the SIGBUS guard over their mappings.
#include "mapping.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "errors.h"

namespace qpy {

void throw_errno(int err, const std::string& path)
{
    throw os_error(err, std::strerror(err), path);
}

namespace {

// The mappings the guard answers for: [begin, end) of each, page-aligned,
// and whether a read past its file's end has hit it. A slot is active
// while begin is not 0. The handler reads them without locks.
constexpr int kSlots = 4096;
struct guard_slot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<int> hit{0};
    std::atomic<bool> used{false};
};
guard_slot g_slots[kSlots];

std::mutex g_install;
struct sigaction g_previous;  // SIGBUS's action before the guard's first install
bool g_saved = false;
std::uintptr_t g_page = 4096;

void on_sigbus(int sig, siginfo_t* info, void* context)
{
    (void)context;
    // A fault (si_code > 0), not a signal another process sent.
    if (info && info->si_code > 0) {
        const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (guard_slot& s : g_slots) {
            const std::uintptr_t b = s.begin.load();
            if (b == 0 || addr < b)
                continue;
            const std::uintptr_t e = s.end.load();
            if (addr >= e)
                continue;
            // Zeros over the faulting page and the rest of the mapping: the
            // read that faulted is repeated and reads 0, as every later one
            // does. (mmap is a plain system call here, safe in a handler.)
            const std::uintptr_t page = addr & ~(g_page - 1);
            if (mmap(reinterpret_cast<void*>(page), e - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                     0) == MAP_FAILED)
                break;
            s.hit.store(1);
            return;
        }
    }
    // Not a recording's: SIGBUS's previous action takes it, as if the guard
    // had never been there (the fault repeats; a sent signal is sent again).
    sigaction(SIGBUS, &g_previous, nullptr);
    if (!info || info->si_code <= 0)
        raise(sig);
}

// Installs the guard, again if another handler has replaced it since; the
// action it passes other faults to stays the one found first, so that it
// never passes them to a handler that would pass them back.
void install_guard()
{
    std::lock_guard<std::mutex> lock(g_install);
    struct sigaction now;
    if (sigaction(SIGBUS, nullptr, &now) != 0)
        return;
    if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_sigbus)
        return;
    if (!g_saved) {
        g_previous = now;
        g_saved = true;
        g_page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    }
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = on_sigbus;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigaction(SIGBUS, &ours, nullptr);
}

int claim_slot()
{
    for (int i = 0; i < kSlots; ++i) {
        bool free_slot = false;
        if (g_slots[i].used.compare_exchange_strong(free_slot, true))
            return i;
    }
    return -1;
}

const char* kind_of(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a fifo";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

} // namespace

int open_regular(const std::string& path, long long& bytes)
{
    // O_NONBLOCK: a fifo without a writer is refused, not waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw_errno(errno, path);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw_errno(e, path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            throw_errno(EISDIR, path);
        const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
        throw os_error(device ? ENODEV : ESPIPE,
                       std::string("not a regular file (") + kind_of(st.st_mode) +
                           "): a recording is read from a regular file",
                       path);
    }
    bytes = static_cast<long long>(st.st_size);
    return fd;
}

std::shared_ptr<mapping> mapping::open(const std::string& path)
{
    std::shared_ptr<mapping> m(new mapping);
    m->path_ = path;
    m->fd_ = open_regular(path, m->file_bytes_);
    m->samples_ = m->file_bytes_ / static_cast<long long>(2 * sizeof(float));
    if (m->samples_ == 0)
        return m;
    install_guard();
    m->slot_ = claim_slot();
    if (m->slot_ < 0)
        throw os_error(EMFILE, "too many recordings mapped at once (4096)", path);
    const std::size_t bytes = static_cast<std::size_t>(m->samples_) * 2 * sizeof(float);
    void* base = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, m->fd_, 0);
    if (base == MAP_FAILED)
        throw_errno(errno, path);
    m->base_ = base;
    m->length_ = (bytes + g_page - 1) & ~(g_page - 1);
    guard_slot& s = g_slots[m->slot_];
    s.hit.store(0);
    s.end.store(reinterpret_cast<std::uintptr_t>(base) + m->length_);
    s.begin.store(reinterpret_cast<std::uintptr_t>(base));
    return m;
}

mapping::~mapping()
{
    if (slot_ >= 0) {
        guard_slot& s = g_slots[slot_];
        s.begin.store(0);
        s.end.store(0);
    }
    if (base_)
        munmap(base_, length_);
    if (slot_ >= 0)
        g_slots[slot_].used.store(false);
    if (fd_ >= 0)
        ::close(fd_);
}

bool mapping::shrunk() const
{
    if (slot_ >= 0 && g_slots[slot_].hit.load())
        return true;
    struct stat st;
    return base_ && fstat(fd_, &st) == 0 &&
           static_cast<long long>(st.st_size) < samples_ * static_cast<long long>(2 * sizeof(float));
}

void mapping::check() const
{
    if (shrunk())
        throw os_error(EIO,
                       "the file shrank while it was mapped: its view no longer holds the recording "
                       "(open it again)",
                       path_);
}

} // namespace qpy
