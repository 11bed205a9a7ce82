#include "capture/keeper_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "base/proc_stat.h"

// Everything here up to start() runs in a forked copy of a process with
// threads: system calls and the stack only, no allocation, no locks.

namespace mess2rc::keeper {

namespace {

#ifdef __linux__

// "/proc/<pid>/<leaf>" into `out`.
void proc_path(char (&out)[64], long pid, const char* leaf) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid > 0 && n < 20);
  std::size_t at = 0;
  for (const char* p = "/proc/"; *p; ++p) out[at++] = *p;
  while (n > 0) out[at++] = digits[--n];
  out[at++] = '/';
  for (const char* p = leaf; *p && at + 1 < sizeof out; ++p) out[at++] = *p;
  out[at] = '\0';
}

int open_proc(long pid, const char* leaf) {
  char path[64];
  proc_path(path, pid, leaf);
  return ::open(path, O_RDONLY | O_CLOEXEC);
}

std::size_t read_some(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

struct Stat {
  long parent = 0;
  long group = 0;
  std::uint64_t started = 0;
};

bool read_stat(long pid, Stat& stat) {
  const int fd = open_proc(pid, "stat");
  if (fd < 0) return false;
  char line[1024];
  const std::size_t size = read_some(fd, line, sizeof line - 1);
  ::close(fd);
  ProcStat parsed;
  if (!parse_proc_stat(std::string_view(line, size), parsed)) return false;
  stat.parent = static_cast<long>(parsed.parent);
  stat.group = static_cast<long>(parsed.group);
  stat.started = parsed.started;
  return true;
}

// Whether the process's environment holds `mark` as a whole entry, and the
// process is the user's.
bool carries_mark(long pid, const char* mark, std::size_t mark_size) {
  const int fd = open_proc(pid, "environ");
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    ::close(fd);
    return false;
  }
  char buffer[4096];
  std::size_t matched = 0;  // of the entry being read
  bool differs = false;
  bool found = false;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !found; ++i) {
      const char c = buffer[i];
      if (c == '\0') {
        found = !differs && matched == mark_size;
        matched = 0;
        differs = false;
      } else if (!differs && matched < mark_size && c == mark[matched]) {
        ++matched;
      } else {
        differs = true;
      }
    }
    if (found) break;
  }
  ::close(fd);
  return found || (!differs && matched == mark_size);
}

int pidfd_open(long pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int pidfd_signal(int pidfd, int signal_number) {
#ifdef SYS_pidfd_send_signal
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0));
#else
  (void)pidfd;
  (void)signal_number;
  errno = ENOSYS;
  return -1;
#endif
}

struct Entry {
  long pid = 0;
  long parent = 0;
  long group = 0;
  std::uint64_t started = 0;
};

// Memory of our own, mapped: malloc is not safe after fork in a process
// with threads.
template <typename T>
T* map_array(std::size_t count) {
  void* memory =
      mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<T*>(memory);
}

constexpr std::size_t max_entries = 1 << 16;

// Every process /proc shows, ordered by number.
std::size_t snapshot(Entry* table) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  std::size_t count = 0;
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = syscall(SYS_getdents64, proc, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
      unsigned short reclen = 0;
      std::memcpy(&reclen, buffer + at + 16, sizeof reclen);
      const char* name = buffer + at + 19;
      at += reclen;
      long pid = 0;
      bool number = *name != '\0';
      for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9' || pid > 100000000) {
          number = false;
          break;
        }
        pid = pid * 10 + (*p - '0');
      }
      Stat stat;
      if (!number || pid <= 0 || count == max_entries || !read_stat(pid, stat)) continue;
      table[count++] = {pid, stat.parent, stat.group, stat.started};
    }
  }
  ::close(proc);
  std::sort(table, table + count, [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
  return count;
}

struct Target {
  long pid = 0;
  std::uint64_t started = 0;
  int pidfd = -1;  // -1 where the kernel has no pidfds
};

bool is_one_of(const Entry& entry, const Process* list, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (list[i].pid == entry.pid && list[i].started == entry.started) return true;
  return false;
}

bool is_target(const Entry& entry, const Target* targets, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (targets[i].pid == entry.pid && targets[i].started == entry.started) return true;
  return false;
}

#endif  // __linux__

}  // namespace

void default_signals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::uint64_t start_time_of(pid_t pid) {
#ifdef __linux__
  Stat stat;
  return read_stat(pid, stat) ? stat.started : 0;
#else
  (void)pid;
  return 0;
#endif
}

std::uint64_t now_as_start_time() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return 0;
  return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
          static_cast<std::uint64_t>(now.tv_nsec)) /
         (1000000000ULL / static_cast<std::uint64_t>(ticks));
}

