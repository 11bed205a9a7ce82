// mess2rc-cli: the wizard's job from a terminal. Converts an emulator's
// "-listxml" listing (from a file, standard input, or the emulator itself)
// into a RomCenter 2 data file.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#define MESS2RC_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define MESS2RC_ISATTY(fd) isatty(fd)
#endif

#include "base/error.h"
#include "capture/capture.h"
#include "capture/run.h"
#include "cli/interrupt.h"
#include "cli/terminal_view.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"

namespace {

struct Arguments {
  std::string listing;
  std::string emulator;
  std::string romcenter;
  std::string output;
  std::string workdir;
  long timeout_seconds = mess2rc::default_emulator_timeout.count();
  bool keep_work_files = false;
  bool quiet = false;
};

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;  // as shells report a Ctrl+C

std::atomic<bool> interrupted{false};
std::mutex run_mutex;
mess2rc::Run* current_run = nullptr;

void on_interrupt() {
  interrupted = true;
  std::lock_guard lock(run_mutex);
  if (current_run) current_run->interrupt();
}

// Makes the run reachable by on_interrupt while it lasts.
class InterruptibleRun {
 public:
  explicit InterruptibleRun(mess2rc::Run& run) {
    std::lock_guard lock(run_mutex);
    current_run = &run;
    if (interrupted) run.interrupt();  // the interrupt came while it was made
  }
  ~InterruptibleRun() {
    std::lock_guard lock(run_mutex);
    current_run = nullptr;
  }
  InterruptibleRun(const InterruptibleRun&) = delete;
  InterruptibleRun& operator=(const InterruptibleRun&) = delete;
};

// The terminal's view of the whole run.
class CliRunView final : public mess2rc::RunView {
 public:
  explicit CliRunView(mess2rc::TerminalView& view) : view_(view) {}
  void show_extract_mark() override { view_.show_extract_mark(); }
  void enable_rom_list() override { view_.enable_rom_list(); }
  void set_progress_min(std::int64_t value) override { view_.set_progress_min(value); }
  void set_progress_max(std::int64_t value) override { view_.set_progress_max(value); }
  void set_progress_value(std::int64_t value) override { view_.set_progress_value(value); }
  void repaint_window() override { view_.repaint_window(); }
  void add_rom_row(std::int64_t position, const mess2rc::RomListRow& row) override {
    view_.add_rom_row(position, row);
  }
  void show_save_mark() override { view_.show_save_mark(); }
  bool stop_requested() const override { return view_.stop_requested(); }

