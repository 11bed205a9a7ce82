/*
 * Runs the command-line program as a child process and returns its exit status, its captured
 * output and, outside Windows, its peak memory; it also builds regular listings and puts folders
 * into a failing state. Both output streams go through fixed file names in the scratch folder, so
 * runs sharing a folder must not overlap. A FolderFault records what it changed, and its
 * destructor undoes just that. On Linux, faults made by mounting share one mount namespace,
 * entered on first use. Where a fault cannot be made, the reason is stored instead, so callers
 * check ready() before relying on it.
 */
#include "reliability_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#ifdef _WIN32
#include <cstdlib>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace mess2rc::testing {

#ifdef _WIN32

// Each word is wrapped in quotes but not escaped, so none may hold a double quote itself. The peak
// stays -1 here, which makes the memory checks skip.
CliRun run_cli(const ScratchDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& prefix) {
  auto quoted = [](const std::string& arg) { return "\"" + arg + "\""; };
  std::string command;
  for (const std::string& p : prefix) command += quoted(p) + " ";
  command += quoted(MESS2RC_CLI_PATH);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " > " + quoted(dir.file("cli.stdout")) + " 2> " + quoted(dir.file("cli.stderr"));
  // cmd.exe keeps the inner quotes only when the whole line is quoted again.
  CliRun run;
  run.status = std::system(("\"" + command + "\"").c_str());
  run.out = read_bytes(dir.file("cli.stdout"));
  run.err = read_bytes(dir.file("cli.stderr"));
  return run;
}

bool running_as_root() { return false; }

#else

CliRun run_cli(const ScratchDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& prefix) {
  std::vector<std::string> words = prefix;
  words.push_back(MESS2RC_CLI_PATH);
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of words, so words must be complete by now and stay
  // unchanged until the exec. execvp finds the end of the list by the null pointer.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string out_path = dir.file("cli.stdout");
  const std::string err_path = dir.file("cli.stderr");

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With an empty standard input, a program that reads it sees the end at once instead of
    // waiting on a terminal.
    const int in = ::open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and does not flush the test's buffered output a second time
    // from the child. 126 and 127 follow the shell's custom for a command that cannot be run or
    // found.
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  CliRun run;
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child, whereas a total over all children would carry the
  // peak of earlier runs along. After a failed fork, or an end by signal, the status is -1.
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peak_kb = usage.ru_maxrss;
  }
  run.out = read_bytes(out_path);
  run.err = read_bytes(err_path);
  return run;
}

bool running_as_root() { return geteuid() == 0; }

#endif

// make_listing(2, 3) gives 17 lines: two at the top, seven for each machine and the end tag. The
// third ROM of sys1 has merge "parent.u2", size 3072 and crc 10000012. The crc values are distinct
// only up to ten ROMs a machine, as the next machine starts 10 higher.
std::string make_listing(int machines, int roms_each) {
  std::string text = "<?xml version=\"1.0\"?>\n<mame build=\"test\">\n";
  for (int m = 0; m < machines; ++m) {
    const std::string name = "sys" + std::to_string(m);
    text += "\t<machine name=\"" + name + "\" sourcefile=\"" + name + ".c\">\n";
    text += "\t\t<description>System " + std::to_string(m) + "</description>\n";
    text += "\t\t<year>1985</year>\n";
    for (int r = 0; r < roms_each; ++r) {
      const std::string rom = name + ".u" + std::to_string(r);
      text += "\t\t<rom name=\"" + rom + "\"";
      if (r % 3 == 2) text += " merge=\"parent.u" + std::to_string(r) + "\"";
      text += " size=\"" + std::to_string(1024 * (r + 1)) + "\" crc=\"" +
              std::to_string(10000000 + m * 10 + r) + "\" region=\"maincpu\"/>\n";
    }
    text += "\t</machine>\n";
  }
  return text + "</mame>\n";
}

// Decided at compile time. The __has_feature test is nested because a compiler without it could
// not parse it in the same condition.
bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// The exchange leaves the source's two paths empty. A moved-from string need not be empty, and the
// source's destructor could then undo the fault while the new object still stands for it.
FolderFault::FolderFault(FolderFault&& other) noexcept
    : mounted_(std::exchange(other.mounted_, {})),
      chmodded_(std::exchange(other.chmodded_, {})),
      why_(std::move(other.why_)) {}

#ifdef __linux__

namespace {

// Mounts made here are seen by this process and its children only, and go
// when it ends.
std::string enter_own_mount_namespace() {
  // The static runs the lambda once per process and keeps its result, so a failure is also
  // reported to later callers.
  static std::string why = [] {
    if (unshare(CLONE_NEWNS) != 0)
      return "cannot make a mount namespace: " + std::string(std::strerror(errno));
    // Where "/" is a shared mount, a new namespace still passes its mounts back, so the whole tree
    // is made private first.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "cannot make mounts private: " + std::string(std::strerror(errno));
    return std::string();
  }();
  return why;
}

}  // namespace

FolderFault FolderFault::read_only(const std::string& folder) {
  FolderFault fault;
  // Root is not held back by a folder's mode, so the mode serves only for other users.
  if (!running_as_root()) {
    if (chmod(folder.c_str(), 0555) != 0)
      fault.why_ = "chmod: " + std::string(std::strerror(errno));
    else
      fault.chmodded_ = folder;
    return fault;
  }
  fault.why_ = enter_own_mount_namespace();
  if (!fault.ready()) return fault;
  // Binding the folder onto itself makes it a mount point, so it can become read-only without its
  // file system. Linux does not apply the read-only flag while binding, hence the second call.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    fault.why_ = "bind mount: " + std::string(std::strerror(errno));
    return fault;
  }
  // Recorded before the remount, so the destructor also removes the bind mount when that remount
  // fails.
  fault.mounted_ = folder;
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    fault.why_ = "read-only remount: " + std::string(std::strerror(errno));
  return fault;
}

FolderFault FolderFault::small_disk(const std::string& folder, std::size_t bytes) {
  FolderFault fault;
  if (!running_as_root()) {
    fault.why_ = "mounting a small tmpfs needs root";
    return fault;
  }
  fault.why_ = enter_own_mount_namespace();
  if (!fault.ready()) return fault;
  // 65536 bytes give "size=65536,mode=0755". The size must be above 0, since tmpfs takes 0 as no
  // limit.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    fault.why_ = "tmpfs mount: " + std::string(std::strerror(errno));
  else
    fault.mounted_ = folder;
  return fault;
}

FolderFault::~FolderFault() {
  // A detaching unmount works even while a file in the folder is still open.
  if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  if (!chmodded_.empty()) chmod(chmodded_.c_str(), 0755);
}

#else

FolderFault FolderFault::read_only(const std::string& folder) {
  FolderFault fault;
  fault.why_ = "no read-only folders for this test on this system (" + folder + ")";
  return fault;
}

FolderFault FolderFault::small_disk(const std::string& folder, std::size_t) {
  FolderFault fault;
  fault.why_ = "no small disk for this test on this system (" + folder + ")";
  return fault;
}

FolderFault::~FolderFault() = default;

#endif

}  // namespace mess2rc::testing
