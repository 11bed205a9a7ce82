// mess2rc.exe: the wizard. The program ends when its last window closes
// (the notes window may outlive the main window).
#include "app/main_window.h"
#include "app/widgets.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show_command) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  mess2rc::set_last_form_closed_handler([] { PostQuitMessage(0); });

  mess2rc::Form1 form;
  if (!form.create(show_command)) return 1;
  return mess2rc::run_message_loop();
}
