// Driving the wizard's real windows inside the test process: pumping their
// messages, clicking as a user would, a file dialog double, and screenshots.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/path_selection.h"
#include "app/win_util.h"

namespace mess2rc::testing {

// Once per process: common controls, and the last-window hook recorded
// instead of ending the message loop.
void init_windows();
// How often the last window of the program closed since init_windows().
int last_window_closed_count();

// Dispatches messages until done() holds or the time is up; false on timeout.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Dispatches what is queued now, then waits a little for the painting.
void pump_for(std::chrono::milliseconds duration);

// A click as the mouse gives it: button down and up inside the control.
void click(HWND control);
void choose_menu(HWND window, int id);

// Saves what the screen shows of a top-level window (frame included) as a
// PNG under the test's working folder, in "screenshots".
void save_screenshot(HWND window, const std::string& name);

// The dialogs' double: records each request and answers from one script,
// whichever dialog asks (nothing = the user cancelled).
class FakeFileDialog final : public FileDialog {
 public:
  std::optional<std::string> show_open(HWND owner, const OpenFileSettings& settings) override;
  std::optional<std::string> show_folder(HWND owner, const FolderSettings& settings) override;
  std::optional<std::string> show_save(HWND owner, const OpenFileSettings& settings) override;
  std::vector<std::optional<std::string>> answers;
  std::vector<OpenFileSettings> requests;
  std::vector<FolderSettings> folder_requests;
  std::vector<OpenFileSettings> save_requests;

 private:
  std::optional<std::string> next_answer();
};

// A Unix path of the build as the Windows programs see it (drive Z:).
std::string windows_path(const std::string& unix_path);

}  // namespace mess2rc::testing
