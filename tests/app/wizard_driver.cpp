// Drives the wizard, mess2rc.exe running as its own process, from outside as
// a user would: it finds the window by its caption and the controls by their
// texts, types the paths, presses the buttons and answers the questions.
//
//   wizard_driver run ROMCENTER EMULATOR SECONDS
//       types both paths, presses the run button and waits for the last
//       step: exit status 0; an error box instead: its text, status 1.
//   wizard_driver start ROMCENTER EMULATOR SECONDS
//       the same, but returns once the run has begun.
//   wizard_driver close-yes SECONDS
//       closes the window during a run and answers Yes to the question.
//   wizard_driver exit SECONDS
//       presses "Exit." and waits for the window to go.
// Status 2: something did not appear within SECONDS (each wait) or a bad
// command line.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const wchar_t kCaption[] = L"Converter : Mess bios ref. to Romcenter v2 data files. - By Quorbel -";

std::chrono::seconds limit{60};

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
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

HWND child_with_text(HWND parent, const std::wstring& text) {
  struct Search {
    const std::wstring* text;
    HWND found;
  } search{&text, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (text_of(child) != *s->text) return TRUE;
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
  type_after_label(window, L"Current RomCenter Directory :", wide(romcenter));
  type_after_label(window, L"Current Mess Directory :", wide(emulator));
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  limit = std::chrono::seconds(std::atoi(args.back().c_str()));
  if (args[0] == "run" && args.size() == 4) return start(argv[2], argv[3], true);
  if (args[0] == "start" && args.size() == 4) return start(argv[2], argv[3], false);
  if (args[0] == "close-yes" && args.size() == 2) return close_yes();
  if (args[0] == "exit" && args.size() == 2) return exit_wizard();
  std::fprintf(stderr, "wizard_driver: bad command line\n");
  return 2;
}
