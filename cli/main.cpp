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
#include "base/path.h"
#include "base/printable.h"
#include "capture/capture.h"
#include "capture/run.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "cli/softlist_command.h"
#include "cli/terminal_view.h"
#include "cli/usage.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "conversion/run_report.h"
#include "softlist/software_lists.h"
#ifdef _WIN32
#include "capture/watchdog_win.h"
#endif

namespace {

// main binds CLI11's options to these fields by reference, so the object has to stay in place
// until parsing is over. Values arrive unchecked; combination_mistake is what lets run and the
// software list branch rely on them.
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
  // The number is kept as typed so that combination_mistake can check it whole and quote it back.
  // main converts it into timeout_seconds only after that check; without the option the default
  // above stands.
  std::string timeout_text;
  bool keep_work_files = false;
  bool quiet = false;
  bool links = false;
  // run looks only at whether this is empty, and takes a filled one to mean Windows-1252. That
  // holds because combination_mistake has already refused other encodings.
  std::string text;
  std::vector<std::string> skip;     // each a comma-separated list of kinds
  std::vector<std::string> systems;  // shell-style patterns
  std::string format;
  std::vector<std::string> lists;  // shell-style patterns on software list names
};

// The help footer in main lists these same numbers for users and scripts, and run_softlist returns
// 1 and 130 as plain literals, so a change here has to be made in those places too.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;  // as shells report a Ctrl+C

// 604800 seconds, which fits even where long has 32 bits, as on Windows.
constexpr long max_timeout_seconds = 7L * 24 * 3600;

// "1 row", "2 rows".
std::string count_of(std::int64_t count, const char* noun) {
  // The plural is made by adding "s", so the noun has to be one that takes it: 0 gives "0 rows", 1
  // gives "1 row".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Without its line end: a name in it is escaped whole, line feeds too.
std::string summary_line(const mess2rc::ConversionResult& result) {
  const std::string written = result.format == mess2rc::DataFileFormat::logiqx
                                  ? mess2rc::xml_data_file_contents(result)
                                  : count_of(result.rows_written, "row");
  return written + " written from " + count_of(result.lines_read, "listing line") + " to " +
         (result.data_file == "-" ? std::string("standard output") : result.data_file);
}

// Nothing sets this back to false, so one interrupt counts for the rest of the process: the views
// poll it, InterruptibleRun checks it, and main uses it to choose the exit status.
std::atomic<bool> interrupted{false};
// Guards current_run. It is held while the run is being told to stop, so the run can't be
// destroyed in the middle of that call.
std::mutex run_mutex;
mess2rc::Run* current_run = nullptr;

// The flag is set before the lock is taken. An interrupt that comes before the run is registered
// is then seen by InterruptibleRun's constructor, and one that comes after finds the pointer. When
// the two overlap both may call interrupt(), so Run has to accept a second call. Because it waits
// on a mutex, this needs an ordinary thread, not a signal handler's context.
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
  // Waits for an on_interrupt that is already using the run, then withdraws the pointer. The Run
  // must therefore be destroyed after this object.
  ~InterruptibleRun() {
    std::lock_guard lock(run_mutex);
    current_run = nullptr;
  }
  // A copy's destructor would clear current_run while the original still counts on being
  // registered.
  InterruptibleRun(const InterruptibleRun&) = delete;
  InterruptibleRun& operator=(const InterruptibleRun&) = delete;
};

// A list of changes is written only when a comparison was made, so that a
// script can tell "nothing changed" (an empty list) from "nothing compared".
void tell_changes_not_written(const std::string& changes_file,
                              const mess2rc::DataFileChanges& changes) {
  using mess2rc::DataFileChanges;
  // Silent when no list was asked for, and when a comparison was made; what remains is a list that
  // was asked for but has nothing to be based on.
  if (changes_file.empty() || changes.outcome == DataFileChanges::Outcome::compared) return;
  const std::string name = changes_file == "-" ? "standard output" : changes_file;
  mess2rc::write_text(
      stderr, "mess2rc-cli: the list of changes was not written to " + mess2rc::printable(name) +
                  (changes.outcome == DataFileChanges::Outcome::no_earlier_file
                       ? ": there was no earlier data file to compare with"
                       : ": the comparison could not be made") +
                  (changes_file == "-" ? "\n" : "; a list there from before is left as it was\n"));
}

