/*
 * Prepares and starts a capture on either platform, then judges how it ended. The paths are
 * checked, the old output is deleted, and the batch file is written and handed to the platform's
 * starter. Once the emulator has ended, the size of the listing and the tail of the error output
 * shape the message. These steps share only the work folder's files, so those must stay until the
 * messages are made.
 */
#include "capture/capture.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "base/printable.h"
#include "base/text.h"
#include "capture/capture_platform.h"
#include "conversion/data_file.h"
#include "conversion/listing_end.h"

namespace mess2rc {
namespace {

using capture_detail::batch_file_name;

std::string batch_path(std::string_view work_dir) { return join_path(work_dir, batch_file_name); }
std::string errors_path(std::string_view work_dir) {
  return join_path(work_dir, emulator_errors_file_name);
}

std::string describe_ending(const capture_detail::Ending& ending) {
  return (ending.crashed ? "crashed (" : "failed (") + ending.status + ")";
}

// The emulator's own words are worth more than its exit status.
std::string with_error_output(const std::string& message, std::string_view work_dir) {
  const std::string tail = emulator_error_tail(work_dir);
  if (tail.empty()) return message;
  std::string indented;
  // The first line gets its two blanks in the return below, every later one right after its line
  // feed.
  for (const char c : tail) {
    indented += c;
    if (c == '\n') indented += "  ";
  }
  return message + std::string(quoted_output_heading) + "  " + indented;
}

}  // namespace

namespace capture_detail {

// The ending is looked at first, the listing's size second. "exit status 1" with no listing puts
// the emulator path in doubt; with 5000 bytes written it reads "failed (exit status 1) after
// writing part of its listing". A crash does not blame the path, since the emulator did run.
std::string check_finished_run(const std::string& emulator_path, const std::string& work_dir,
                               const Ending& ending) {
  const std::string listing = listing_path(work_dir);
  const std::uint64_t size = file_size(listing);
  if (ending.failed || ending.crashed) {
    if (size == 0 && !ending.crashed) {
      throw Error(with_error_output("the emulator " + emulator_path +
                                        " could not be run or wrote no listing (" + ending.status +
                                        "); check the emulator path",
                                    work_dir));
    }
    throw Error(with_error_output(
        "the emulator " + emulator_path + " " + describe_ending(ending) +
            (size == 0 ? " before writing its listing" : " after writing part of its listing") +
            "; the data file was not changed",
        work_dir));
  }
  if (size == 0) {
    throw Error(with_error_output("the emulator " + emulator_path + " ended (" + ending.status +
                                      ") without writing a listing; check that it is an "
                                      "emulator that answers -listxml",
                                  work_dir));
  }
  // The listing goes with the run's work files: its bare name is told.
  return with_error_output(incomplete_listing_message(
                               listing_file_name, "the emulator " + emulator_path + " ended, " +
                                                      ending.status + ", before the listing's end"),
                           work_dir);
}

void throw_timeout(const std::string& emulator_path, std::chrono::seconds timeout) {
  throw EmulatorTimeout("the emulator " + emulator_path + " was still running after " +
                        std::to_string(timeout.count()) +
                        (timeout.count() == 1 ? " second" : " seconds") + " and was stopped");
}

}  // namespace capture_detail

void check_command_path(std::string_view what, std::string_view path) {
#ifdef _WIN32
  // Text that is not UTF-8 would reach the system as other characters.
  if (to_utf8(to_wide(path)) != path) {
    throw Error(std::string(what) + " " + std::string(path) +
                " is not valid UTF-8 text: rename or move it");
  }
#endif
  for (const char c : path) {
    const char* name = c == '\r' ? "a carriage return" : c == '\n' ? "a line feed" : nullptr;
#ifdef _WIN32
    // Within a Windows command line this would end a quoted path; the POSIX shell keeps it as an
    // ordinary character inside single quotes.
    if (c == '"') name = "a double quote (\")";
#endif
    if (c == '\0') name = "a NUL byte";
    if (name) {
      throw Error(std::string(what) + " " + printable(path) + " holds " + name +
                  ", which could change the command that runs the emulator: rename or move it");
    }
  }
}

// Both paths are checked before anything in the folder is touched, and old output is gone before
// the new emulator can write.
std::unique_ptr<EmulatorRun> exec_mess(std::string_view emulator_path, std::string_view work_dir) {
  check_command_path("the emulator path", emulator_path);
  check_command_path("the work folder", work_dir);
  const std::string dir(work_dir);
  if (!is_directory(dir)) throw WorkFolderError("the work folder " + dir + " does not exist");
  // A listing or error output left by an earlier run would pass for this
  // run's; the shell's redirection then makes them anew.
  for (const std::string& old : {listing_path(work_dir), errors_path(work_dir)}) {
    // The second look decides: a file that vanished by itself in the meantime counts as deleted.
    if (path_exists(old) && !remove_file(old) && path_exists(old)) {
      throw WorkFolderError("cannot delete the old work file " + old +
                            (is_directory(old) ? ": a folder has its name" : ""));
    }
  }
  const std::string batch = batch_path(work_dir);
  // The old batch file is not in the loop above because write_new_file removes whatever has its
  // name.
  capture_detail::write_new_file(batch, batch_file_line(emulator_path, work_dir));
  return capture_detail::start_batch_file(batch, std::string(emulator_path), dir);
}

void remove_work_files(std::string_view work_dir) {
  for (const std::string& path :
       {listing_path(work_dir), errors_path(work_dir), batch_path(work_dir)})
    if (path_exists(path)) remove_file(path);
}

// Cuts by bytes first, then by lines. A failed read gives empty text, so it cannot replace the
// error being reported.
std::string emulator_error_tail(std::string_view work_dir, std::size_t max_bytes) {
  // Read as the listing is (in a run folder, through its descriptor).
  std::string tail;
  std::int64_t start = 0;
  try {
    InputFile in(errors_path(work_dir));
    if (!in.is_regular_file()) return {};
    const auto size = static_cast<std::int64_t>(in.current_size());
    // With 1000 bytes and a limit of 600, reading starts at 400; with 250 bytes the signed
    // difference is negative and 0 is taken.
    start = std::max<std::int64_t>(0, size - static_cast<std::int64_t>(max_bytes));
    tail.resize(static_cast<std::size_t>(size - start));
    tail.resize(in.read_at(static_cast<std::uint64_t>(start), tail.data(), tail.size()));
  } catch (const Error&) {
    return {};
  }
  std::erase(tail, '\r');
  // Start at a line's beginning when the tail was cut.
  if (start > 0) {
    // A tail whose only line feed is its last byte, or that has none, is kept although its start
    // is missing: dropping it would leave nothing.
    const auto newline = tail.find('\n');
    if (newline != std::string::npos && newline + 1 < tail.size()) tail.erase(0, newline + 1);
  }
  const auto first = tail.find_first_not_of(" \t\n");
  const auto last = tail.find_last_not_of(" \t\n");
  if (first == std::string::npos) return {};
  tail = tail.substr(first, last - first + 1);
  // Its last lines: a message of hundreds (an emulator that repeats one
  // error) would not fit a screen.
  std::size_t at = tail.size();
  for (std::size_t lines = 0; lines < max_error_lines && at != std::string::npos && at > 0; ++lines)
    at = tail.rfind('\n', at - 1);
  if (at != std::string::npos && at > 0) tail.erase(0, at + 1);
  return tail;
}

}  // namespace mess2rc