 private:
  mess2rc::TerminalView& view_;
};

int run(const Arguments& args) {
  using namespace mess2rc;
  TerminalView view(!args.quiet && MESS2RC_ISATTY(2), interrupted);
  RunSettings settings;
  settings.listing = args.listing;
  settings.emulator = args.emulator;
  if (!args.romcenter.empty()) settings.romcenter_dir = args.romcenter;
  settings.output = args.output;
  settings.work_parent = args.workdir;
  settings.timeout = std::chrono::seconds(args.timeout_seconds);
  settings.keep_work_files = args.keep_work_files;
  settings.conversion.on_separator_in_value = [&](std::int64_t line) {
    view.finish();
    std::cerr << "mess2rc-cli: warning: line " << line << " of the listing "
              << (args.listing == "-"    ? std::string("(standard input)")
                  : args.listing.empty() ? std::string(listing_file_name)
                                         : args.listing)
              << " has a value holding the separator byte 0xAC; RomCenter will split that row "
                 "wrongly\n";
  };

  Run job(std::move(settings));
  InterruptibleRun interruptible(job);
  CliRunView run_view(view);
  ConversionResult result;
  try {
    result = job.execute(run_view);
  } catch (...) {
    view.finish();
    throw;
  }
  view.finish();
  if (args.keep_work_files && !job.work_folder().empty())
    std::cerr << "mess2rc-cli: the work files are kept in " << job.work_folder() << "\n";

  // With the data file on standard output, the closing line goes to the
  // terminal instead.
  std::FILE* summary = result.data_file == "-" ? stderr : stdout;
  std::fprintf(summary, "%lld rows written from %lld listing lines to %s\n",
               static_cast<long long>(result.rows_written),
               static_cast<long long>(result.lines_read),
               result.data_file == "-" ? "standard output" : result.data_file.c_str());
  return 0;
}

// The run's errors advise no option; the command line has these.
std::string with_advice(const std::exception& e) {
  std::string message = e.what();
  if (dynamic_cast<const mess2rc::EmulatorTimeout*>(&e))
    message += "; allow it more time with --timeout SECONDS";
  else if (dynamic_cast<const mess2rc::WorkFolderError*>(&e))
    message += "; choose another work folder with --workdir DIR";
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Converts an emulator's -listxml listing into the RomCenter 2 data file\n"
      "\"Mess bios v0.88.dat\", one row per ROM image.",
      "mess2rc-cli"};
  app.set_version_flag("--version", std::string("mess2rc-cli ") + MESS2RC_VERSION);
  app.footer(
      "Examples:\n"
      "  mess2rc-cli --emulator /usr/games/mame --romcenter ~/RomCenter\n"
      "  mess2rc-cli --listing GameList.xml --output 'Mess bios v0.88.dat'\n"
      "  mame -listxml | mess2rc-cli --listing - --output out.dat\n\n"
      "Exit status: 0 on success, 1 when the conversion fails, 2 for a usage error.");

  Arguments args;
  auto* source = app.add_option_group("source", "Where the listing comes from (one of):");
  auto* listing = source->add_option("--listing", args.listing,
                                     "Convert this existing listing; - reads standard input");
  auto* emulator =
      source->add_option("--emulator", args.emulator,
                         "Run this emulator with -listxml, capture its listing and convert it");
  source->require_option(1);

  auto* target = app.add_option_group("target", "Where the data file goes (one of):");
  target->add_option(
      "--romcenter", args.romcenter,
      "RomCenter folder: writes its datas/\"Mess bios v0.88.dat\" (datas must exist)");
  target->add_option("--output", args.output, "Write the data file here; - writes standard output");
  target->require_option(1);

  app.add_option("--workdir", args.workdir,
                 "Folder for the work files extract.bat/extract.sh and GameList.xml "
                 "(default: a private folder under the system's temporary folder)")
      ->needs(emulator);
  app.add_option("--timeout", args.timeout_seconds,
                 "Stop the emulator after this many seconds (default 600)")
      ->check(CLI::Range(1L, 7L * 24 * 3600))
      ->needs(emulator);
  app.add_flag("--keep-work-files", args.keep_work_files,
               "Leave the work files in place after the run")
      ->needs(emulator);
  app.add_flag("-q,--quiet", args.quiet, "No progress bar");
  (void)listing;

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : exit_usage;
  }

  try {
    mess2rc::watch_for_interrupts(on_interrupt);
    const int status = run(args);
    mess2rc::interrupt_cleanup_done();
    return status;
  } catch (const std::bad_alloc&) {
    std::cerr << "mess2rc-cli: not enough memory; the data file was not changed\n";
  } catch (const std::system_error& e) {
    // A thread, a lock: what() alone ("Resource temporarily unavailable")
    // would not say what ran short.
    std::cerr << "mess2rc-cli: the system refused a thread or another resource (" << e.what()
              << "); the data file was not changed\n";
  } catch (const std::exception& e) {
    mess2rc::interrupt_cleanup_done();
    if (interrupted || dynamic_cast<const mess2rc::Interrupted*>(&e)) {
      std::cerr << "mess2rc-cli: interrupted; the data file was not changed\n";
      return exit_interrupted;
    }
    std::cerr << "mess2rc-cli: " << with_advice(e) << "\n";
  }
  mess2rc::interrupt_cleanup_done();
  return exit_failure;
}