// Carries out one conversion of a listing or an emulator's output. It returns 0 or throws: main
// turns the exceptions into messages and exit statuses. combination_mistake must have passed the
// arguments first, since they are copied into the settings without another check.
int run(const Arguments& args) {
  using namespace mess2rc;
  TerminalView view(!args.quiet && is_terminal(stderr), interrupted, args.emulator);
  RunSettings settings;
  settings.listing = args.listing;
  settings.emulator = args.emulator;
  // Left unset when the destination is --output, so that a folder isn't mistaken for one that was
  // given.
  if (!args.romcenter.empty()) settings.romcenter_dir = args.romcenter;
  settings.output = args.output;
  settings.work_parent = args.workdir;
  settings.timeout = std::chrono::seconds(args.timeout_seconds);
  settings.keep_work_files = args.keep_work_files;
  settings.conversion.links = args.links;
  settings.conversion.member = args.member;
  settings.conversion.changes_file = args.changes;
  // Every --skip adds to the same selection, so "--skip clones --skip nodump" leaves out both
  // kinds. Unknown kinds were refused by combination_mistake with a usage error, before any work
  // began.
  for (const std::string& kinds : args.skip)
    add_skipped_kinds(settings.conversion.selection, kinds);
  settings.conversion.selection.systems = args.systems;
  if (args.format == "logiqx") settings.conversion.format = DataFileFormat::logiqx;
  if (!args.text.empty()) settings.conversion.text = TextEncoding::windows_1252;
  // How the warnings name the listing: as the user knows it, not by the
  // work file the emulator wrote it into, which is gone by then.
  const std::string listing_name = args.listing == "-"    ? std::string("(standard input)")
                                   : args.listing.empty() ? "that " + args.emulator + " wrote"
                                                          : args.listing;
  Run job(std::move(settings));
  // Declared after job so that it is destroyed before it: current_run is cleared while the Run
  // still exists, also when an exception leaves this function.
  InterruptibleRun interruptible(job);
  ConversionResult result;
  // Asks job for the folder when called, not when defined, because the path is wanted after
  // execute has ended. Without a work folder it says nothing.
  const auto tell_kept_files = [&] {
    if (args.keep_work_files && !job.work_folder().empty())
      write_text(stderr,
                 "mess2rc-cli: the work files are kept in " + printable(job.work_folder()) + "\n");
  };
  // The progress line has to be cleared before anything else is written to the terminal, or the
  // message would start on top of it. The exception then goes on to main unchanged, after the user
  // has been told where kept files are.
  try {
    result = job.execute(view);
  } catch (...) {
    view.finish();
    tell_kept_files();
    throw;
  }
  view.finish();
  tell_kept_files();

  // With the data file or the list of changes on standard output, the
  // closing lines go to standard error instead.
  std::FILE* summary = result.data_file == "-" || args.changes == "-" ? stderr : stdout;
  // tell_report writes the notes and warnings to standard error itself and returns just the
  // summary lines. Building this text first therefore puts the warnings ahead of the closing
  // lines.
  const std::string closing =
      printable(summary_line(result)) + "\n" + tell_report(conversion_report(result, listing_name));
  write_text(summary, closing);
  tell_changes_not_written(args.changes, result.changes);
  return 0;
}

// The run's errors advise no option; the command line has these.
std::string with_advice(const std::exception& e) {
  // The error's type, not its text, decides which hint is added, so rewording a message elsewhere
  // does no harm. Other errors come back as they are.
  std::string message = e.what();
  if (dynamic_cast<const mess2rc::EmulatorTimeout*>(&e))
    message += "; allow it more time with --timeout SECONDS";
  else if (dynamic_cast<const mess2rc::WorkFolderError*>(&e))
    message += "; choose another work folder with --workdir DIR";
  else if (const auto* list = dynamic_cast<const mess2rc::SoftwareListGiven*>(&e))
    message += list->several()
                   ? "; --softlist DIR converts the lists of the emulator's hash folder instead"
                   : "; convert it with --softlist instead";
  return message;
}

