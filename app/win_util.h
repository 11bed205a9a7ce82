// Thin helpers over the Win32 controls the wizard uses: each one sends the
// control's own messages and nothing more. Texts inside the program are UTF-8;
// every call here takes the wide form, so that a path or a listing value
// beyond the ANSI code page shows and comes back unchanged.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace mess2rc::win {

// The form behind a window procedure: taken from the creation parameter at
// WM_NCCREATE and kept with the window, read back for every later message;
// null for the messages that come before.
template <class Form>
Form* attached_form(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    return form;
  }
  return reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::string window_text(HWND window);
void set_window_text(HWND window, std::string_view text);

// The window's own WS_VISIBLE flag, whether or not its parent is shown.
inline bool has_visible_style(HWND window) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}
inline void set_visible(HWND window, bool visible) {
  ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

// Sizes are designed in twips (15 per pixel at 96 DPI) and scaled to the DPI.
inline int twips_to_px(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

// The DPI the window is shown at: the monitor's under per-monitor awareness,
// else the system's. A test may force a value to see the layout at 150 %.
int window_dpi(HWND window);
void set_dpi_override(int dpi);  // 0 removes the override

// Moves window over the middle of near_window, or of the screen's work area
// when there is none to be seen.
void center_over(HWND window, HWND near_window);

// The colours of a read-only edit control that reads like any text (not
// greyed): set on its DC at WM_CTLCOLORSTATIC; the brush to return.
HBRUSH read_only_text_colours(HDC dc);

// A font of the given face and size in hundredths of a point ("8.25 point"
// is 825), for the DPI.
HFONT create_font(const wchar_t* face, int hundredths_of_point, bool bold, int dpi);

// The width in pixels of a text drawn in a font on a window's surface.
int text_width(HWND window, HFONT font, std::string_view text);

// A message box over owner, its text laid out by fit_message; returns the
// button pressed (IDOK, IDYES, ...).
int message_box(HWND owner, std::string_view text, UINT flags);

// A count as the user's locale writes it, grouped by thousands: "12,345".
std::string format_count(std::int64_t count);

class TabStrip {
 public:
  explicit TabStrip(HWND window = nullptr) : window_(window) {}
  HWND hwnd() const { return window_; }
  void insert(int index, std::string_view caption, LPARAM data);
  void set_caption(int index, std::string_view caption);
  std::string caption(int index) const;
  LPARAM data(int index) const;
  int count() const { return TabCtrl_GetItemCount(window_); }
  int selected() const { return TabCtrl_GetCurSel(window_); }
  void select(int index) { TabCtrl_SetCurSel(window_, index); }

 private:
  HWND window_;
};

class ListView {
 public:
  explicit ListView(HWND window = nullptr) : window_(window) {}
  HWND hwnd() const { return window_; }
  void add_column(int index, std::string_view text, int width);
  int column_count() const;
  std::string column_text(int index) const;
  int column_width(int index) const { return ListView_GetColumnWidth(window_, index); }
  void set_column_width(int index, int width) { ListView_SetColumnWidth(window_, index, width); }
  // Virtual list: the rows live in the window's store, the control only
  // knows how many there are.
  void set_item_count(int count, DWORD flags) { ListView_SetItemCountEx(window_, count, flags); }
  int item_count() const { return ListView_GetItemCount(window_); }
  void ensure_visible(int row) { ListView_EnsureVisible(window_, row, FALSE); }
  int top_index() const { return ListView_GetTopIndex(window_); }
  int count_per_page() const { return ListView_GetCountPerPage(window_); }
  // What the list shows in a cell, as UTF-8.
  std::string item_text(int row, int column) const;

 private:
  HWND window_;
};

class ProgressBar {
 public:
  explicit ProgressBar(HWND window = nullptr) : window_(window) {}
  HWND hwnd() const { return window_; }
  void set_range(int low, int high) {
    SendMessageW(window_, PBM_SETRANGE32, static_cast<WPARAM>(low), high);
  }
  void set_pos(int value) { SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(value), 0); }
  int pos() const { return static_cast<int>(SendMessageW(window_, PBM_GETPOS, 0, 0)); }
  int low() const { return static_cast<int>(SendMessageW(window_, PBM_GETRANGE, TRUE, 0)); }
  int high() const { return static_cast<int>(SendMessageW(window_, PBM_GETRANGE, FALSE, 0)); }
  // A bar that runs to and fro without a known end, while nothing can be
  // counted yet.
  void set_marquee(bool on);
  bool marquee() const { return (GetWindowLongPtrW(window_, GWL_STYLE) & PBS_MARQUEE) != 0; }

 private:
  HWND window_;
};

}  // namespace mess2rc::win
