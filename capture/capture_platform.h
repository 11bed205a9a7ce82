// What capture.cpp needs from capture_win.cpp or capture_posix.cpp, and the
// checks that both share once the emulator has ended.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "capture/capture.h"

namespace mess2rc::capture_detail {

// "extract.bat" or "extract.sh".
extern const std::string_view batch_file_name;

// Creates the file at path anew with `text`: whatever is at that name (a
// file, a planted link) is removed first, never followed, and the file is then
// created exclusively. Throws Error naming the path.
void write_new_file(const std::string& path, std::string_view text);

// Starts the batch file (or its command) for the emulator, with no window,
// without waiting for it. Throws Error when it cannot be started.
std::unique_ptr<EmulatorRun> start_batch_file(const std::string& batch_path,
                                              const std::string& emulator_path,
                                              const std::string& work_dir);

// How the emulator ended: `failed` for an exit status other than 0, `crashed`
// for a crash (a signal such as SIGSEGV, a Windows exception code), `status`
// in words ("exit status 1", "signal 11", "exception 0xC0000005").
struct Ending {
  bool failed = false;
  bool crashed = false;
  std::string status;
};

// Called once the emulator has surely ended. Throws the Error that tells the
// user what went wrong when it failed or wrote no listing; otherwise returns
// what to tell should its reader find the listing cut short.
std::string check_finished_run(const std::string& emulator_path, const std::string& work_dir,
                               const Ending& ending);

[[noreturn]] void throw_timeout(const std::string& emulator_path, std::chrono::seconds timeout);

}  // namespace mess2rc::capture_detail
