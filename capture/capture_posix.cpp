#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "capture/capture.h"
#include "capture/capture_platform.h"
#include "capture/keeper_posix.h"
#include "capture/run_folder.h"
#include "conversion/data_file.h"

extern char** environ;

namespace mess2rc {
namespace capture_detail {
const std::string_view batch_file_name = "extract.sh";
}

namespace {

using namespace std::chrono_literals;

// How long an emulator asked to stop may take before it is killed: it has
// nothing to save while it lists its systems, and a run stopped by Ctrl+C
// ends within a second, whatever ignores the request.
constexpr auto stop_grace = 500ms;

// Inside single quotes the shell gives no character a meaning, so only the
// quote itself needs care: close, escape it, reopen.
std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

capture_detail::Ending ending_of(int status) {
  capture_detail::Ending ending;
  if (WIFEXITED(status)) {
    ending.failed = WEXITSTATUS(status) != 0;
    ending.status = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    ending.failed = true;
    ending.crashed = signal_number == SIGSEGV || signal_number == SIGBUS ||
                     signal_number == SIGILL || signal_number == SIGFPE ||
                     signal_number == SIGABRT || signal_number == SIGSYS ||
                     signal_number == SIGTRAP;
    ending.status =
        (ending.crashed ? "signal " : "killed by signal ") + std::to_string(signal_number);
  } else {
    ending.failed = true;
    ending.status = "status " + std::to_string(status);
  }
  return ending;
}

// A process that runs: its parent and the time it started (which tells a
// process from a later one that got its number).
struct ProcessEntry {
  pid_t parent = 0;
  unsigned long long started = 0;
  bool ended = false;  // a zombie, waiting for its parent to reap it
};

// Every process, from /proc; empty where the system has no /proc.
std::map<pid_t, ProcessEntry> running_processes() {
  std::map<pid_t, ProcessEntry> table;
  DIR* proc = opendir("/proc");
  if (!proc) return table;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (name) state ppid ...": the name may hold anything, ')' too.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    ProcessEntry process;
    fields >> state >> process.parent;
    std::string skipped;
    for (int i = 0; i < 17; ++i) fields >> skipped;
    fields >> process.started;
    process.ended = state == "Z" || state == "X";
    if (fields) table[static_cast<pid_t>(pid)] = process;
  }
  closedir(proc);
  return table;
}

// The processes that the runs of this process track, so that two runs at
// once never take each other's for their own; and their emulators, which
// each run reaps itself.
std::mutex tracked_mutex;
std::set<pid_t> tracked_processes;
std::set<pid_t> emulators;

// The name under which the emulator and all it starts carry the run's mark
// in their environment: the run folder's own random name.
constexpr std::string_view run_mark_name = "MESS2RC_RUN=";

// Should mess2rc itself be killed outright, it can stop nothing: a keeper
// (capture/keeper_posix.h), told of each process of the run as the run
// finds it, then stops the emulator and all it started that carry the
// run's mark.
using keeper::Keeper;

// The emulator's environment: ours, with the run's mark.
std::vector<std::string> marked_environment(const std::string& mark) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, run_mark_name.size()) != run_mark_name)
      entries.push_back(*e);
  entries.push_back(mark);
  return entries;
}

// The script execs the emulator, so the process we start is the emulator
// itself; it leads a process group of its own, so that stopping the group
// also stops whatever it started. What leaves the group (a session of its
// own) is still followed as the emulator's tree: we are its subreaper, so
// an orphan of the tree becomes our child instead of init's, and the tree
// is stopped whole however the run ends.
class PosixEmulatorRun final : public EmulatorRun {
 public:
  PosixEmulatorRun(pid_t pid, Keeper keeper, std::string emulator_path, std::string work_dir)
      : pid_(pid),
        keeper_(keeper),
        emulator_path_(std::move(emulator_path)),
        work_dir_(std::move(work_dir)) {
#if defined(__linux__) && defined(SYS_pidfd_open)
    // A descriptor that becomes readable the moment the emulator ends, so
    // that the wait wakes then rather than at its next look. The emulator
    // is our child and not yet reaped: the number is surely still its own.
    // Kernels before 5.3 have none; the wait then looks every few ms.
    exit_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (exit_fd_ >= 0) fcntl(exit_fd_, F_SETFD, FD_CLOEXEC);
#endif
    std::lock_guard lock(tracked_mutex);
    tracked_processes.insert(pid_);
    emulators.insert(pid_);
    if (keeper_.pid > 0) tracked_processes.insert(keeper_.pid);
  }

