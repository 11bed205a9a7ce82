// mess2rc-cli: the wizard's job from a terminal. Converts an emulator's
// "-listxml" listing (from a file, standard input, or the emulator itself)
// into a RomCenter 2 data file.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "capture/capture.h"
#include "capture/run.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/softlist_command.h"
#include "cli/terminal_view.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#ifdef _WIN32
#include "capture/watchdog_win.h"
#endif

namespace {

struct Arguments {
  std::string listing;
  std::string member;
  std::string changes;
  std::string emulator;
  std::string softlist;
  std::string romcenter;
  std::string output;
  std::string workdir;
  long timeout_seconds = mess2rc::default_emulator_timeout.count();
  std::string timeout_text;
  bool keep_work_files = false;
  bool quiet = false;
  bool links = false;
  std::string text;
};

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;  // as shells report a Ctrl+C

constexpr long max_timeout_seconds = 7L * 24 * 3600;

// "1 row", "2 rows".
std::string count_of(std::int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string summary_line(const mess2rc::ConversionResult& result) {
  return count_of(result.rows_written, "row") + " written from " +
         count_of(result.lines_read, "listing line") + " to " +
         (result.data_file == "-" ? std::string("standard output") : result.data_file) + "\n";
}

// The distance between two option names, in letters added, removed or
// changed; the nearest known name is offered for a mistyped one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

struct KnownOption {
  std::string name;
  bool takes_value;
};

// The first argument that looks like an option we do not have, with the
// nearest one we do, in the form "unknown option --outptu (did you mean
// --output?)"; empty when every option is known.
std::string unknown_option_message(const std::vector<std::string>& arguments,
                                   const std::vector<KnownOption>& known) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") break;
    if (argument.size() < 2 || argument[0] != '-') continue;
    const std::string name = argument.substr(0, argument.find('='));
    const auto match = std::find_if(known.begin(), known.end(),
                                    [&](const KnownOption& option) { return option.name == name; });
    if (match != known.end()) {
      if (match->takes_value && name.size() == argument.size())
        ++i;  // its value may start with "-"
      continue;
    }
    std::string message = "unknown option " + name;
    const KnownOption* nearest = nullptr;
    std::size_t best = 0;
    for (const KnownOption& option : known) {
      const std::size_t distance = edit_distance(name, option.name);
      if (!nearest || distance < best) nearest = &option, best = distance;
    }
    // Only long names are worth a guess: "-x" is no typo of "-h".
    if (nearest && name.starts_with("--") && best <= std::max<std::size_t>(2, name.size() / 3)) {
      message += " (did you mean " + nearest->name + "?)";
    }
    return message;
  }
  return {};
}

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

