#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "capture/capture.h"
#include "capture/capture_platform.h"
#include "conversion/data_file.h"
#include "base/error.h"
#include "base/file_io.h"

extern char** environ;

namespace mess2rc {
namespace capture_detail {
const std::string_view batch_file_name = "extract.sh";
}

namespace {

using namespace std::chrono_literals;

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

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    const char* name = strsignal(signal_number);
    return "killed by signal " + std::to_string(signal_number) + (name ? std::string(" (") + name + ")" : "");
  }
  return "status " + std::to_string(status);
}

// The shell runs in a process group of its own, so that stopping the group
// also stops the emulator it started (dash does not exec its last command).
class PosixEmulatorRun final : public EmulatorRun {
 public:
  PosixEmulatorRun(pid_t pid, std::string emulator_path, std::string listing_path)
      : pid_(pid), emulator_path_(std::move(emulator_path)), listing_path_(std::move(listing_path)) {}

  ~PosixEmulatorRun() override {
    if (!reaped_) stop();
  }

  // Only while the shell is not reaped does its process group surely exist.
  void interrupt() override {
    if (!reaped_) kill(-pid_, SIGTERM);
  }

  void wait(std::chrono::seconds timeout) override {
    if (reaped_) throw Error("the emulator " + emulator_path_ + " has already been waited for");
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!wait_until(deadline, status)) {
      stop();
      capture_detail::throw_timeout(emulator_path_, timeout);
    }
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    capture_detail::check_finished_run(emulator_path_, listing_path_, failed, describe_status(status),
                                       deadline, timeout);
  }

 private:
  // No SIGCHLD handler to install in someone else's program: poll, quickly at
  // first for a run that fails at once, then at a pace that costs nothing
  // next to the emulator's own run.
  bool wait_until(std::chrono::steady_clock::time_point deadline, int& status) {
    std::chrono::steady_clock::duration pause = 1ms;
    for (;;) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return true;
      }
      if (r < 0 && errno != EINTR) {
        const int code = errno;
        reaped_ = true;  // nothing left to wait for
        throw Error("cannot wait for the emulator " + emulator_path_ + ": " + system_error_text(code));
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      std::this_thread::sleep_for(std::min(pause, deadline - now));
      pause = std::min<std::chrono::steady_clock::duration>(pause * 2, 50ms);
    }
  }

  // Asks politely first, then kills whatever of the group is left: the shell
  // may end on SIGTERM while an emulator that ignores it runs on.
  void stop() {
    kill(-pid_, SIGTERM);
    int status = 0;
    bool shell_ended = true;
    try {
      shell_ended = wait_until(std::chrono::steady_clock::now() + 2s, status);
    } catch (const Error&) {
    }
    kill(-pid_, SIGKILL);
    if (!shell_ended) {
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }

  pid_t pid_;
  std::atomic<bool> reaped_{false};
  std::string emulator_path_;
  std::string listing_path_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

namespace capture_detail {

std::unique_ptr<EmulatorRun> start_batch_file(const std::string& batch_path,
                                              const std::string& emulator_path,
                                              const std::string& listing_path) {
  SpawnSetup setup;
  // Default signal handling and an empty mask, whatever the caller set for
  // itself; no terminal input for an emulator that runs unseen.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr_, &all);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  posix_spawnattr_setpgroup(&setup.attr_, 0);
  posix_spawnattr_setflags(&setup.attr_, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                            POSIX_SPAWN_SETSIGMASK));
  posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::string arg0 = "sh";
  std::string arg1 = batch_path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int code = posix_spawn(&pid, "/bin/sh", &setup.actions_, &setup.attr_, argv, environ);
  if (code != 0) {
    throw Error("cannot start /bin/sh to run the batch file " + batch_path + " for the emulator " +
                emulator_path + ": " + system_error_text(code));
  }
  return std::make_unique<PosixEmulatorRun>(pid, emulator_path, listing_path);
}

}  // namespace capture_detail

std::string batch_file_line(std::string_view emulator_path, std::string_view work_dir) {
  const std::string listing = listing_path(work_dir);
  return shell_quote(emulator_path) + " -listxml > " + shell_quote(listing) + "\n";
}

}  // namespace mess2rc