// The names people write Windows-1252 by, in any letter case.
bool names_windows_1252(std::string text) {
  // Folds ASCII letters by hand, so the locale has no say: "CP1252" becomes "cp1252". Other bytes
  // are left alone, and "windows 1252" with a space is not accepted.
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text == "windows-1252" || text == "cp1252" || text == "windows1252";
}

// The run's settings that only some sources take, and the source and
// destination, each given once: the mistake in words, or empty.
std::string combination_mistake(const Arguments& args, const CLI::App& app) {
  // Counts occurrences on the command line, so an option given with an empty value still counts as
  // given. CLI11 throws for a name it doesn't know, so the names used here must match those added
  // in main.
  const auto given = [&](const char* name) { return app.get_option(name)->count() > 0; };
  std::vector<std::string> sources;
  for (const char* name : {"--listing", "--emulator", "--softlist"})
    if (given(name)) sources.push_back(name);
  if (sources.empty())
    return "give what to convert: --listing FILE, --emulator PATH or --softlist PATH";
  // With all three given, the message names the first two in the order of the loop above.
  if (sources.size() > 1) return "give one source, not both " + sources[0] + " and " + sources[1];
  const bool romcenter = given("--romcenter");
  const bool output = given("--output");
  if (!romcenter && !output)
    return "give where the data file goes: --romcenter DIR or --output FILE";
  if (romcenter && output) return "give one destination, not both --romcenter and --output";
  if (given("--member") && !given("--listing"))
    return "--member requires --listing: it names a member of a zip or 7z listing";
  // These options act on a process that only --emulator starts; refusing them elsewhere tells the
  // user that they would have had no effect.
  if (!given("--emulator")) {
    if (given("--workdir"))
      return "--workdir requires --emulator: it holds the emulator's work files";
    if (given("--timeout")) return "--timeout requires --emulator: it limits the emulator's run";
    if (given("--keep-work-files"))
      return "--keep-work-files requires --emulator: it keeps the emulator's work files";
  }
  if (given("--softlist")) {
    // A folder may hold many lists, each with a data file of its own, which one --output path
    // can't take. A single list with --output passes.
    if (output && mess2rc::is_directory(args.softlist))
      return mess2rc::softlist_folder_to_one_file(args.softlist);
    if (args.links)
      return "--links does not go with --softlist: a software list's rows always name each "
             "software's parent";
    if (given("--text"))
      return "--text does not go with --softlist: a software list's data file is always "
             "written in Windows-1252";
    if (given("--systems"))
      return "--systems does not go with --softlist: it chooses among the systems of an "
             "emulator's listing (--lists chooses software lists)";
    for (const std::string& kinds : args.skip) {
      mess2rc::Selection kinds_given;
      try {
        // Parsed into a fresh selection for each --skip, just to see which kinds it names.
        // "clones,nodump" passes; "clones,bios" is refused because of bios, which has no meaning
        // for a software list.
        mess2rc::add_skipped_kinds(kinds_given, kinds);
      } catch (const mess2rc::Error&) {
        continue;  // told below
      }
      for (const auto rule : {mess2rc::SelectionRule::devices, mess2rc::SelectionRule::bios,
                              mess2rc::SelectionRule::mechanical})
        if (kinds_given.skips(rule))
          return "--skip devices, bios and mechanical choose among an emulator's systems; a "
                 "software list's --skip takes clones and nodump";
    }
  } else if (given("--lists")) {
    return "--lists requires --softlist: it chooses the software lists of a folder";
  }
  // A trial parse whose selection is thrown away. It makes a misspelt kind a usage error with
  // status 2 here, instead of a failed conversion with status 1 later.
  for (const std::string& kinds : args.skip) {
    mess2rc::Selection checked;
    try {
      mess2rc::add_skipped_kinds(checked, kinds);
    } catch (const mess2rc::Error& e) {
      return e.what();
    }
  }
  if (given("--format")) {
    // The comparison is exact, so "Logiqx" is refused. run tests for "logiqx" alone and treats the
    // rest as the default, which makes this check the one place where a wrong name is caught.
    if (args.format != "romcenter" && args.format != "logiqx")
      return "--format takes romcenter (RomCenter 2's data file, the default) or logiqx (the "
             "XML data file other ROM managers read); not " +
             args.format;
    if (args.format == "logiqx") {
      if (args.links)
        return "--links does not go with --format logiqx: the XML data file names each "
               "system's parent and BIOS always";
      if (given("--text"))
        return "--text does not go with --format logiqx: the XML data file keeps the listing's "
               "text as it is";
    }
  }
  // Both texts would end up mixed in one stream. This applies to every source, software lists
  // included.
  if (args.changes == "-" && args.output == "-")
    return "--changes - and --output - would both write standard output: give --changes a file";
  if (given("--text") && !names_windows_1252(args.text))
    return "--text takes windows-1252 (or cp1252), the one encoding it writes; not " + args.text;
  if (!args.timeout_text.empty()) {
    char* end = nullptr;
    // strtol reports an overflow through errno but doesn't reset it on success, so a value left
    // from an earlier call would make a good number look too large.
    errno = 0;
    const long seconds = std::strtol(args.timeout_text.c_str(), &end, 10);
    // The end pointer catches text that isn't wholly a number: "90s" stops at the "s", and "abc"
    // at its first letter. The range then refuses 0, negative numbers and 604801, while 604800
    // passes.
    if (*end != '\0' || errno == ERANGE || seconds < 1 || seconds > max_timeout_seconds)
      return "--timeout takes a number of seconds, from 1 to " +
             std::to_string(max_timeout_seconds) + " (a week); not " + args.timeout_text;
  }
  return {};
}