  ~PosixEmulatorRun() override {
    stop();
    // The tree is stopped by now: the keeper's sweep finds nothing, or what
    // escaped the tree's tracking. It is awaited, so that nothing of ours
    // outlives the run.
    const pid_t keeper_pid = keeper_.pid;
    keeper::finish(keeper_);
    if (exit_fd_ >= 0) ::close(exit_fd_);
    std::lock_guard lock(tracked_mutex);
    tracked_processes.erase(pid_);
    emulators.erase(pid_);
    for (const auto& [pid, started] : tree_) tracked_processes.erase(pid);
    if (keeper_pid > 0) tracked_processes.erase(keeper_pid);
  }

  void interrupt() override {
    interrupted_ = true;
    if (!group_gone_) kill(-pid_, SIGTERM);
  }

  void wait(std::chrono::seconds timeout, const std::function<void()>& tick) override {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + timeout;
    auto next_tick = start;
    std::chrono::steady_clock::duration pause = 1ms;
    // The emulator's group outlives it while something it started runs on:
    // only once the group is gone has the listing surely been written,
    // unless the emulator itself has ended and its listing has been read
    // whole (or it failed): what it left running is then no reason to wait.
    while (!reaped_ || !group_empty()) {
      reap();
      if (reaped_ &&
          (ending_of(status_).failed || ending_of(status_).crashed || listing_read_whole_seen()))
        break;
      const auto now = std::chrono::steady_clock::now();
      if (interrupted_) {
        stop();
        throw Error("the emulator " + emulator_path_ + " was stopped");
      }
      if (now >= deadline) {
        stop();
        capture_detail::throw_timeout(emulator_path_, timeout);
      }
      if (now >= next_tick) {
        track_tree();
        if (tick) tick();
        next_tick = now + 200ms;
      }
      using Duration = std::chrono::steady_clock::duration;
      if (!reaped_ && exit_fd_ >= 0) {
        // Until the emulator ends, or the next look at the interrupt, the
        // time and the tree.
        const Duration nap = std::min<Duration>({50ms, deadline - now, next_tick - now});
        pollfd exit_fd{exit_fd_, POLLIN, 0};
        poll(&exit_fd, 1,
             static_cast<int>(std::max<std::int64_t>(
                 std::chrono::ceil<std::chrono::milliseconds>(nap).count(), 1)));
      } else {
        std::this_thread::sleep_for(std::min<Duration>(pause, deadline - now));
        pause = std::min<Duration>(pause * 2, 50ms);
      }
    }
    // Whatever the emulator left running (in its group, or a child in a
    // session of its own) goes with the run, as it would with a failed one.
    stop();
    // Nothing of the tree is left: the keeper's last sweep goes on while the
    // listing is converted, and is awaited when the run ends.
    keeper::release(keeper_);
    cut_short_message_ =
        capture_detail::check_finished_run(emulator_path_, work_dir_, ending_of(status_));
  }

 private:
  void reap() {
    if (reaped_) return;
    const pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  }

  // Only a process of the group keeps its id in use, so once the group is
  // empty no signal can reach someone else's process through it.
  bool group_empty() {
    if (!group_gone_ && kill(-pid_, 0) != 0 && errno == ESRCH) group_gone_ = true;
    return group_gone_;
  }

  // Adds to the tree the processes its members started, and the orphans
  // handed to us that no other run tracks; forgets those that ended.
  void track_tree() {
    // Short of memory, the tree stays as last seen (and the group is still
    // stopped whole).
    try {
      track_tree_now();
    } catch (const std::exception&) {
    }
  }

