// One run of the job, as both front ends drive it: capture the listing (or
// take the one given), wait until it is complete, convert it, clean up. The
// command line (cli/main.cpp) and the wizard (app/main_window.cpp) each make
// one Run and call execute() on a thread of their own; an interrupt (Ctrl+C,
// a signal, the wizard's window closed) reaches it through interrupt() from
// any other thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "capture/capture.h"
#include "conversion/conversion_pass.h"

namespace mess2rc {

struct RunSettings {
  // The listing file to convert as it stands, or "-" for standard input;
  // empty: run `emulator` with -listxml and convert what it writes.
  std::string listing;
  std::string emulator;
  // Where the data file goes: the RomCenter folder's datas folder, or else
  // `output` ("-": standard output).
  std::optional<std::string> romcenter_dir;
  std::string output;
  // With an emulator: the folder in which the run makes its own private
  // folder for the work files; empty: the system's temporary folder.
  std::string work_parent;
  std::chrono::seconds timeout = default_emulator_timeout;
  bool keep_work_files = false;
  // Handed on to the conversion pass; the run fills in its listing, output,
  // romcenter_dir and listing_writer.
  ConversionOptions conversion;
  // Called once the data file is in place, with the listing it was made
  // from (still there, in the work folder, for an emulator's): a second
  // data file of the same listing, in another format, is made from it.
  std::function<void(const std::string& listing)> after_conversion;
};

// What a front end is shown of a run: the conversion pass's view, and the
// time before it, while the emulator works.
class RunView : public ConversionView {
 public:
  // Called a few times a second (on the thread of execute()) while the
  // emulator runs: time since it started, bytes of listing written so far.
  virtual void emulator_running(std::chrono::milliseconds elapsed, std::uint64_t listing_bytes) {
    (void)elapsed;
    (void)listing_bytes;
  }
};

// execute() ended because interrupt() was called.
class Interrupted : public Error {
 public:
  using Error::Error;
};

class Run {
 public:
  explicit Run(RunSettings settings);
  // Stops an emulator still running and removes the work files (unless
  // keep_work_files).
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Does the whole job on the calling thread, once. Throws Error naming the
  // file and the reason when it fails, Interrupted when interrupt() stopped
  // it; the earlier data file is then left as it was. Its messages advise no
  // command-line option: a front end adds its own advice.
  ConversionResult execute(RunView& view);

  // From any thread, at any time (before, during or after execute()): stops
  // the emulator and its children (politely first, then for good after a
  // short grace) and makes execute() end with Interrupted without replacing
  // the data file.
  void interrupt();
  bool interrupted() const;

  // Removes the run folder and the work files in it, once the emulator has
  // stopped (idempotent; a no-op with keep_work_files).
  void remove_work_files();

  // The run's private folder for its work files; empty until it is made.
  std::string work_folder() const;

 private:
  ConversionResult execute_steps(RunView& view);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mess2rc
