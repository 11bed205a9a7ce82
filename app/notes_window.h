// Form2, the notes window: why the utility exists and where its data file
// goes. Modeless and single: the "Notes." menu opens it, or brings the open
// one forward. It belongs to no other window (the main window may close
// first) and stays out of the taskbar.
#pragma once

#include <string>
#include <vector>

#include "app/win_util.h"

namespace mess2rc {

class Form2 {
 public:
  enum Control : int { Label1 = 300, Text1, Command1 };
  static constexpr char kCaption[] = "Form2";
  static constexpr wchar_t kClassName[] = L"Mess2rcForm2";

  // The eleven lines, joined by CR LF.
  static std::string notes_text();

  // Loads and shows the notes window near the given window, or brings the
  // open one forward.
  static Form2* show(HWND near_window);
  // The open notes window, if any.
  static Form2* instance();

  HWND hwnd() const { return window_; }
  HWND control(Control id) const;

 private:
  Form2() = default;
  template <class Form>
  friend LRESULT CALLBACK form_window_proc(HWND, UINT, WPARAM, LPARAM);
  void on_destroyed();
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void layout(int dpi);
  void Form_Load();
  void Command1_Click();

  HWND window_ = nullptr;
  std::vector<HWND> controls_;
  HFONT title_font_ = nullptr;
  HFONT text_font_ = nullptr;
};

}  // namespace mess2rc