  void track_tree_now() {
    const auto looked = keeper::now_as_start_time();
    const auto table = running_processes();
    const pid_t self = getpid();
    std::lock_guard lock(tracked_mutex);
    // Orphans handed to us are reaped here: while one is a zombie, its
    // process group (the emulator's, perhaps) does not end.
    for (const auto& [pid, process] : table)
      if (process.ended && process.parent == self && !emulators.count(pid))
        waitpid(pid, nullptr, WNOHANG);
    for (auto it = tree_.begin(); it != tree_.end();) {
      const auto found = table.find(it->first);
      if (found != table.end() && !found->second.ended && found->second.started == it->second) {
        ++it;
      } else {
        tracked_processes.erase(it->first);
        it = tree_.erase(it);
      }
    }
    for (bool grown = true; grown;) {
      grown = false;
      for (const auto& [pid, process] : table) {
        if (process.ended || pid == pid_ || tree_.count(pid)) continue;
        const bool ours = process.parent == pid_ || tree_.count(process.parent) ||
                          (process.parent == self && !tracked_processes.count(pid));
        if (!ours) continue;
        tree_[pid] = process.started;
        tracked_processes.insert(pid);
        keeper::record(keeper_.pipe, {pid, process.started});
        grown = true;
      }
    }
    keeper::record(keeper_.pipe, {0, looked});
  }

  void signal_tree(int signal_number) {
    for (const auto& [pid, started] : tree_) kill(pid, signal_number);
  }

  // Asks the tree politely to end, then kills what is left of it.
  void stop_tree() {
    track_tree();
    const auto give_up = std::chrono::steady_clock::now() + stop_grace;
    for (int signal_number : {SIGTERM, SIGKILL}) {
      if (tree_.empty()) return;
      signal_tree(signal_number);
      while (!tree_.empty() && std::chrono::steady_clock::now() < give_up + 1s) {
        std::this_thread::sleep_for(10ms);
        track_tree();
        if (signal_number == SIGTERM && std::chrono::steady_clock::now() >= give_up) break;
      }
    }
  }

  // Asks politely first, then kills whatever of the group is left, and
  // then the rest of the tree.
  void stop() {
    stop_group();
    stop_tree();
  }

