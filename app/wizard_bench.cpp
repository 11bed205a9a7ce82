// mess2rc-wizard-bench --listing FILE --romcenter DIR
// mess2rc-wizard-bench --emulator EXE --romcenter DIR
//
// Drives the real wizard window through one run and reports it. With
// --listing, the run converts a listing that is already captured, so that the
// emulator's own time is left out (the conversion pass reads FILE in place
// of the emulator's output); with --emulator, it is the program's own run,
// EXE going into the emulator field. Either way the RomCenter field is set to
// DIR, the run button is clicked, and the window's messages are pumped until
// the run ends. Prints one line: the seconds from the click to the end step,
// the rows in the list, and the process's peak memory. Exits 1 when the run
// fails (the error goes to standard error). bench/wizard_bench.sh compares it
// with mess2rc-cli.
#include "app/main_window.h"
#include "app/widgets.h"
#include "conversion/conversion_pass.h"
// psapi.h needs windows.h, which main_window.h brings.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mess2rc-wizard-bench --listing FILE --romcenter DIR\n"
               "       mess2rc-wizard-bench --emulator EXE --romcenter DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string listing, emulator, romcenter;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--listing")) {
      listing = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--emulator")) {
      emulator = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--romcenter")) {
      romcenter = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (argc % 2 != 1 || romcenter.empty() || listing.empty() == emulator.empty()) return usage();

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  std::string error;
  mess2rc::Form1Options options;
  options.show_error = [&error](HWND, const std::string& message) { error = message; };
  options.listing = listing;
  mess2rc::Form1 form(options);
  if (!form.create(SW_SHOWNORMAL)) {
    std::fprintf(stderr, "mess2rc-wizard-bench: cannot create the window\n");
    return 1;
  }
  mess2rc::win::set_window_text(form.control(mess2rc::Form1::Text1), romcenter);
  if (!emulator.empty())
    mess2rc::win::set_window_text(form.control(mess2rc::Form1::Text2), emulator);

  const auto start = std::chrono::steady_clock::now();
  SendMessageW(form.control(mess2rc::Form1::Command1), BM_CLICK, 0, 0);
  MSG message;
  while (form.running() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!error.empty()) {
    std::fprintf(stderr, "mess2rc-wizard-bench: %s\n", error.c_str());
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  const int rows = mess2rc::win::ListView(form.control(mess2rc::Form1::ListView1)).item_count();
  std::printf("seconds=%.3f rows=%d peak_working_set_mb=%.1f peak_commit_mb=%.1f\n", seconds, rows,
              static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0,
              static_cast<double>(memory.PeakPagefileUsage) / 1048576.0);
  return 0;
}
