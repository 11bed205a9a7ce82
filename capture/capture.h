// Listing capture: a one-line batch file (a shell script on POSIX) in the work
// folder runs the emulator with "-listxml" and redirects its output into
// "GameList.xml" beside it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/path.h"

namespace mess2rc {

inline constexpr std::chrono::seconds default_emulator_timeout{600};

// The command processor running the batch file, and through it the emulator.
class EmulatorRun {
 public:
  virtual ~EmulatorRun() = default;
  // Blocks until the batch file's process has ended, then checks that it
  // succeeded and left a listing. Throws Error naming the emulator path (and
  // its exit status where known) when it could not start, failed, wrote no
  // listing, or ran past the timeout (the process is then stopped).
  virtual void wait(std::chrono::seconds timeout) = 0;
  // Stops the emulator from another thread (the command line interrupted
  // by Ctrl+C); a wait() in progress then ends with an error.
  virtual void interrupt() = 0;
};

// The batch file's one line, with its line end (CR LF on Windows, LF on POSIX).
std::string batch_file_line(std::string_view emulator_path, std::string_view work_dir);

// Deletes any old listing, writes the batch file and starts it hidden without
// waiting for it. Throws Error when the work folder cannot be written (naming
// it) or the batch file cannot be started.
std::unique_ptr<EmulatorRun> exec_mess(std::string_view emulator_path, std::string_view work_dir);

// Deletes the listing and the batch file of work_dir; any failure is skipped
// silently.
void remove_work_files(std::string_view work_dir);

}  // namespace mess2rc