  void stop_group() {
    if (group_empty() && reaped_) return;
    kill(-pid_, SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + stop_grace;
    for (;;) {
      reap();
      // Members the emulator left behind are ours once it has ended: while
      // one is a zombie, the group does not end.
      if (reaped_)
        while (waitpid(-pid_, nullptr, WNOHANG) > 0) {
        }
      if (reaped_ && group_empty()) return;
      if (std::chrono::steady_clock::now() >= give_up) break;
      std::this_thread::sleep_for(10ms);
    }
    kill(-pid_, SIGKILL);
    if (!reaped_) {
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    // What else was in the group dies of SIGKILL at once; its parent reaps
    // it, and its parent is this process by now (the children's subreaper).
    for (int i = 0; i < 100 && !group_empty(); ++i) {
      while (waitpid(-pid_, nullptr, WNOHANG) > 0) {
      }
      if (group_empty()) break;
      std::this_thread::sleep_for(10ms);
    }
  }

  pid_t pid_;
  Keeper keeper_;
  std::map<pid_t, unsigned long long> tree_;  // with the time each started
  int status_ = 0;
  int exit_fd_ = -1;  // readable once the emulator has ended (Linux)
  bool reaped_ = false;
  std::atomic<bool> group_gone_{false};
  std::atomic<bool> interrupted_{false};
  std::string emulator_path_;
  std::string work_dir_;
};

}  // namespace

namespace capture_detail {

void write_new_file(const std::string& path, std::string_view text) {
  // In a run folder, through its descriptor.
  const auto slash = path.rfind('/');
  const int folder =
      slash == std::string::npos || slash == 0 ? -1 : registered_folder(path.substr(0, slash));
  const int dir_fd = folder >= 0 ? folder : AT_FDCWD;
  const char* name = folder >= 0 ? path.c_str() + slash + 1 : path.c_str();
  // unlink removes a link itself, never its target; O_EXCL | O_NOFOLLOW then
  // refuses anything planted at the name in between.
  if (unlinkat(dir_fd, name, 0) != 0 && errno != ENOENT) {
    const int code = errno;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw WorkFolderError("cannot write the batch file " + path + ": a folder has its name");
    throw WorkFolderError("cannot write the batch file " + path + ": " + system_error_text(code));
  }
  const int fd = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw WorkFolderError("cannot write the batch file " + path + ": " + system_error_text(errno));
  std::size_t done = 0;
  int code = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0)
    throw WorkFolderError("cannot write the batch file " + path + ": " + system_error_text(code));
}

std::unique_ptr<EmulatorRun> start_batch_file(const std::string& batch_path,
                                              const std::string& emulator_path,
                                              const std::string& work_dir) {
  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a copy of a threaded process.
  // The emulator works in the run folder, reached through the descriptor
  // that locks it, with names relative to it: a swap of the folder's name
  // cannot redirect its files.
  std::string arg0 = "sh";
  std::string arg1(batch_file_name);
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  const int folder = registered_folder(work_dir);
  const pid_t parent = getpid();
  const auto slash = work_dir.find_last_of('/');
  const std::string mark = std::string(run_mark_name) +
                           (slash == std::string::npos ? work_dir : work_dir.substr(slash + 1));
  std::vector<std::string> environment = marked_environment(mark);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int report[2];
#ifdef __linux__
  // Orphans of the emulator's tree become ours, not init's: they can then
  // be found and stopped with the run.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  if (pipe2(report, O_CLOEXEC) != 0)
    throw Error("cannot start the emulator " + emulator_path + ": " + system_error_text(errno));
  Keeper keeper = keeper::start(mark);
  const auto forget_keeper = [&keeper] { keeper::finish(keeper); };
  const pid_t pid = fork();
  if (pid < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    forget_keeper();
    throw Error("cannot start the emulator " + emulator_path + ": " + system_error_text(code));
  }
  if (pid == 0) {
    setpgid(0, 0);
#ifdef __linux__
    // Should we be killed outright, the emulator goes with us, and the
    // keeper, told of it before it runs, stops all it started.
    if (keeper.pid > 0) {
      const pid_t self = getpid();
      keeper::record(keeper.pipe, {self, keeper::start_time_of(self)});
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
#endif
    (void)parent;
    // Default signal handling and an empty mask, whatever we set for
    // ourselves; no terminal input for an emulator that runs unseen.
    keeper::default_signals();
    if ((folder >= 0 ? fchdir(folder) : chdir(work_dir.c_str())) != 0) {
      const int code = errno;
      (void)!::write(report[1], &code, sizeof code);
      _exit(127);
    }
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0 && null_fd != STDIN_FILENO) {
      dup2(null_fd, STDIN_FILENO);
      ::close(null_fd);
    }
    execve("/bin/sh", argv, envp.data());
    const int code = errno;
    (void)!::write(report[1], &code, sizeof code);
    _exit(127);
  }
  // Set from both sides, so that the group exists before anyone signals it.
  setpgid(pid, pid);
  ::close(report[1]);
  int code = 0;
  ssize_t n;
  while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == sizeof code) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget_keeper();
    throw Error("cannot start /bin/sh to run the batch file " + batch_path + " for the emulator " +
                emulator_path + ": " + system_error_text(code));
  }
  return std::make_unique<PosixEmulatorRun>(pid, keeper, emulator_path, work_dir);
}

}  // namespace capture_detail

std::string batch_file_line(std::string_view emulator_path, std::string_view work_dir) {
  // The batch file runs in the work folder, with names relative to it; an
  // emulator path relative to our own folder is made absolute.
  (void)work_dir;
  std::string emulator(emulator_path);
  if (emulator.find('/') != std::string::npos) emulator = absolute_path(emulator);
  return "exec " + shell_quote(emulator) + " -listxml > " + shell_quote(listing_file_name) +
         " 2> " + shell_quote(emulator_errors_file_name) + "\n";
}

}  // namespace mess2rc
