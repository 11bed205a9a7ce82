// Form3, the list of what changed since the earlier data file: one line per
// system, as mess2rc-cli --changes writes it, in a read-only text field with
// a fixed-width font. Resizable, modeless and single: "Show changes" opens
// it, or gives the open one the new list and brings it forward. Nothing is
// written to disk for it.
#pragma once

#include <string>

#include "app/win_util.h"
#include "conversion/data_file_changes.h"

namespace mess2rc {

class Form3 {
 public:
  enum Control : int { Text1 = 400 };
  static constexpr char kCaption[] = "Changes since the earlier data file";
  static constexpr wchar_t kClassName[] = L"Mess2rcForm3";

  // The list as shown, lines joined by CR LF: "+ name<TAB>description" (then
  // "-" and "~"), a name and a description each with its control bytes
  // escaped; values written in Windows-1252 are shown as Windows reads them.
  // prefix goes before each name ("a2600/" for a software list's).
  static std::string changes_text(const DataFileChanges& changes, bool windows_1252,
                                  const std::string& prefix = {});

  // Shows text in the changes window near the given window, opening it or
  // bringing the open one forward.
  static Form3* show(HWND near_window, const std::string& text);
  static Form3* instance();

  HWND hwnd() const { return window_; }

 private:
  Form3() = default;
  template <class Form>
  friend LRESULT CALLBACK form_window_proc(HWND, UINT, WPARAM, LPARAM);
  void on_destroyed();
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void layout(int dpi);

  HWND window_ = nullptr;
  HWND text_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace mess2rc
