/*
 * Passes UTF-8 text into Win32 as wide strings and turns what comes back into UTF-8, around
 * windows, fonts, message boxes and common controls. The control classes hold a window handle and
 * cache nothing, so a getter asks the control again with each call. Text sent to a control sits in
 * a local buffer, which is enough because SendMessageW returns only once the message has been
 * handled. The DPI override is file-wide state that window_dpi consults before it asks the system.
 */
#include "app/win_util.h"

#include <vector>

#include "app/message_text.h"
#include "base/text.h"

namespace mess2rc::win {

namespace {
// A positive value wins for every window; a negative one counts as no override, just like 0.
int dpi_override = 0;
}

std::string window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One character more than the length, for the terminator: a title of 5 letters gets a buffer of
  // 6.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  // The reported length can be larger than the real one, so the number of characters copied
  // decides the final size. An empty title or a failure gives an empty string.
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return to_utf8(text);
}

void set_window_text(HWND window, std::string_view text) {
  SetWindowTextW(window, to_wide(text).c_str());
}

void set_dpi_override(int dpi) { dpi_override = dpi; }

int window_dpi(HWND window) {
  if (dpi_override > 0) return dpi_override;
  // GetDpiForWindow is Windows 10 only; the 32-bit build also runs on older
  // systems, where the system DPI is all there is.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up by name, once, at the first call that gets here: a direct import would keep the
  // program from starting where user32.dll lacks the function. The pointer is null there, and the
  // screen DC answers instead.
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi_for_window && window) {
    UINT dpi = get_dpi_for_window(window);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

HFONT create_font(const wchar_t* face, int hundredths_of_point, bool bold, int dpi) {
  // 7200 is 72 points to the inch times 100, so 825 at 96 DPI gives 825 * 96 / 7200 = 11 pixels.
  // The minus sign asks for that character height rather than the height of the whole cell. The
  // caller owns the font and frees it with DeleteObject.
  return CreateFontW(-MulDiv(hundredths_of_point, dpi, 7200), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                     FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

int text_width(HWND window, HFONT font, std::string_view text) {
  const std::wstring wide = to_wide(text);
  HDC dc = GetDC(window);
  // A DC measures with the font selected into it, so the font goes in first, and the old one goes
  // back before the DC is released. If measuring fails, extent stays zero and so does the width.
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return extent.cx;
}

int message_box(HWND owner, std::string_view text, UINT flags) {
  return MessageBoxW(owner, fit_message(to_wide(text)).c_str(), L"mess2rc", flags);
}

void center_over(HWND window, HWND near_window) {
  RECT area;
  // The order of the tests matters: GetWindowRect fills area only for a near window that exists
  // and is visible; in the other cases the work area of the primary monitor is used.
  if (!near_window || !IsWindowVisible(near_window) || !GetWindowRect(near_window, &area))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT box;
  GetWindowRect(window, &box);
  // Per axis, the middle of the area less half the box: an area from 200 to 1000 and a box 400
  // wide give a left edge of (200 + 1000 - 400) / 2 = 400.
  SetWindowPos(window, nullptr, (area.left + area.right - (box.right - box.left)) / 2,
               (area.top + area.bottom - (box.bottom - box.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
}

HBRUSH read_only_text_colours(HDC dc) {
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // The system owns this brush, so callers must not delete it.
  return GetSysColorBrush(COLOR_WINDOW);
}

std::string format_count(std::int64_t count) {
  const std::wstring digits = std::to_wstring(count);
  // The separators set here and below stay in use if the locale query fails.
  wchar_t thousands[8] = L",";
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, thousands,
                  static_cast<int>(std::size(thousands)));
  wchar_t decimal[8] = L".";
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, decimal,
                  static_cast<int>(std::size(decimal)));
  NUMBERFMTW format{};
  // No decimals, groups of three, and a leading minus sign: -1234567 becomes "-1,234,567" with a
  // comma as separator.
  format.NumDigits = 0;
  format.Grouping = 3;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = thousands;
  format.NegativeOrder = 1;
  wchar_t out[64] = {};
  // Wine gives an empty text for 0.
  if (GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, digits.c_str(), &format, out,
                        static_cast<int>(std::size(out))) <= 0 ||
      out[0] == L'\0') {
    // Ungrouped digits are the fallback, so a count is still shown when formatting fails.
    return to_utf8(digits);
  }
  return to_utf8(out);
}

void TabStrip::insert(int index, std::string_view caption, LPARAM data) {
  // A copy of its own, because pszText wants a writable pointer.
  std::wstring text = to_wide(caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = text.data();
  item.lParam = data;
  SendMessageW(window_, TCM_INSERTITEMW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&item));
}

void TabStrip::set_caption(int index, std::string_view caption) {
  std::wstring text = to_wide(caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text.data();
  SendMessageW(window_, TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  // The tabs after it move; where they were is not repainted by every
  // tab control (Wine's left "d." of "End." beside the narrower tabs).
  InvalidateRect(window_, nullptr, TRUE);
}

std::string TabStrip::caption(int index) const {
  wchar_t buffer[256] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(std::size(buffer));
  SendMessageW(window_, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  // The control may point pszText at its own storage instead of filling buffer, so the text is
  // read through the pointer.
  return item.pszText ? to_utf8(item.pszText) : std::string();
}

LPARAM TabStrip::data(int index) const {
  TCITEMW item{};
  item.mask = TCIF_PARAM;
  SendMessageW(window_, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  // item starts zeroed, so an index the control does not know gives 0.
  return item.lParam;
}

void ListView::add_column(int index, std::string_view text, int width) {
  std::wstring caption = to_wide(text);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.pszText = caption.data();
  column.cx = width;
  column.iSubItem = index;
  SendMessageW(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&column));
}

int ListView::column_count() const { return Header_GetItemCount(ListView_GetHeader(window_)); }

std::string ListView::column_text(int index) const {
  wchar_t buffer[256] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = buffer;
  column.cchTextMax = static_cast<int>(std::size(buffer));
  SendMessageW(window_, LVM_GETCOLUMNW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&column));
  return to_utf8(buffer);
}

std::string ListView::item_text(int row, int column) const {
  // Holds up to 4095 characters and the terminator; longer cell text is cut. It starts zeroed, so
  // a cell the control does not fill reads as empty.
  std::vector<wchar_t> buffer(4096);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer.data();
  item.cchTextMax = static_cast<int>(buffer.size());
  SendMessageW(window_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&item));
  return to_utf8(buffer.data());
}

void ProgressBar::set_marquee(bool on) {
  // Repeated calls with the same state do nothing, so a running animation is not disturbed.
  if (on == marquee()) return;
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  if (on) {
    // The style has to be set before the message that starts the animation, which then moves every
    // 30 milliseconds. Switching off goes the other way round: stop first, then drop the style.
    SetWindowLongPtrW(window_, GWL_STYLE, style | PBS_MARQUEE);
    SendMessageW(window_, PBM_SETMARQUEE, TRUE, 30);
  } else {
    SendMessageW(window_, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(window_, GWL_STYLE, style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
  }
  InvalidateRect(window_, nullptr, TRUE);
}

}  // namespace mess2rc::win
