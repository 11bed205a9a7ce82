// Drives the wizard, mess2rc.exe running as its own process, from outside as
// a user would: it finds the window by its caption and the controls by their
// texts, types the paths, presses the buttons and answers the questions.
//
//   wizard_driver run ROMCENTER EMULATOR SECONDS
//       types both paths, presses the run button and waits for the last
//       step: exit status 0; an error box instead: its text, then whether
//       the box fits the screen and its text shows whole, status 1.
//       ROMCENTER or EMULATOR as @FILE: the path is FILE's text.
//   wizard_driver start ROMCENTER EMULATOR SECONDS
//       the same, but returns once the run has begun.
//   wizard_driver stop SECONDS
//       presses "Stop" during a run and prints "step one" or "end step",
//       whichever the window then shows.
//   wizard_driver close-yes SECONDS
//       closes the window during a run and answers Yes to the question.
//   wizard_driver exit SECONDS
//       presses "Exit." and waits for the window to go.
//   wizard_driver option NAME SECONDS
//       chooses an item of the Options menu: links, windows-text,
//       software-lists (check items: each choice turns it over).
//   wizard_driver wait-status PREFIX SECONDS
//       waits until the line under step two's bar begins with PREFIX.
//   wizard_driver close-box SECONDS
//       presses OK on the wizard's message box and waits for it to go.
//   wizard_driver close SECONDS
//       closes the window when no run is under way (no question is asked)
//       and waits for it to go.
//   wizard_driver end-texts SECONDS
//       prints the texts of the end step, one control a line (a line break
//       inside a text as \n).
//   wizard_driver show-changes SECONDS
//       presses the end step's "Show changes", prints the text of the window
//       it opens (its line ends as "\n"), whether that window can be resized
//       and whether its font is of fixed width.
//   wizard_driver close-changes SECONDS
//       closes the changes window and waits for it to go.
//   wizard_driver type LETTERS SECONDS
//       types LETTERS into the ROM list, quickly as a person types a name,
//       and prints the index of the row then selected (-1: none).
//   wizard_driver close-while-running SECONDS
//       closes the window during a run, prints the question, answers
//       nothing and waits for the question to go; then prints "end step"
//       or "error: " and the error box's text (pressing its OK), and
//       whether any other box of the wizard was open beside it.
// Status 2: something did not appear within SECONDS (each wait) or a bad
// command line.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const wchar_t kCaption[] = L"Converter : Mess bios ref. to Romcenter v2 data files. - By Quorbel -";

std::chrono::seconds limit{60};

// Asked of the control itself: GetWindowText would give another process
// only the caption it was created with, not an edit control's text.
std::wstring text_of(HWND window) {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto got = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::string narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return out;
}

// A path given as @FILE is read from FILE (UTF-8): a path longer than a
// command line may be.
std::wstring path_argument(const char* argument) {
  if (argument[0] != '@') return wide(argument);
  std::FILE* file = _wfopen(wide(argument + 1).c_str(), L"rb");
  if (!file) return L"";
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  std::fclose(file);
  return wide(text.c_str());
}

[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "wizard_driver: %s did not happen within %lld s\n", what,
               static_cast<long long>(limit.count()));
  std::exit(2);
}

