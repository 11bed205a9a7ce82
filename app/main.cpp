// mess2rc.exe: the wizard. The program ends when its last window closes
// (the notes window may outlive the main window).
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/widgets.h"
#include "base/text.h"
#include "capture/watchdog_win.h"

namespace {

std::vector<std::string> utf8_arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(mess2rc::to_utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  // The hidden copy that removes a run's work folder should the wizard be
  // ended outright (Task Manager, or SIGTERM under Wine); never a user's
  // command.
  const std::vector<std::string> arguments = utf8_arguments();
  if (arguments.size() > 1 && arguments[1] == mess2rc::watchdog_argument)
    return mess2rc::watchdog_main(arguments);
  mess2rc::enable_run_folder_watchdogs();

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  mess2rc::Form1 form;
  mess2rc::set_last_form_closed_handler([&form] { PostQuitMessage(form.exit_status()); });
  if (!form.create(show_command)) return 1;
  return mess2rc::run_message_loop();
}
