// Form3, the list of what changed since the earlier data file: one line per
// system, as mess2rc-cli --changes writes it, in a read-only text field with
// a fixed-width font, the descriptions in one column. Resizable, modeless
// and single: "Show changes" opens it, or gives the open one the new list
// and brings it forward. "Copy all" puts the whole list on the clipboard;
// "Save list..." writes it as mess2rc-cli --changes does.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/path_selection.h"
#include "app/win_util.h"
#include "conversion/data_file_changes.h"

namespace mess2rc {

// A run's list of changes, as the window shows it and as it is saved.
struct ChangesList {
  std::string shown;  // changes_text's lines
  std::string file;   // as mess2rc-cli --changes writes it (changes_file_text)
  // The run's files, which a saved list may not replace.
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::string folder;  // where the save dialog opens
};

class Form3 {
 public:
  enum Control : int { Text1 = 400, Command1, Command2 };
  static constexpr char kCaption[] = "Changes since the earlier data file";
  static constexpr wchar_t kClassName[] = L"Mess2rcForm3";
  // A text field holding hundreds of thousands of lines takes seconds to
  // fill, during which nothing answers: it shows this many, and the last
  // line says how many more Copy all and Save list... give.
  static constexpr std::size_t kShownLines = 5000;

  // The list as shown, lines joined by CR LF: "+ name<TAB>description" (then
  // "-" and "~"), a name and a description each with its control bytes
  // escaped; values written in Windows-1252 are shown as Windows reads them.
  // prefix goes before each name ("a2600/" for a software list's).
  static std::string changes_text(const DataFileChanges& changes, bool windows_1252,
                                  const std::string& prefix = {});

  // Shows the list in the changes window near the given window, opening it
  // or bringing the open one forward.
  static Form3* show(HWND near_window, ChangesList list, FileDialog& dialog);
  static Form3* instance();

  HWND hwnd() const { return window_; }
  HWND control(Control id) const;
  // Writes the list to a file the user chooses. Why it could not be
  // written, for the user; empty when it was, or the user cancelled.
  std::string save_list();

 private:
  Form3() = default;
  template <class Form>
  friend LRESULT CALLBACK form_window_proc(HWND, UINT, WPARAM, LPARAM);
  void on_destroyed();
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void layout(int dpi);
  void fill();
  void copy_all();

  HWND window_ = nullptr;
  HWND text_ = nullptr;
  HWND copy_ = nullptr;
  HWND save_ = nullptr;
  HFONT font_ = nullptr;
  HFONT button_font_ = nullptr;
  int dpi_ = 96;
  ChangesList list_;
  FileDialog* dialog_ = nullptr;
};

}  // namespace mess2rc