// Polls until `done` holds; false when the time is up.
bool poll(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

HWND main_window() { return FindWindowW(nullptr, kCaption); }

// A control's text as it shows: an access key's "&" is no character of it.
std::wstring shown_text(HWND window) {
  std::wstring shown;
  const std::wstring text = text_of(window);
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  if (lstrcmpiW(cls, L"Static") == 0 && (GetWindowLongPtrW(window, GWL_STYLE) & SS_NOPREFIX))
    return text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

HWND child_with_text(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    HWND found;
  } search{&text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (shown_text(child) != *s->text) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A message box of the wizard's process (its caption is "mess2rc").
HWND message_box_of(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  struct Search {
    DWORD process;
    HWND found;
  } search{process, nullptr};
  EnumWindows(
      [](HWND top, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(top, &owner);
        wchar_t cls[64] = {};
        GetClassNameW(top, cls, 64);
        if (owner != s->process || std::wstring(cls) != L"#32770" || !IsWindowVisible(top))
          return TRUE;
        s->found = top;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring box_text(HWND box) {
  HWND text = GetDlgItem(box, 0xFFFF);  // a message box's text
  return text ? text_of(text) : text_of(box);
}

void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

int boxes_of(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  struct Count {
    DWORD process;
    int count;
  } count{process, 0};
  EnumWindows(
      [](HWND top, LPARAM data) -> BOOL {
        auto* c = reinterpret_cast<Count*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(top, &owner);
        wchar_t cls[64] = {};
        GetClassNameW(top, cls, 64);
        if (owner == c->process && std::wstring(cls) == L"#32770" && IsWindowVisible(top))
          ++c->count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.count;
}

// Whether a message box is seen whole: inside the screen, and its text as
// many lines as it has line breaks (the box wrapped none of its own, so no
// word such as "-listxml" was cut).
void describe_box(HWND box) {
  RECT frame;
  GetWindowRect(box, &frame);
  const int screen_width = GetSystemMetrics(SM_CXSCREEN),
            screen_height = GetSystemMetrics(SM_CYSCREEN);
  const bool on_screen = frame.left >= 0 && frame.top >= 0 && frame.right <= screen_width &&
                         frame.bottom <= screen_height;
  std::printf("box %ldx%ld at %ld,%ld on a screen of %dx%d: %s\n", frame.right - frame.left,
              frame.bottom - frame.top, frame.left, frame.top, screen_width, screen_height,
              on_screen ? "on the screen" : "OFF THE SCREEN");
  HWND text = GetDlgItem(box, 0xFFFF);
  if (!text) return;
  const std::wstring content = text_of(text);
  RECT area;
  GetClientRect(text, &area);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  HDC dc = GetDC(text);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT needed{0, 0, area.right, 0};
  DrawTextW(dc, content.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(text, dc);
  DeleteObject(font);
  // The box wraps the text itself; all of it must show in the box.
  const bool whole = needed.right <= area.right && needed.bottom <= area.bottom;
  std::printf("text: %ld lines drawn in %ld: %s\n",
              tm.tmHeight > 0 ? (needed.bottom - needed.top) / tm.tmHeight : 0,
              tm.tmHeight > 0 ? area.bottom / tm.tmHeight : 0,
              whole ? "the text shows whole" : "THE TEXT DOES NOT SHOW WHOLE");
}

// The field after its label, in the window's creation order.
void type_after_label(HWND window, const wchar_t* label, const std::wstring& text) {
  HWND found = child_with_text(window, label);
  HWND field = found ? GetWindow(found, GW_HWNDNEXT) : nullptr;
  if (!field) give_up("finding the field after its label");
  SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int start(const char* romcenter, const char* emulator, bool until_end) {
  HWND window = nullptr;
  if (!poll([&] { return (window = main_window()) != nullptr && IsWindowVisible(window); }))
    give_up("the wizard's window");
  type_after_label(window, L"Current RomCenter Directory :", path_argument(romcenter));
  type_after_label(window, L"Current Mess Directory :", path_argument(emulator));
  HWND button = child_with_text(window, L"Clik to extract MESS info file.");
  HWND exit_button = child_with_text(window, L"Exit.");
  if (!button || !exit_button) give_up("finding the buttons");
  click(button);
  HWND box = nullptr;
  if (!until_end) {
    if (!poll([&] { return !IsWindowVisible(button) || (box = message_box_of(window)); }))
      give_up("the run's start");
  } else if (!poll(
                 [&] { return IsWindowVisible(exit_button) || (box = message_box_of(window)); })) {
    give_up("the run's end");
  }
  if (box) {
    std::printf("%s\n", narrow(box_text(box)).c_str());
    describe_box(box);
    return 1;
  }
  return 0;
}

int close_yes() {
  HWND window = main_window();
  if (!window) give_up("the wizard's window");
  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND box = nullptr;
  if (!poll([&] { return (box = message_box_of(window)) != nullptr; })) give_up("the question");
  std::printf("%s\n", narrow(box_text(box)).c_str());
  HWND yes = GetDlgItem(box, IDYES);
  if (!yes) give_up("a Yes button");
  click(yes);
  if (!poll([&] { return !IsWindowVisible(window); })) give_up("the window's close");
  return 0;
}

int exit_wizard() {
  HWND window = main_window();
  HWND button = window ? child_with_text(window, L"Exit.") : nullptr;
  if (!button) give_up("the Exit button");
  click(button);
  if (!poll([&] { return !IsWindow(window); })) give_up("the window's close");
  return 0;
}

HWND visible_exit_button(HWND window) {
  HWND button = window ? child_with_text(window, L"Exit.") : nullptr;
  return button && IsWindowVisible(button) ? button : nullptr;
}

int stop_run() {
  HWND window = main_window();
  HWND button = window ? child_with_text(window, L"Stop") : nullptr;
  HWND run_button = window ? child_with_text(window, L"Clik to extract MESS info file.") : nullptr;
  if (!button || !run_button || !IsWindowVisible(button)) give_up("the Stop button");
  click(button);
  if (!poll([&] { return IsWindowVisible(run_button) || visible_exit_button(window); }))
    give_up("the run's stop");
  std::printf("%s\n", IsWindowVisible(run_button) ? "step one" : "end step");
  return 0;
}

// The Options menu's items, as app/main_window.h numbers them.
int option_id(const std::string& name) {
  if (name == "links") return 201;
  if (name == "windows-text") return 202;
  if (name == "software-lists") return 203;
  return 0;
}

int choose_option(const std::string& name) {
  HWND window = nullptr;
  if (!poll([&] { return (window = main_window()) != nullptr && IsWindowVisible(window); }))
    give_up("the wizard's window");
  const int id = option_id(name);
  if (!id) give_up("finding the option");
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return 0;
}

// Any visible control of the window whose text begins with the prefix (the
// line under step two's bar, for one).
int wait_status(const char* prefix) {
  const std::wstring wanted = wide(prefix);
  HWND window = main_window();
  if (!window) give_up("the wizard's window");
  const auto status_seen = [&] {
    bool seen = false;
    struct Search {
      const std::wstring* wanted;
      bool* seen;
    } search{&wanted, &seen};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          if (text_of(child).rfind(*s->wanted, 0) != 0 || !IsWindowVisible(child)) return TRUE;
          *s->seen = true;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return seen;
  };
  if (!poll(status_seen)) give_up("the status");
  return 0;
}

int close_box() {
  HWND window = main_window();
  HWND box = nullptr;
  if (!window || !poll([&] { return (box = message_box_of(window)) != nullptr; }))
    give_up("the message box");
  HWND ok = GetDlgItem(box, IDOK);
  if (!ok) give_up("an OK button");
  click(ok);
  if (!poll([&] { return !IsWindow(box); })) give_up("the box's close");
  return 0;
}

int close_window() {
  HWND window = main_window();
  if (!window) give_up("the wizard's window");
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (!poll([&] { return !IsWindow(window); })) give_up("the window's close");
  return 0;
}

int end_texts() {
  HWND window = main_window();
  HWND exit_button = nullptr;
  if (!poll([&] { return (exit_button = visible_exit_button(main_window())) != nullptr; }))
    give_up("the end step");
  window = main_window();
  for (HWND child = GetWindow(GetParent(exit_button), GW_CHILD); child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == exit_button || !IsWindowVisible(child)) continue;
    std::wstring text = shown_text(child);
    if (text.empty()) continue;
    std::wstring line;
    for (wchar_t c : text) {
      if (c == L'\r') continue;
      if (c == L'\n') {
        line += L"\\n";
      } else {
        line += c;
      }
    }
    std::printf("%s\n", narrow(line).c_str());
  }
  return window ? 0 : 2;
}

int show_changes() {
  HWND button = nullptr;
  if (!poll([&] {
        HWND window = main_window();
        button = window ? child_with_text(window, L"Show changes") : nullptr;
        return button && IsWindowVisible(button);
      }))
    give_up("the Show changes button");
  click(button);
  // Shown only once its text is in place: a window found before that (the
  // other process may still be making it) has no text, or no field yet.
  HWND changes = nullptr;
  HWND field = nullptr;
  if (!poll([&] {
        changes = FindWindowW(nullptr, L"Changes since the earlier data file");
        field = changes && IsWindowVisible(changes) ? GetWindow(changes, GW_CHILD) : nullptr;
        return field != nullptr;
      }))
    give_up("the changes window");
  std::wstring text = text_of(field);
  std::wstring lines;
  for (wchar_t c : text)
    if (c != L'\r') lines += c;
  std::fputs(narrow(lines).c_str(), stdout);
  const bool resizable = (GetWindowLongPtrW(changes, GWL_STYLE) & WS_THICKFRAME) != 0;
  std::printf("== resizable: %s\n", resizable ? "yes" : "no");
  // Fixed width: the first line's first characters (up to its tab) stand
  // equally far apart. The font itself is the other process's to ask.
  bool fixed = true;
  int previous = -1, step = -1;
  for (int i = 0;
       i < 8 && i < static_cast<int>(text.size()) && text[static_cast<std::size_t>(i)] != L'\t';
       ++i) {
    const int x = LOWORD(SendMessageW(field, EM_POSFROMCHAR, static_cast<WPARAM>(i), 0));
    if (previous >= 0) {
      if (step >= 0 && x - previous != step) fixed = false;
      step = x - previous;
    }
    previous = x;
  }
  std::printf("== fixed width: %s\n", fixed && step > 0 ? "yes" : "no");
  return 0;
}

int close_changes() {
  HWND changes = FindWindowW(nullptr, L"Changes since the earlier data file");
  if (!changes) give_up("the changes window");
  PostMessageW(changes, WM_CLOSE, 0, 0);
  if (!poll([&] { return !IsWindow(changes); })) give_up("the changes window's close");
  return 0;
}

HWND rom_list(HWND window) {
  HWND list = nullptr;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t cls[64] = {};
        GetClassNameW(child, cls, 64);
        if (std::wstring(cls) != WC_LISTVIEWW) return TRUE;
        *reinterpret_cast<HWND*>(data) = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list;
}

int type_in_list(const char* letters) {
  HWND window = main_window();
  HWND list = window ? rom_list(window) : nullptr;
  if (!list) give_up("finding the ROM list");
  SetForegroundWindow(window);
  PostMessageW(list, WM_SETFOCUS, 0, 0);
  for (wchar_t key : wide(letters)) PostMessageW(list, WM_CHAR, key, 1);
  const auto selected = [&] {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
  };
  poll([&] { return selected() >= 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::printf("%d\n", selected());
  return 0;
}

int close_while_running() {
  HWND window = main_window();
  if (!window) give_up("the wizard's window");
  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND question = nullptr;
  if (!poll([&] { return (question = message_box_of(window)) != nullptr; }))
    give_up("the question");
  std::printf("question: %s\n", narrow(box_text(question)).c_str());
  if (!poll([&] { return !IsWindow(question) || !IsWindowVisible(question); }))
    give_up("the question's going");
  HWND box = nullptr;
  if (!poll([&] {
        return visible_exit_button(window) != nullptr || (box = message_box_of(window)) != nullptr;
      })) {
    give_up("the run's outcome");
  }
  if (!box) {
    std::printf("end step\n");
    return 0;
  }
  std::printf("error: %s\n", narrow(box_text(box)).c_str());
  std::printf("%d boxes open\n", boxes_of(window));
  HWND ok = GetDlgItem(box, IDOK);
  if (ok) click(ok);
  if (!poll([&] { return !IsWindow(box); })) give_up("the error box's close");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  limit = std::chrono::seconds(std::atoi(args.back().c_str()));
  if (args[0] == "run" && args.size() == 4) return start(argv[2], argv[3], true);
  if (args[0] == "start" && args.size() == 4) return start(argv[2], argv[3], false);
  if (args[0] == "close-yes" && args.size() == 2) return close_yes();
  if (args[0] == "stop" && args.size() == 2) return stop_run();
  if (args[0] == "exit" && args.size() == 2) return exit_wizard();
  if (args[0] == "close" && args.size() == 2) return close_window();
  if (args[0] == "close-box" && args.size() == 2) return close_box();
  if (args[0] == "option" && args.size() == 3) return choose_option(args[1]);
  if (args[0] == "wait-status" && args.size() == 3) return wait_status(argv[2]);
  if (args[0] == "end-texts" && args.size() == 2) return end_texts();
  if (args[0] == "show-changes" && args.size() == 2) return show_changes();
  if (args[0] == "close-changes" && args.size() == 2) return close_changes();
  if (args[0] == "type" && args.size() == 3) return type_in_list(argv[2]);
  if (args[0] == "close-while-running" && args.size() == 2) return close_while_running();
  std::fprintf(stderr, "wizard_driver: bad command line\n");
  return 2;
}
