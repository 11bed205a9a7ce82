#include "app/changes_window.h"

#include "app/widgets.h"
#include "base/printable.h"
#include "base/text.h"

namespace mess2rc {

namespace {

constexpr int kOuterWidth = 9000, kOuterHeight = 5400;  // twips

Form3* open_instance = nullptr;

std::string shown(const std::string& value, bool windows_1252) {
  if (!windows_1252) return printable(value);
  const int n =
      MultiByteToWideChar(1252, 0, value.data(), static_cast<int>(value.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(1252, 0, value.data(), static_cast<int>(value.size()), wide.data(), n);
  return printable(to_utf8(wide));
}

}  // namespace

std::string Form3::changes_text(const DataFileChanges& changes, bool windows_1252,
                                const std::string& prefix) {
  std::string text;
  for (const SystemChange& change : changes.systems) {
    text += change.mark;
    text += ' ';
    text += shown(prefix + std::string(changes.name(change)), windows_1252);
    text += '\t';
    text += shown(std::string(changes.description(change)), windows_1252);
    text += "\r\n";
  }
  return text;
}

Form3* Form3::instance() { return open_instance; }

Form3* Form3::show(HWND near_window, const std::string& text) {
  Form3* form = open_instance;
  if (!form) {
    register_form_class(kClassName, form_window_proc<Form3>,
                        reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    form = new Form3;
    const int dpi = win::window_dpi(near_window ? near_window : GetDesktopWindow());
    CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, to_wide(kCaption).c_str(), WS_OVERLAPPEDWINDOW,
                    CW_USEDEFAULT, CW_USEDEFAULT, win::twips_to_px(kOuterWidth, dpi),
                    win::twips_to_px(kOuterHeight, dpi), hidden_owner_window(), nullptr, instance,
                    form);
    if (!form->window_) {
      delete form;
      return nullptr;
    }
    win::center_over(form->window_, near_window);
  }
  win::set_window_text(form->text_, text);
  ShowWindow(form->window_, SW_SHOWNORMAL);
  BringWindowToTop(form->window_);
  SetForegroundWindow(form->window_);
  return form;
}

void Form3::on_destroyed() {
  if (open_instance == this) open_instance = nullptr;
  if (font_) DeleteObject(font_);
  delete this;
}

LRESULT Form3::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      form_opened();
      open_instance = this;
      // A long list is longer than an edit control takes by default.
      text_ =
          CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL |
                              ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                          0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Text1)),
                          GetModuleHandleW(nullptr), nullptr);
      SendMessageW(text_, EM_SETLIMITTEXT, 0, 0);
      layout(win::window_dpi(window_));
      return 0;
    case WM_SIZE: {
      RECT client;
      GetClientRect(window_, &client);
      MoveWindow(text_, 0, 0, client.right, client.bottom, TRUE);
      return 0;
    }
    case WM_SETFOCUS:
      SetFocus(text_);
      return 0;
    case WM_COMMAND:
      // Esc, as the dialog keys of the message loop report it.
      if (LOWORD(wparam) == IDCANCEL) DestroyWindow(window_);
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == text_) {
        // Read-only, not greyed: it reads like any text.
        return reinterpret_cast<LRESULT>(
            win::read_only_text_colours(reinterpret_cast<HDC>(wparam)));
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layout(HIWORD(wparam));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void Form3::layout(int dpi) {
  HFONT old = font_;
  // Fixed width, so that the marks and names line up; any such font will do
  // where Courier New is missing.
  font_ = CreateFontW(-MulDiv(900, dpi, 7200), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      FIXED_PITCH | FF_MODERN, L"Courier New");
  SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  if (old) DeleteObject(old);
}

}  // namespace mess2rc