// Returns the status as well as writing the message, so that main can end with a single return
// statement.
int usage_error(const std::string& mistake) {
  mess2rc::write_text(
      stderr, "mess2rc-cli: " + mess2rc::printable_message(mistake) + "; see mess2rc-cli --help\n");
  return exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
  mess2rc::prepare_process();
  CLI::App app{"", "mess2rc-cli"};
  app.formatter(std::make_shared<mess2rc::HelpFormatter>(
      "Converts an emulator's -listxml listing into the RomCenter 2 data file\n"
      "\"Mess bios v0.88.dat\", one row per ROM image, and software lists into\n"
      "data files of their own.\n"
      "\n"
      "One source, one destination: give one of --listing, --emulator and\n"
      "--softlist, and one of --romcenter and --output.\n"));
  app.set_help_flag("-h,--help", "Show this help and exit")->group("Other options");
  app.set_version_flag("--version", std::string("mess2rc-cli ") + MESS2RC_VERSION,
                       "Show the version and exit")
      ->group("Other options");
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
#ifdef _WIN32
      "  > mess2rc-cli.exe --emulator C:\\mess\\messgui.exe --romcenter C:\\RomCenter\n"
      "  > mess2rc-cli.exe --listing GameList.xml --output \"Mess bios v0.88.dat\"\n"
      "  > mame.exe -listxml | mess2rc-cli.exe --listing - --output out.dat\n"
      "  > mess2rc-cli.exe --listing list.xml --links --text windows-1252 --output o.dat\n"
      "  > mess2rc-cli.exe --softlist C:\\mess\\hash --romcenter \"D:\\Emu\\RomCenter 2\""
#else
      "  $ mess2rc-cli --emulator /usr/games/mame --romcenter ~/RomCenter\n"
      "  $ mess2rc-cli --listing GameList.xml --output 'Mess bios v0.88.dat'\n"
      "  $ mame -listxml | mess2rc-cli --listing - --output out.dat\n"
      "  $ mess2rc-cli --listing list.xml --links --text windows-1252 --output o.dat\n"
      "  $ mess2rc-cli --softlist /usr/share/games/mame/hash --romcenter ~/RomCenter"
#endif
  );

  // Has to outlive app.parse, which writes through the references taken by the options below.
  // Those options don't state which of them exclude or need each other; combination_mistake checks
  // that after parsing, with messages that give the reason.
  Arguments args;
  const std::string others = "Other options";
  const std::string sources = "What to convert (one of)";
  const std::string destinations = "Where the data file goes (one of)";
  app.add_option("--listing", args.listing,
                 "Convert this listing, captured earlier; - reads standard input")
      ->type_name("FILE")
      ->group(sources);
  app.add_option("--emulator", args.emulator,
                 "Run this emulator program with -listxml, capture its listing and convert it")
      ->type_name("PATH")
      ->group(sources);
  app.add_option("--softlist", args.softlist,
                 "Write a data file for each software list: PATH is a list (hash/*.xml) or a "
                 "folder of them; each list gives datas/\"Mess softlist <list name>.dat\"")
      ->type_name("PATH")
      ->group(sources);
  app.add_option("--romcenter", args.romcenter,
                 "The RomCenter folder: the data file goes into its datas folder, which must "
                 "exist")
      ->type_name("DIR")
      ->group(destinations);
  app.add_option("--output", args.output,
                 "Write the data file here instead; - writes standard output (with --softlist, "
                 "one list only)")
      ->type_name("FILE")
      ->group(destinations);
  app.add_option("--member", args.member,
                 "With --listing: the member of a zip or 7z listing to read (default: its one "
                 "member whose name ends in .xml)")
      ->type_name("NAME")
      ->group(others);
  app.add_option("--changes", args.changes,
                 "Write what changed since the earlier data file here, one system a line "
                 "(+ added, - removed, ~ changed); - writes standard output")
      ->type_name("FILE")
      ->group(others);
  app.add_option("--workdir", args.workdir,
                 "With --emulator: the folder in which the run makes a private folder for its "
                 "work files (default: the system's temporary folder)")
      ->type_name("DIR")
      ->group(others);
  app.add_option("--timeout", args.timeout_text,
                 "With --emulator: stop the emulator after this many seconds (default 600)")
      ->type_name("SECONDS")
      ->group(others);
  app.add_flag("--keep-work-files", args.keep_work_files,
               "With --emulator: leave the work files in place after the run")
      ->group(others);
  app.add_flag("--links", args.links,
               "Name each system's parent (cloneof) and BIOS (romof) in its rows, for split and "
               "merged sets")
      ->group(others);
  app.add_option("--text", args.text,
                 "windows-1252 (or cp1252): decode XML references and write the text as "
                 "Windows shows it (default: values as they stand in the listing)")
      ->type_name("ENCODING")
      ->group(others);
  app.add_option("--format", args.format,
                 "romcenter (the default): RomCenter 2's data file; logiqx: the XML data file "
                 "of ClrMamePro, RomVault and others, with hashes and disks, named Mess bios "
                 "v0.88.xml in the datas folder")
      ->type_name("FORMAT")
      ->group(others);
  app.add_option("--skip", args.skip,
                 "Leave out these kinds, separated by commas: devices, bios, mechanical, "
                 "clones (systems and their ROMs), nodump (ROMs never dumped)")
      ->type_name("KIND,...")
      ->group(others);
  app.add_option("--systems", args.systems,
                 "Keep only the systems whose name matches this shell pattern (such as "
                 "\"coco*\"); repeat it to keep more")
      ->type_name("PATTERN")
      ->group(others);
  app.add_option("--lists", args.lists,
                 "With --softlist and a folder: convert only the lists whose file name (without "
                 ".xml) matches this shell pattern; repeat it to keep more")
      ->type_name("PATTERN")
      ->group(others);
  app.add_flag("-q,--quiet", args.quiet, "No progress bar")->group(others);

  std::vector<std::string> arguments = mess2rc::utf8_arguments(argc, argv);
