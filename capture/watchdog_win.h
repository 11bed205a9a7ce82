// Wine ends a Windows program at once on SIGTERM, and Windows does the same
// on TerminateProcess (Task Manager's End task): no handler runs, and a
// capture's run folder, with a listing of up to 270 MB, would stay in the
// temporary folder until the next capture there. So while a run folder
// exists, a hidden second copy of the program waits for the first to end,
// stops a Linux emulator under Wine with all it started (no job holds them),
// and then removes that folder by the sweep's rules, unless its work files
// are to be kept.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mess2rc {

// The first argument of the watchdog's command line. No front end's parser
// offers it: the program hands such a command line to watchdog_main() first.
inline constexpr std::string_view watchdog_argument = "--mess2rc-run-folder-watchdog";

// Lets the runs of this process start watchdogs, as copies of its own
// executable. Off until called: only a program whose main() knows
// watchdog_argument may be started with it.
void enable_run_folder_watchdogs();

class RunFolderWatchdog {
 public:
  // Starts the watchdog of `folder`, a run folder; nullptr when watchdogs are
  // off or it cannot be started (the next capture's sweep is then the only
  // cleanup after an abrupt end). With keep_folder it leaves the folder.
  static std::unique_ptr<RunFolderWatchdog> start(const std::string& folder,
                                                  bool keep_folder = false);
  // Ends the watchdog: the run itself has removed its folder, or keeps it.
  ~RunFolderWatchdog();
  RunFolderWatchdog(const RunFolderWatchdog&) = delete;
  RunFolderWatchdog& operator=(const RunFolderWatchdog&) = delete;

 private:
  explicit RunFolderWatchdog(void* process) : process_(process) {}
  void* process_;
};

// The environment variable that hands the watchdog its run folder: the
// folder's random name stays out of command lines, which every user can read.
inline constexpr std::wstring_view watchdog_folder_variable = L"MESS2RC_WATCHDOG_FOLDER";

// The watchdog itself: `arguments` as the program got them (the program's
// name, watchdog_argument, the parent's process id and creation time, and
// "keep" when the folder stays), its run folder in watchdog_folder_variable.
// Returns the exit status: 2 for a command line or a folder it refuses.
int watchdog_main(const std::vector<std::string>& arguments);

// `argument` quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace mess2rc
