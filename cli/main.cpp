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

#ifdef _WIN32
#include <io.h>
#define MESS2RC_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define MESS2RC_ISATTY(fd) isatty(fd)
#endif

#include "capture/capture.h"
#include "cli/interrupt.h"
#include "cli/terminal_view.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "conversion/error.h"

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
  bool links = false;
  std::string text;
};

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;  // as shells report a Ctrl+C

std::atomic<bool> interrupted{false};
std::mutex emulator_mutex;
mess2rc::EmulatorRun* running_emulator = nullptr;

void on_interrupt() {
  interrupted = true;
  std::lock_guard lock(emulator_mutex);
  if (running_emulator) running_emulator->interrupt();
}

// Makes the emulator reachable by on_interrupt while it may run.
class InterruptibleEmulator {
 public:
  explicit InterruptibleEmulator(mess2rc::EmulatorRun* run) {
    std::lock_guard lock(emulator_mutex);
    running_emulator = run;
    if (interrupted) run->interrupt();  // the interrupt came while it started
  }
  ~InterruptibleEmulator() {
    std::lock_guard lock(emulator_mutex);
    running_emulator = nullptr;
  }
  InterruptibleEmulator(const InterruptibleEmulator&) = delete;
  InterruptibleEmulator& operator=(const InterruptibleEmulator&) = delete;
};

int run(const Arguments& args) {
  using namespace mess2rc;
  TerminalView view(!args.quiet && MESS2RC_ISATTY(2), interrupted);
  ConversionOptions options;
  if (!args.romcenter.empty()) options.romcenter_dir = args.romcenter;
  options.output = args.output;
  options.links = args.links;
  if (args.text == "windows-1252") options.text = TextEncoding::windows_1252;
  options.on_separator_in_value = [&](std::int64_t line) {
    view.finish();
    std::cerr << "mess2rc-cli: warning: line " << line << " of the listing "
              << (args.listing == "-" ? std::string("(standard input)") : options.listing)
              << " has a value holding the separator byte 0xAC or a line end; RomCenter will "
                 "split that row wrongly\n";
  };

  std::unique_ptr<EmulatorRun> emulator;
  std::string work_dir;
  if (!args.emulator.empty()) {
    if (options.romcenter_dir) check_romcenter_folder(*options.romcenter_dir);
    work_dir = args.workdir.empty() ? program_directory() : args.workdir;
    options.listing = listing_path(work_dir);
    try {
      emulator = exec_mess(args.emulator, work_dir);
    } catch (...) {
      if (!args.keep_work_files) remove_work_files(work_dir);
      throw;
    }
    options.wait_for_listing = [&] { emulator->wait(std::chrono::seconds(args.timeout_seconds)); };
  } else {
    options.listing = args.listing;
  }

  std::optional<InterruptibleEmulator> interruptible;
  if (emulator) interruptible.emplace(emulator.get());
  ConversionResult result;
  try {
    result = convert_listing(view, options);
  } catch (...) {
    view.finish();
    if (emulator && !args.keep_work_files) remove_work_files(work_dir);
    throw;
  }
  view.finish();
  if (emulator && !args.keep_work_files) remove_work_files(work_dir);

  if (result.lossy_values > 0)
    std::cerr << "mess2rc-cli: warning: " << result.lossy_values
              << (result.lossy_values == 1 ? " value" : " values") << " of the listing "
              << (args.listing == "-" ? std::string("(standard input)") : options.listing)
              << " lost characters that Windows-1252 lacks, written as ? (the first on line "
              << result.first_lossy_line << ")\n";

  // With the data file on standard output, the closing line goes to the
  // terminal instead.
  std::FILE* summary = result.data_file == "-" ? stderr : stdout;
  std::fprintf(summary, "%lld rows written from %lld listing lines to %s\n",
               static_cast<long long>(result.rows_written), static_cast<long long>(result.lines_read),
               result.data_file == "-" ? "standard output" : result.data_file.c_str());
  return 0;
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
      "  mame -listxml | mess2rc-cli --listing - --output out.dat\n"
      "  mess2rc-cli --listing GameList.xml --links --text windows-1252 --output out.dat\n\n"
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
  target->add_option("--romcenter", args.romcenter,
                     "RomCenter folder: writes its datas/\"Mess bios v0.88.dat\" (datas must exist)");
  target->add_option("--output", args.output, "Write the data file here; - writes standard output");
  target->require_option(1);

  app.add_option("--workdir", args.workdir,
                 "Folder for the work files extract.bat/extract.sh and GameList.xml "
                 "(default: the program's folder)")
      ->needs(emulator);
  app.add_option("--timeout", args.timeout_seconds,
                 "Stop the emulator after this many seconds (default 600)")
      ->check(CLI::Range(1L, 7L * 24 * 3600))
      ->needs(emulator);
  app.add_flag("--keep-work-files", args.keep_work_files,
               "Leave the work files in place after the run")
      ->needs(emulator);
  app.add_flag("--links", args.links,
               "Name each system's parent (cloneof) and BIOS (romof) in its rows, for split and "
               "merged sets");
  app.add_option("--text", args.text,
                 "windows-1252: decode XML references and write UTF-8 text as Windows-1252 "
                 "(default: values as they stand in the listing)")
      ->check(CLI::IsMember({"windows-1252"}));
  app.add_flag("-q,--quiet", args.quiet, "No progress bar");
  (void)listing;

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : exit_usage;
  }

  mess2rc::watch_for_interrupts(on_interrupt);
  try {
    return run(args);
  } catch (const std::exception& e) {
    if (interrupted) {
      std::cerr << "mess2rc-cli: interrupted; the data file was not changed\n";
      return exit_interrupted;
    }
    std::cerr << "mess2rc-cli: " << e.what() << "\n";
    return exit_failure;
  }
}
