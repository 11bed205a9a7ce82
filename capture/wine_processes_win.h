// Under Wine a Linux program that a Windows one starts is no Windows process:
// CreateProcessW gives no handle to wait on, and no job can hold it. Each
// run therefore marks the environment of its Linux emulator with an entry of
// its own, which the emulator's children inherit; the processes that carry
// it are found by reading /proc/<pid>/environ (as text: no file another
// process holds is ever opened), and stopped there. Wine's own mapping of
// Linux paths leads to /proc, /bin/sh and /bin/kill, whichever drive maps /
// (the user may remove drive Z: or point it elsewhere in winecfg).
#pragma once

#include <string>
#include <vector>

namespace mess2rc {

// Whether this process runs under Wine.
bool under_wine();

// The environment entry ("NAME=value") that marks the emulator of the run
// whose run folder is `run_folder`: the folder's name is random and unique.
std::string emulator_marker(const std::string& run_folder);

// The Linux path under which Wine shows `path` to a Linux program, in the
// form Wine's own conversion of a command line gives back unchanged. Throws
// Error naming the path when Wine gives none.
std::wstring wine_unix_path(const std::string& path);

// The Windows paths under which Wine shows the Linux files a run with a
// Linux emulator needs.
struct UnixFiles {
  std::wstring proc;   // /proc
  std::wstring shell;  // /bin/sh
  std::wstring kill;   // /bin/kill
};

// Finds them through Wine's mapping of Linux paths, and checks that /proc
// is what it must be. Throws Error saying why a Linux emulator cannot be run
// and what to do when they cannot be reached: an emulator that could not
// then be seen and stopped is never started.
UnixFiles reach_unix_files();

// The Linux processes whose environment holds `marker`.
class MarkedUnixProcesses {
 public:
  MarkedUnixProcesses(UnixFiles files, std::string marker)
      : files_(std::move(files)), marker_(std::move(marker)) {}

  // Their process ids, read afresh from /proc. A process that has ended
  // (a zombie included) shows no environment, so is not among them.
  std::vector<std::wstring> find() const;
  bool any_running() const { return !find().empty(); }
  // Asks them to stop (SIGTERM), and kills what still runs a second later;
  // returns once none runs or after another second.
  void stop() const;

 private:
  UnixFiles files_;
  std::string marker_;
};

}  // namespace mess2rc