#ifdef _WIN32
  // As a Windows program: /? asks for the help, and a path pasted as
  // Explorer's "Copy as path" gives it, in double quotes, is the path. A
  // folder's closing backslash before the closing quote ("C:\RomCenter 2\")
  // reaches the program as a quote of its own (C:\RomCenter 2"): its folder.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string& arg = arguments[i];
    if (arg == "/?") arg = "--help";
    arg = mess2rc::unquoted_path(std::move(arg));
    // Only a quote that is the sole one and stands last is replaced: C:\RomCenter 2" becomes
    // C:\RomCenter 2\. The length test keeps a lone quote from turning into a backslash.
    if (arg.size() >= 2 && arg.back() == '"' && arg.find('"') == arg.size() - 1) arg.back() = '\\';
  }
  // The hidden copy that cleans up after this program, should it be ended
  // outright; never a user's command.
  if (arguments.size() > 1 && arguments[1] == mess2rc::watchdog_argument)
    return mess2rc::watchdog_main(arguments);
  // Comes after the test for the hidden copy, which has returned by now and so doesn't enable
  // watchdogs of its own.
  mess2rc::enable_run_folder_watchdogs();
#endif
  // Must follow the last add_option or add_flag, because the known options are read from app, and
  // must come before the parse so that its wording is used instead of CLI11's.
  if (const std::string mistake = mess2rc::argument_mistake(arguments, mess2rc::known_options(app));
      !mistake.empty())
    return usage_error(mistake);

  try {
    // CLI11 takes the arguments last first, without the program's name.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    // Help and version requests arrive as exceptions derived from CLI::ParseError, so their
    // handlers stand before the general one; otherwise --help would end as a usage error.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    mess2rc::write_text(stdout, app.help());
    return 0;
  } catch (const CLI::CallForVersion&) {
    mess2rc::write_text(stdout, std::string("mess2rc-cli ") + MESS2RC_VERSION + "\n");
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(mess2rc::parse_error_text(e));
  }
  if (const std::string mistake = combination_mistake(args, app); !mistake.empty())
    return usage_error(mistake);
  // The text has already passed the checks in combination_mistake, so the end pointer and errno
  // need no second look.
  if (!args.timeout_text.empty())
    args.timeout_seconds = std::strtol(args.timeout_text.c_str(), nullptr, 10);

  try {
    mess2rc::watch_for_interrupts(on_interrupt);
    int status = 0;
    if (args.softlist.empty()) {
      status = run(args);
    } else {
      // Initialised by position, in the order of SoftlistCommand's members. Most are strings, so a
      // swapped pair would still compile.
      mess2rc::SoftlistCommand command{args.softlist, args.romcenter, args.output, args.quiet,
                                       args.changes};
      command.options.xml = args.format == "logiqx";
      mess2rc::Selection selection;
      for (const std::string& kinds : args.skip) mess2rc::add_skipped_kinds(selection, kinds);
      // Only these two kinds are passed on, as combination_mistake has refused the other three for
      // software lists.
      command.options.skip_clones = selection.skips(mess2rc::SelectionRule::clones);
      command.options.skip_nodump = selection.skips(mess2rc::SelectionRule::nodump);
      command.lists = args.lists;
      status = mess2rc::run_softlist(command, interrupted);
    }
    // Also reached when run_softlist returns 1 or 130, since it reports an interruption by its
    // status rather than by an exception.
    mess2rc::interrupt_cleanup_done();
    return status;
  } catch (const std::bad_alloc&) {
    // This handler and the next stand before the one for std::exception, their base class, which
    // would otherwise take both. They use their own wording and then leave through exit_failure at
    // the end.
    mess2rc::write_text(stderr, "mess2rc-cli: not enough memory; the data file was not changed\n");
  } catch (const std::system_error& e) {
    // A thread, a lock: what() alone ("Resource temporarily unavailable")
    // would not say what ran short.
    mess2rc::write_text(stderr, std::string("mess2rc-cli: the system refused a thread or another "
                                            "resource (") +
                                    e.what() + "); the data file was not changed\n");
  } catch (const std::exception& e) {
    mess2rc::interrupt_cleanup_done();
    // The flag is tested besides the exception's type: once Ctrl+C was pressed, whatever error the
    // stopping run ends with is reported as an interruption, with status 130.
    if (interrupted || dynamic_cast<const mess2rc::Interrupted*>(&e)) {
      mess2rc::write_text(stderr, "mess2rc-cli: interrupted; the data file was not changed\n");
      return exit_interrupted;
    }
    mess2rc::write_text(stderr,
                        "mess2rc-cli: " + mess2rc::printable_message(with_advice(e)) + "\n");
  }
  mess2rc::interrupt_cleanup_done();
  return exit_failure;
}
