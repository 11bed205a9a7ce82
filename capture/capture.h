// Listing capture: a one-line batch file (a shell script on POSIX) in a work
// folder runs the emulator with "-listxml", its output going into
// "GameList.xml" and its error output into "Errors.txt" beside it. The run
// (capture/run.h) gives it a private work folder of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path.h"

namespace mess2rc {

inline constexpr std::chrono::seconds default_emulator_timeout{600};
inline constexpr std::string_view emulator_errors_file_name = "Errors.txt";

// The emulator ran past the timeout and was stopped.
class EmulatorTimeout : public Error {
 public:
  using Error::Error;
};

// The work folder (or its parent) could not be made, written or used.
class WorkFolderError : public Error {
 public:
  using Error::Error;
};

// The emulator writing its listing.
class EmulatorRun {
 public:
  virtual ~EmulatorRun() = default;
  // Blocks until the emulator has ended and, unless the listing has been
  // read whole (listing_read_whole), whatever it started has too, calling
  // tick() a few times a second meanwhile. Throws Error naming the emulator
  // path (how it ended, and the last lines of its error output) when it could
  // not start, failed, crashed, wrote no listing, or ran past the timeout (it
  // is then stopped). Whether the listing it wrote is whole is for its reader
  // to tell (see listing_cut_short_message).
  virtual void wait(std::chrono::seconds timeout, const std::function<void()>& tick) = 0;
  void wait(std::chrono::seconds timeout) { wait(timeout, {}); }
  // From any thread: stops the emulator and whatever it started, politely
  // first and for good after a short grace; a wait() in progress then ends
  // with an error once they are gone.
  virtual void interrupt() = 0;

  // From the listing's reader (any thread): it has read a whole listing at
  // the end of what is written so far. What the emulator left running is
  // then no reason to wait once the emulator itself has ended: it is stopped.
  void listing_read_whole() { listing_read_whole_ = true; }
  // Once wait() has returned: what to tell when the reader then finds the
  // listing cut short, as the emulator's failure (how it ended, its error
  // output).
  const std::string& listing_cut_short_message() const { return cut_short_message_; }

 protected:
  bool listing_read_whole_seen() const { return listing_read_whole_; }
  std::string cut_short_message_;

 private:
  std::atomic<bool> listing_read_whole_{false};
};

// Throws Error naming the path and the character when `path` holds one that
// could change the batch file's command, or that cannot be carried to the
// command processor unchanged. `what` names the path ("the emulator path").
void check_command_path(std::string_view what, std::string_view path);

// The batch file's one line, with its line end (CR LF on Windows, LF on POSIX).
std::string batch_file_line(std::string_view emulator_path, std::string_view work_dir);

// Writes the batch file into work_dir (which must be absolute), creating it
// anew (an earlier batch file is removed first; nothing planted at its name is
// followed), and starts the emulator without waiting for it. Throws Error when
// the batch file cannot be written (naming it) or the emulator cannot be
// started.
std::unique_ptr<EmulatorRun> exec_mess(std::string_view emulator_path, std::string_view work_dir);

// Deletes the listing, the error output and the batch file of work_dir; any
// failure is skipped silently.
void remove_work_files(std::string_view work_dir);

// The last lines of the emulator's error output in work_dir, at most
// `max_bytes` and max_error_lines of them, trimmed; empty when it wrote none.
inline constexpr std::size_t max_error_lines = 8;
std::string emulator_error_tail(std::string_view work_dir, std::size_t max_bytes = 600);

}  // namespace mess2rc