int sweep(const char* mark, std::size_t mark_size, const Process* roots, std::size_t root_count,
          Orphans orphans, BeforeSignal before_signal) {
#ifdef __linux__
  Entry* table = map_array<Entry>(max_entries);
  if (!table) return 0;
  constexpr std::size_t max_targets = 900;  // each holds a descriptor
  Target targets[max_targets];
  std::size_t target_count = 0;
  int killed = 0;
  const long self = getpid();
  const auto kill_targets = [&] {
    for (std::size_t i = 0; i < target_count; ++i) {
      const Target& t = targets[i];
      if ((t.pidfd >= 0 ? pidfd_signal(t.pidfd, SIGKILL)
                        : kill(static_cast<pid_t>(t.pid), SIGKILL)) == 0)
        ++killed;
      if (t.pidfd >= 0) ::close(t.pidfd);
    }
    target_count = 0;
  };
  // Until two rounds a moment apart find no one new: a process stopped
  // while it started another leaves that one to the next round. A first
  // round that finds no one (a run that ended well) is enough: no one was
  // stopped in the middle of anything.
  bool stopped_any = false;
  for (int round = 0, quiet = 0; round < 200 && quiet < 2; ++round) {
    const std::size_t count = snapshot(table);
    bool added = false;
    for (std::size_t i = 0; i < count; ++i) {
      const Entry& entry = table[i];
      if (entry.pid == self || is_target(entry, targets, target_count)) continue;
      // In the process group a root leads (a group's number is no one
      // else's while it has a member, so only the root's own can be in it;
      // its members outlive the root, killed with us), or up the parents
      // to a root of the run, or one already stopped.
      bool descends = false;
      for (std::size_t r = 0; r < root_count && !descends; ++r)
        descends = roots[r].pid == entry.group;
      if (orphans.parent > 0 && entry.parent == orphans.parent && entry.started >= orphans.since)
        descends = true;
      const Entry* step = &entry;
      for (int depth = 0; depth < 128 && step; ++depth) {
        if (is_one_of(*step, roots, root_count) || is_target(*step, targets, target_count)) {
          descends = true;
          break;
        }
        const Entry key{step->parent, 0, 0, 0};
        const Entry* parent =
            std::lower_bound(table, table + count, key,
                             [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
        step = parent != table + count && parent->pid == step->parent ? parent : nullptr;
      }
      if (!descends) continue;
      // The pidfd first: whatever then holds the number, the signal goes to
      // the process the pidfd was taken on, and the checks after it are of
      // that one (or, should it end meanwhile, nothing is signalled).
      const int pidfd = pidfd_open(entry.pid);
      if (pidfd < 0 && errno != ENOSYS) continue;
      Stat now;
      if (!read_stat(entry.pid, now) || now.started != entry.started ||
          !carries_mark(entry.pid, mark, mark_size)) {
        if (pidfd >= 0) ::close(pidfd);
        continue;
      }
      if (before_signal) before_signal(static_cast<pid_t>(entry.pid));
      const int sent =
          pidfd >= 0 ? pidfd_signal(pidfd, SIGSTOP) : kill(static_cast<pid_t>(entry.pid), SIGSTOP);
      if (sent != 0) {
        if (pidfd >= 0) ::close(pidfd);
        continue;
      }
      targets[target_count++] = {entry.pid, entry.started, pidfd};
      added = true;
      if (target_count == max_targets) kill_targets();
    }
    stopped_any = stopped_any || added;
    if (!stopped_any) break;
    quiet = added ? 0 : quiet + 1;
    if (!added) {
      const timespec pause{0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  kill_targets();
  munmap(table, max_entries * sizeof(Entry));
  return killed;
#else
  (void)mark;
  (void)mark_size;
  (void)roots;
  (void)root_count;
  (void)before_signal;
  return 0;
#endif
}

void record(int pipe, Process process) {
  if (pipe < 0) return;
  while (::write(pipe, &process, sizeof process) < 0 && errno == EINTR) {
  }
}

Keeper start(const std::string& mark) {
#ifdef __linux__
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return {};
  }
  if (pid == 0) {
    // A group of its own: Ctrl+C at the terminal is ours to handle, not its.
    setpgid(0, 0);
    default_signals();
    prctl(PR_SET_NAME, "mess2rc-keeper", 0, 0, 0);
    // Of all we hold, only the pipe's read end: another run's pipe held
    // here would keep its keeper waiting.
    if (dup2(ends[0], STDIN_FILENO) < 0) _exit(1);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    constexpr std::size_t max_roots = 1 << 16;
    Process* roots = map_array<Process>(max_roots);
    std::size_t root_count = 0;
    // A process of the run at a time, until the pipe closes; past the
    // table's end the oldest give way.
    Process incoming{};
    std::size_t have = 0;
    const pid_t ours = getppid();
    Orphans orphans;
    bool ended_well = false;
    for (;;) {
      const ssize_t n =
          ::read(STDIN_FILENO, reinterpret_cast<char*>(&incoming) + have, sizeof incoming - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
      if (have < sizeof incoming) continue;
      have = 0;
      if (incoming.pid == 0)
        orphans.since = incoming.started;
      else if (incoming.pid < 0)
        ended_well = true;
      else if (roots)
        roots[root_count++ % max_roots] = incoming;
    }
    // Killed outright, we leave what the emulator's tree had not shown us
    // yet (what started since we last looked, whose parent ended with us)
    // to the keeper's new parent. A tick of margin: start times are in
    // ticks.
    // Our end closes the pipe before the system hands our children on: the
    // keeper waits for its new parent (a moment at most).
    if (!ended_well && orphans.since > 0) {
      for (int i = 0; i < 2000 && getppid() == ours; ++i) {
        const timespec pause{0, 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
      if (getppid() != ours) {
        orphans.parent = getppid();
        orphans.since -= 1;
      }
    }
    if (roots) sweep(mark.data(), mark.size(), roots, std::min(root_count, max_roots), orphans);
    _exit(0);
  }
  ::close(ends[0]);
  // The run never waits on its keeper: should the pipe fill, a process
  // goes untold.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // Nothing of the run has been looked for yet.
  record(ends[1], {0, now_as_start_time()});
  return {pid, ends[1]};
#else
  (void)mark;
  return {};
#endif
}

void release(Keeper& keeper) {
  // A run that ends in order says so: nothing is then left to the keeper's
  // new parent.
  record(keeper.pipe, {-1, 0});
  if (keeper.pipe >= 0) ::close(keeper.pipe);
  keeper.pipe = -1;
}

void finish(Keeper& keeper) {
  release(keeper);
  if (keeper.pid <= 0) return;
  while (waitpid(keeper.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  keeper.pid = -1;
}

}  // namespace mess2rc::keeper
