// The keeper's sweep: whom it stops, and that a process that took the number
// of one it was about to stop is never hit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/keeper_posix.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using namespace std::chrono_literals;
using mess2rc::testing::ScratchDir;

const std::string mark = "MESS2RC_RUN=mess2rc-run-k33p3r";

// Alive, and not a zombie waiting to be reaped.
bool alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

bool environ_holds(pid_t pid, const std::string& entry) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return ('\0' + text.str()).find('\0' + entry + '\0') != std::string::npos;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Stopped: the run's root and what descends from it carrying the mark.
// Left alone: a copy of the mark in a process the run did not start, and a
// descendant that dropped the mark.
TEST(Keeper, SweepsTheMarkedDescendantsOfTheRunAlone) {
  ScratchDir dir;
  const std::string pids = dir.file("pids");
  // The root starts a marked child and one with an environment of its own,
  // and writes their numbers down.
  const pid_t root =
      spawn({"/bin/sh", "-c",
             "sleep 30 & m=$!; env -i /bin/sleep 30 & u=$!; echo \"$m $u\" > \"$1.tmp\"; "
             "mv \"$1.tmp\" \"$1\"; wait",
             "root", pids},
            {mark, "PATH=/usr/bin:/bin"});
  const pid_t copy = spawn({"/bin/sleep", "30"}, {mark});
  ASSERT_GT(root, 0);
  ASSERT_GT(copy, 0);
  pid_t marked_child = -1, unmarked_child = -1;
  for (int i = 0; i < 200 && unmarked_child <= 0; ++i) {
    std::ifstream in(pids);
    in >> marked_child >> unmarked_child;
    if (unmarked_child <= 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(unmarked_child, 0);
  // Each has started its program: the unmarked child is no longer the
  // shell's copy.
  for (int i = 0; i < 200 && !(environ_holds(copy, mark) && environ_holds(marked_child, mark) &&
                               !environ_holds(unmarked_child, mark));
       ++i)
    std::this_thread::sleep_for(10ms);

  const keeper::Process roots[] = {{root, keeper::start_time_of(root)}};
  const int killed = keeper::sweep(mark.data(), mark.size(), roots, 1);

  int status = 0;
  EXPECT_EQ(waitpid(root, &status, 0), root);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (int i = 0; i < 100 && alive(marked_child); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(alive(marked_child)) << "the root's marked child runs on";
  EXPECT_EQ(killed, 2);
  EXPECT_TRUE(alive(unmarked_child)) << "a child without the mark was stopped";
  EXPECT_TRUE(alive(copy)) << "a copy of the mark the run did not start was stopped";
  EXPECT_EQ(waitpid(copy, nullptr, WNOHANG), 0);
  kill(unmarked_child, SIGKILL);
  kill(copy, SIGKILL);
  waitpid(copy, nullptr, 0);
}

// In a PID namespace of our own (where the next number given out can be
// set), the marked process ends between the checks and the signal, and an
// unmarked one takes its number: the signal must not reach it.
pid_t replacement = -1;

void take_the_number(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
  if (fd < 0) return;
  const std::string last = std::to_string(pid - 1);
  const bool set = ::write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
  ::close(fd);
  if (!set) return;
  replacement = spawn({"/bin/sleep", "30"}, {});
}

// Exit codes of the namespace's first process.
enum : int { held = 0, hit = 1, not_reused = 2, cannot = 77 };

int in_namespace() {
  // Without pidfds (an old kernel, or qemu's user mode) the keeper signals
  // by number: there is no guarantee to test.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (pidfd < 0) return cannot;
  ::close(pidfd);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", 0, nullptr) != 0)
    return cannot;
  const pid_t marked = spawn({"/bin/sleep", "30"}, {mark});
  if (marked <= 0) return cannot;
  for (int i = 0; i < 200 && !environ_holds(marked, mark); ++i) std::this_thread::sleep_for(10ms);
  const keeper::Process roots[] = {{marked, keeper::start_time_of(marked)}};
  keeper::sweep(mark.data(), mark.size(), roots, 1, {}, take_the_number);
  if (replacement != marked) return not_reused;
  return alive(replacement) && waitpid(replacement, nullptr, WNOHANG) == 0 ? held : hit;
}

bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool done = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return done;
}

TEST(Keeper, AProcessThatTookTheNumberIsNeverHit) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(cannot);
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      _exit(cannot);
    const pid_t first = fork();
    if (first < 0) _exit(cannot);
    if (first == 0) _exit(in_namespace());
    int status = 0;
    waitpid(first, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == cannot) GTEST_SKIP() << "no pidfds, or no user and PID namespace";
  EXPECT_NE(WEXITSTATUS(status), not_reused) << "the number was not taken again";
  EXPECT_NE(WEXITSTATUS(status), hit) << "the process that took the number was signalled";
  EXPECT_EQ(WEXITSTATUS(status), held);
}

}  // namespace
}  // namespace mess2rc