int run(const Arguments& args) {
  using namespace mess2rc;
  TerminalView view(!args.quiet && is_terminal(stderr), interrupted, args.emulator);
  RunSettings settings;
  settings.listing = args.listing;
  settings.emulator = args.emulator;
  if (!args.romcenter.empty()) settings.romcenter_dir = args.romcenter;
  settings.output = args.output;
  settings.work_parent = args.workdir;
  settings.timeout = std::chrono::seconds(args.timeout_seconds);
  settings.keep_work_files = args.keep_work_files;
  settings.conversion.links = args.links;
  settings.conversion.member = args.member;
  if (args.text == "windows-1252") settings.conversion.text = TextEncoding::windows_1252;
  // How the warnings name the listing.
  const std::string listing_name = args.listing == "-"    ? std::string("(standard input)")
                                   : args.listing.empty() ? std::string(listing_file_name)
                                                          : args.listing;
  settings.conversion.on_separator_in_value = [&](std::int64_t line) {
    view.finish();
    write_text(stderr, "mess2rc-cli: warning: line " + std::to_string(line) + " of the listing " +
                           listing_name +
                           " has a value holding the separator byte 0xAC or a line end; RomCenter "
                           "will split that row wrongly\n");
  };

  Run job(std::move(settings));
  InterruptibleRun interruptible(job);
  ConversionResult result;
  const auto tell_kept_files = [&] {
    if (args.keep_work_files && !job.work_folder().empty())
      write_text(stderr, "mess2rc-cli: the work files are kept in " + job.work_folder() + "\n");
  };
  try {
    result = job.execute(view);
  } catch (...) {
    view.finish();
    tell_kept_files();
    throw;
  }
  view.finish();
  tell_kept_files();

  if (result.lossy_values > 0)
    write_text(stderr, "mess2rc-cli: warning: " + std::to_string(result.lossy_values) +
                           (result.lossy_values == 1 ? " value" : " values") + " of the listing " +
                           listing_name +
                           " lost characters that Windows-1252 lacks or that would cut a row, "
                           "written as ? (the first on "
                           "line " +
                           std::to_string(result.first_lossy_line) + ")\n");

  // With the data file on standard output, the closing line goes to the
  // terminal instead.
  std::FILE* summary = result.data_file == "-" ? stderr : stdout;
  write_text(summary, summary_line(result) + changes_summary(result.changes));
  if (!args.changes.empty()) {
    // The list is a report: a failure to write it is told, and the data
    // file, in place already, stays.
    try {
      OutputFile list(args.changes);
      list.write(changes_list(result.changes));
      list.commit();
    } catch (const std::exception& e) {
      write_text(stderr,
                 std::string("mess2rc-cli: warning: the list of changes was not written: ") +
                     e.what() + "\n");
    }
  }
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
  mess2rc::prepare_process();
  CLI::App app{
      "Converts an emulator's -listxml listing into the RomCenter 2 data file\n"
      "\"Mess bios v0.88.dat\", one row per ROM image.",
      "mess2rc-cli"};
  app.set_version_flag("--version", std::string("mess2rc-cli ") + MESS2RC_VERSION);
  // The manual page is made from this text (help2man): "Exit status:" and
  // "Examples:" become its sections, an example to a line after its "$ ".
  app.footer(
      "Exit status:\n"
      "  0    the data file is complete and in place\n"
      "  1    the conversion failed; the reason, naming the file, is on standard error\n"
      "  2    usage error\n"
      "  130  interrupted (Ctrl+C)\n"
      "Unless the status is 0, the earlier data file is kept as it was.\n\n"
      "Examples:\n"
      "  $ mess2rc-cli --emulator /usr/games/mame --romcenter ~/RomCenter\n"
      "  $ mess2rc-cli --listing GameList.xml --output 'Mess bios v0.88.dat'\n"
      "  $ mame -listxml | mess2rc-cli --listing - --output out.dat\n"
      "  $ mess2rc-cli --listing GameList.xml --links --text windows-1252 --output out.dat\n"
      "  $ mess2rc-cli --softlist /usr/share/games/mame/hash --romcenter ~/RomCenter\n");

  Arguments args;
  auto* source = app.add_option_group("source", "What to convert (one of):");
  auto* listing = source->add_option("--listing", args.listing,
                                     "Convert this existing listing; - reads standard input");
  auto* emulator =
      source->add_option("--emulator", args.emulator,
                         "Run this emulator with -listxml, capture its listing and convert it");
  source
      ->add_option(
          "--softlist", args.softlist,
          "Instead, write a data file for each software list: PATH is a list (hash/*.xml) or a "
          "folder of them; each list gives datas/\"Mess softlist <list name>.dat\" (--output "
          "takes one list)")
      ->type_name("PATH");
  source->require_option(1);

  auto* target = app.add_option_group("target", "Where the data file goes (one of):");
  target->add_option(
      "--romcenter", args.romcenter,
      "RomCenter folder: writes its datas/\"Mess bios v0.88.dat\" (datas must exist)");
  target->add_option("--output", args.output, "Write the data file here; - writes standard output");
  target->require_option(1);

  app.add_option("--member", args.member,
                 "With --listing: the member of a zip or 7z listing to read (default: its one "
                 "member whose name ends in .xml)")
      ->type_name("NAME")
      ->needs(listing);
  app.add_option("--changes", args.changes,
                 "Write what changed since the earlier data file here, one system a line "
                 "(+ added, - removed, ~ changed); - writes standard output")
      ->type_name("FILE");
  app.add_option("--workdir", args.workdir,
                 "Folder for the work files extract.bat/extract.sh and GameList.xml "
                 "(default: a private folder under the system's temporary folder)")
      ->needs(emulator);
  app.add_option("--timeout", args.timeout_text,
                 "Stop the emulator after this many seconds (default 600)")
      ->type_name("SECONDS")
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

  const std::vector<std::string> arguments = mess2rc::utf8_arguments(argc, argv);
#ifdef _WIN32
  // The hidden copy that cleans up after this program, should it be ended
  // outright; never a user's command.
  if (arguments.size() > 1 && arguments[1] == mess2rc::watchdog_argument)
    return mess2rc::watchdog_main(arguments);
  mess2rc::enable_run_folder_watchdogs();
#endif
  std::vector<KnownOption> known = {{"--help", false}, {"-h", false}, {"--version", false}};
  for (const CLI::App* group :
       {static_cast<const CLI::App*>(&app), static_cast<const CLI::App*>(source),
        static_cast<const CLI::App*>(target)}) {
    for (const CLI::Option* option : group->get_options()) {
      for (const std::string& name : option->get_lnames())
        known.push_back({"--" + name, option->get_type_size() != 0});
      for (const std::string& name : option->get_snames())
        known.push_back({"-" + name, option->get_type_size() != 0});
    }
  }
  if (const std::string message = unknown_option_message(arguments, known); !message.empty()) {
    mess2rc::write_text(stderr,
                        "mess2rc-cli: " + message + "\nRun with --help for more information.\n");
    return exit_usage;
  }

  try {
    // CLI11 takes the arguments last first, without the program's name.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : exit_usage;
  }
  if (!args.timeout_text.empty()) {
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(args.timeout_text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || seconds < 1 || seconds > max_timeout_seconds) {
      mess2rc::write_text(stderr, "mess2rc-cli: --timeout takes a number of seconds, from 1 to " +
                                      std::to_string(max_timeout_seconds) + " (a week); not " +
                                      args.timeout_text + "\n");
      return exit_usage;
    }
    args.timeout_seconds = seconds;
  }

  if (args.changes == "-" && args.output == "-") {
    mess2rc::write_text(stderr,
                        "mess2rc-cli: --changes - and --output - would both write standard output: "
                        "give --changes a file\nRun with --help for more information.\n");
    return exit_usage;
  }
  try {
    mess2rc::watch_for_interrupts(on_interrupt);
    const int status = args.softlist.empty()
                           ? run(args)
                           : mess2rc::run_softlist({args.softlist, args.romcenter, args.output,
                                                    args.quiet, args.changes},
                                                   interrupted);
    mess2rc::interrupt_cleanup_done();
    return status;
  } catch (const std::bad_alloc&) {
    mess2rc::write_text(stderr, "mess2rc-cli: not enough memory; the data file was not changed\n");
  } catch (const std::system_error& e) {
    // A thread, a lock: what() alone ("Resource temporarily unavailable")
    // would not say what ran short.
    mess2rc::write_text(stderr, std::string("mess2rc-cli: the system refused a thread or another "
                                            "resource (") +
                                    e.what() + "); the data file was not changed\n");
  } catch (const std::exception& e) {
    mess2rc::interrupt_cleanup_done();
    if (interrupted || dynamic_cast<const mess2rc::Interrupted*>(&e)) {
      mess2rc::write_text(stderr, "mess2rc-cli: interrupted; the data file was not changed\n");
      return exit_interrupted;
    }
    mess2rc::write_text(stderr, "mess2rc-cli: " + with_advice(e) + "\n");
  }
  mess2rc::interrupt_cleanup_done();
  return exit_failure;
}
