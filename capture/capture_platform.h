// What capture.cpp needs from capture_win.cpp or capture_posix.cpp, and the
// check that both share once the batch file's process has ended.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "capture/capture.h"

namespace mess2rc::capture_detail {

// "extract.bat" or "extract.sh".
extern const std::string_view batch_file_name;

// Starts the batch file in its own process (group) with no window, without
// waiting for it. Throws Error when it cannot be started.
std::unique_ptr<EmulatorRun> start_batch_file(const std::string& batch_path,
                                              const std::string& emulator_path,
                                              const std::string& listing_path);

// Called once the batch file's process has ended, `failed` when it ended with
// a failure; `status` says how it ended, e.g. "exit status 1". Returns once the
// listing is complete, or throws the Error that tells the user what went
// wrong. Until `deadline` it waits for a listing that someone is still writing.
void check_finished_run(const std::string& emulator_path, const std::string& listing_path,
                        bool failed, const std::string& status,
                        std::chrono::steady_clock::time_point deadline, std::chrono::seconds timeout);

[[noreturn]] void throw_timeout(const std::string& emulator_path, std::chrono::seconds timeout);

}  // namespace mess2rc::capture_detail
