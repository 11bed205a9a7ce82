/*
 * Builds the text of a change list and runs the single window that shows it, copies it and saves
 * it. show creates the form or reuses the open one, then replaces its list and refills the text
 * field. The window's messages arrive at on_message, which creates and places the controls and
 * passes button clicks on to copy_all and save_list. Both work from list_, not from the text
 * field, which may hold only the first lines. The form lives on the heap until on_destroyed
 * deletes it, and open_instance points to it from WM_CREATE until then.
 */
#include "app/changes_window.h"

#include <algorithm>

#include "app/message_text.h"
#include "app/widgets.h"
#include "base/file_io.h"
#include "base/printable.h"
#include "base/run_files.h"
#include "base/text.h"

namespace mess2rc {

namespace {

// At 96 DPI a pixel is 15 twips, so the window opens 600 by 360 pixels.
constexpr int kOuterWidth = 9000, kOuterHeight = 5400;              // twips
constexpr int kButtonWidth = 1500, kButtonHeight = 360, kGap = 90;  // twips
// A name longer than this pushes its description to the next tab stop
// rather than every description far to the right.
constexpr std::size_t kLongestAlignedName = 40;

// Set in WM_CREATE and cleared in on_destroyed; show creates a second form only while this is
// null.
Form3* open_instance = nullptr;

// Windows-1252 bytes go through UTF-16 to UTF-8 before printable escapes them. The first call only
// measures, the second fills the buffer; an empty value gives a length of 0 and so an empty text.
std::string shown(const std::string& value, bool windows_1252) {
  if (!windows_1252) return printable(value);
  const int n =
      MultiByteToWideChar(1252, 0, value.data(), static_cast<int>(value.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(1252, 0, value.data(), static_cast<int>(value.size()), wide.data(), n);
  return printable(to_utf8(wide));
}

}  // namespace

// With the prefix "a2600/", an added system "pong" described as "Pong" becomes "+ a2600/pong", a
// tab, "Pong" and CR LF. Because names and descriptions are escaped, the tab and the line feed can
// only be separators, which fill relies on to split the lines again.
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

Form3* Form3::show(HWND near_window, ChangesList list, FileDialog& dialog) {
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
  // The list must be in place before fill, which reads it. A reused window keeps its size and
  // place.
  form->list_ = std::move(list);
  // Only the address is kept, so the dialog must outlive the form's use of it in save_list.
  form->dialog_ = &dialog;
  form->fill();
  ShowWindow(form->window_, SW_SHOWNORMAL);
  BringWindowToTop(form->window_);
  SetForegroundWindow(form->window_);
  return form;
}

HWND Form3::control(Control id) const {
  switch (id) {
    case Text1:
      return text_;
    case Command1:
      return copy_;
    case Command2:
      return save_;
  }
  return nullptr;
}

// The first kShownLines lines, the descriptions at one tab stop past the
// longest name among them.
void Form3::fill() {
  const std::string& all = list_.shown;
  std::size_t end = 0, lines = 0, longest = 0;
  while (end < all.size() && lines < kShownLines) {
    std::size_t line_end = all.find('\n', end);
    if (line_end == std::string::npos) line_end = all.size();
    // With no tab left this is npos, and a tab of a later line lies past line_end; both fail the
    // test below, so such a line does not count towards the column.
    const std::size_t tab = all.find('\t', end);
    if (tab < line_end) {
      // The measured name includes the mark and the space before it, since they take up room in
      // the column too.
      const std::wstring name = to_wide(std::string_view(all).substr(end, tab - end));
      if (name.size() <= kLongestAlignedName) longest = std::max(longest, name.size());
    }
    // A last line without a line feed would put end one past the text; the minimum keeps it
    // within.
    end = std::min(all.size(), line_end + 1);
    ++lines;
  }
  std::string text = all.substr(0, end);
  // Every line ends in one line feed, so counting those past end counts the lines left out: of
  // 5003 lines, 3 remain.
  const auto more = static_cast<std::size_t>(
      std::count(all.begin() + static_cast<std::ptrdiff_t>(end), all.end(), '\n'));
  if (more > 0) {
    text += "... and " + win::format_count(static_cast<std::int64_t>(more)) +
            (more == 1 ? " more line" : " more lines") +
            ", which Copy all and Save list... give with the others.";
  }
  // Tab stops are in quarters of the font's average width, which is every
  // character's in a fixed-width font.
  int stop = static_cast<int>(longest + 2) * 4;
  // The stops are set before the text because this message does not repaint what the field already
  // shows.
  SendMessageW(text_, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  win::set_window_text(text_, text);
}

void Form3::copy_all() {
  // Taken from the list, so the lines the field leaves out are copied as well.
  const std::wstring text = to_wide(list_.shown);
  if (!OpenClipboard(window_)) return;
  EmptyClipboard();
  // CF_UNICODETEXT needs the closing NUL, hence one more character here and in the copy.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* place = GlobalLock(memory)) {
      std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(place));
      GlobalUnlock(memory);
      // Once this succeeds the system owns the memory and it must not be freed here; only on
      // failure is it still ours.
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

std::string Form3::save_list() {
  OpenFileSettings settings{list_.folder, "Mess bios changes.txt", "Text files (*.txt)|*.txt"};
  // A missing dialog counts as a cancelled one: nothing is written and no error is returned.
  const std::optional<std::string> chosen =
      dialog_ ? dialog_->show_save(window_, settings) : std::nullopt;
  if (!chosen) return {};
  try {
    // Written as every file of ours is: never over a file of the run, in
    // place only once whole.
    RunFiles files;
    // Every path is registered before OutputFile is made, so an exception over a path leaves
    // before any writing starts.
    for (const std::string& input : list_.inputs) files.add_input("emulator", input);
    for (const std::string& output : list_.outputs) files.add_output("data file", output);
    files.add_output("list of changes", *chosen);
    OutputFile file(*chosen, "list of changes");
    file.write(list_.file);
    file.commit();
    return {};
  } catch (const std::exception& failure) {
    // The failure is returned as text rather than thrown on, and on_message shows it in a message
    // box.
    return wizard_message(printable_message(failure.what()));
  }
}

void Form3::on_destroyed() {
  if (open_instance == this) open_instance = nullptr;
  if (font_) DeleteObject(font_);
  if (button_font_) DeleteObject(button_font_);
  // No member may be touched after this, so it stays last; it also requires that the form was made
  // with new, as show does.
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
      copy_ = CreateWindowExW(0, WC_BUTTONW, L"&Copy all",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                              window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Command1)),
                              GetModuleHandleW(nullptr), nullptr);
      save_ = CreateWindowExW(0, WC_BUTTONW, L"&Save list...",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                              window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Command2)),
                              GetModuleHandleW(nullptr), nullptr);
      // The controls were created with no size; layout gives them fonts and places, so all three
      // must exist by now.
      layout(win::window_dpi(window_));
      return 0;
    case WM_SIZE: {
      // The list above, the buttons in a row at the bottom right.
      RECT client;
      GetClientRect(window_, &client);
      // At 96 DPI a button is 100 by 24 pixels and the gap 6. In a client area of 600 by 360 the
      // buttons start at 330 down, Save list at 494 across and Copy all at 388.
      const int width = win::twips_to_px(kButtonWidth, dpi_);
      const int height = win::twips_to_px(kButtonHeight, dpi_);
      const int gap = win::twips_to_px(kGap, dpi_);
      const int top = std::max(0, static_cast<int>(client.bottom) - height - gap);
      MoveWindow(text_, 0, 0, client.right, top - gap, TRUE);
      MoveWindow(save_, client.right - gap - width, top, width, height, TRUE);
      MoveWindow(copy_, client.right - 2 * (gap + width), top, width, height, TRUE);
      return 0;
    }
    // The window itself has no use for the focus; in the text field the arrow and page keys scroll
    // the list.
    case WM_SETFOCUS:
      SetFocus(text_);
      return 0;
    case WM_COMMAND:
      // Esc, as the dialog keys of the message loop report it.
      if (LOWORD(wparam) == IDCANCEL) DestroyWindow(window_);
      // After DestroyWindow the form may already be deleted. wparam then holds IDCANCEL, so
      // neither test below matches and no member is used.
      if (LOWORD(wparam) == Command1 && HIWORD(wparam) == BN_CLICKED) copy_all();
      if (LOWORD(wparam) == Command2 && HIWORD(wparam) == BN_CLICKED) {
        if (const std::string error = save_list(); !error.empty())
          win::message_box(window_, error, MB_OK | MB_ICONERROR);
      }
      return 0;
    // A read-only edit control asks for its colours with this message, not with WM_CTLCOLOREDIT.
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == text_) {
        // Read-only, not greyed: it reads like any text.
        return reinterpret_cast<LRESULT>(
            win::read_only_text_colours(reinterpret_cast<HDC>(wparam)));
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The WM_SIZE this causes still places the controls by the old dpi_; layout then takes the
      // new one and places them again.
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
  dpi_ = dpi;
  // The old fonts are deleted only after the controls have been given the new ones, as a font must
  // not go while a control still uses it.
  HFONT old = font_, old_buttons = button_font_;
  // Fixed width, so that the marks and names line up; any such font will do
  // where Courier New is missing.
  font_ = CreateFontW(-MulDiv(900, dpi, 7200), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      FIXED_PITCH | FF_MODERN, L"Courier New");
  button_font_ = win::create_font(L"MS Sans Serif", 825, false, dpi);
  SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  for (HWND button : {copy_, save_})
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(button_font_), TRUE);
  if (old) DeleteObject(old);
  if (old_buttons) DeleteObject(old_buttons);
  RECT client;
  GetClientRect(window_, &client);
  // Sent even when the window's size is unchanged, because the buttons' sizes depend on dpi_ as
  // well.
  SendMessageW(window_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
}

}  // namespace mess2rc
