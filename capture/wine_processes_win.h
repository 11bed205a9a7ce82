// Under Wine a Linux program that a Windows one starts is no Windows process:
// CreateProcessW gives no handle to wait on, and no job can hold it, and
// Wine detaches it from its starter (its parent is then init). So the run
// starts its Linux emulator as the leader of a session of its own, which
// writes its process id into a file of the run folder: the emulator's
// processes are those of that session and those descended from its leader
// (as /proc/<pid>/stat tells, read as text: no file another process holds is
// ever opened). A descendant that left both (a daemon's double fork) still
// carries the run's secret mark in its environment: a random value found in
// no name and no command line, only in that file and in the environments of
// the emulator's processes. Wine's own mapping of Linux paths leads to
// /proc, /bin/sh and /bin/kill, whichever drive maps / (the user may remove
// drive Z: or point it elsewhere in winecfg).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mess2rc {

// Whether this process runs under Wine.
bool under_wine();

// The file of a run folder that holds the run's mark (its first line,
// written when the run creates it before it starts the emulator) and then
// the process id of the emulator's session leader (its second line, which
// the leader writes), each with a line end.
inline constexpr std::string_view unix_session_file_name = "Session.txt";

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

// The name of the environment entry that marks the emulator's processes.
inline constexpr std::string_view unix_mark_name = "MESS2RC_RUN";

// A new secret mark: random letters and digits.
std::string new_unix_mark();

// The processes of a Linux emulator: those of the session it leads, those
// descended from its leader, and those whose environment holds the mark.
class UnixEmulatorProcesses {
 public:
  // `session_file` is the run folder's session file.
  UnixEmulatorProcesses(UnixFiles files, std::string session_file)
      : files_(std::move(files)), session_file_(std::move(session_file)) {}

  // Whether the emulator's session leader has told its process id.
  bool started();
  // Their process ids, read afresh from /proc; none before the leader has
  // told its id. A process that has ended (a zombie included) is not among
  // them.
  std::vector<std::wstring> find();
  bool any_running() { return !find().empty(); }
  // Asks them to stop (SIGTERM), and kills what still runs a second later;
  // returns once none runs or after another second. While the session file
  // is there but empty (the emulator is just starting), it first waits for
  // the leader's id, until three seconds after this object was made.
  void stop();

 private:
  UnixFiles files_;
  std::string session_file_;
  std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
  // Read by the thread that waits and by one that stops the run.
  std::atomic<unsigned long> leader_{0};
  // "MESS2RC_RUN=<mark>", set (under the mutex) before leader_, never after.
  std::string mark_entry_;
  std::mutex reading_;
};

}  // namespace mess2rc
