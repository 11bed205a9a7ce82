#include "capture/watchdog_win.h"

#include <windows.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cwchar>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "capture/run_folder.h"
#include "capture/wine_processes_win.h"

namespace mess2rc {
namespace {

std::atomic<bool> enabled{false};

std::uint64_t creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

template <typename Number>
bool parse_number(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && at == end;
}

// The parent's process, told apart from a later one that got its id by its
// creation time; nullptr when it has gone.
HANDLE open_parent(DWORD id, std::uint64_t created) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process && creation_time(process) != created) {
    CloseHandle(process);
    return nullptr;
  }
  return process;
}

// This process's environment with NAME=value in place of any entry of that
// name (names compare as Windows compares them, ignoring case), as a block
// for CreateProcessW.
std::wstring environment_with(std::wstring_view name, const std::wstring& value) {
  const std::wstring prefix = std::wstring(name) + L"=";
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* at = strings; *at; at += std::wcslen(at) + 1) {
      const std::wstring_view entry(at);
      if (entry.size() < prefix.size() ||
          CompareStringOrdinal(entry.data(), static_cast<int>(prefix.size()), prefix.data(),
                               static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL)
        block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
  }
  block.append(prefix).append(value).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The value of an environment variable; empty when it is not set.
std::string environment_variable(std::wstring_view name) {
  const std::wstring wide_name(name);
  std::wstring value(32768, L'\0');
  const DWORD n =
      GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (n == 0 || n >= value.size()) return {};
  value.resize(n);
  return to_utf8(value);
}

}  // namespace

void enable_run_folder_watchdogs() { enabled = true; }

std::unique_ptr<RunFolderWatchdog> RunFolderWatchdog::start(const std::string& folder,
                                                            bool keep_folder) {
  if (!enabled) return nullptr;
  std::wstring program(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  if (n == 0 || n >= program.size()) return nullptr;
  program.resize(n);
  // Wine names a program outside every drive "unix\...", without the "\\?\"
  // that makes it a path.
  if (program.rfind(L"unix\\", 0) == 0 && under_wine()) program.insert(0, L"\\\\?\\");
  std::string path;
  try {
    path = absolute_path(folder);
  } catch (...) {
    return nullptr;
  }
  if (!is_run_folder_path(path)) return nullptr;
  // The program's name is read up to its closing quote, with no escapes.
  std::wstring command_line = L"\"" + program + L"\" " + to_wide(watchdog_argument) + L" " +
                              std::to_wstring(GetCurrentProcessId()) + L" " +
                              std::to_wstring(creation_time(GetCurrentProcess())) +
                              (keep_folder ? L" keep" : L"");
  std::wstring environment = environment_with(watchdog_folder_variable, to_wide(path));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  // No handle of ours is inherited (a pipe held open would keep a caller
  // waiting; an emulator's listing, its folder). Out of our job if we are
  // let, so that a job that ends us does not end the watchdog too. With no
  // console at all, also out of the console's Ctrl+C (Wine gives it a session
  // of its own, out of the terminal's process group), and not handed our
  // standard handles. A console of its own would be worse: Wine starts a
  // console host for it, outside any job, and when a short run ends the
  // watchdog while it still starts, that host stays for good, holding the
  // caller's standard error open.
  DWORD flags = DETACHED_PROCESS | CREATE_BREAKAWAY_FROM_JOB | CREATE_UNICODE_ENVIRONMENT;
  BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                flags, environment.data(), nullptr, &startup, &info);
  if (!started && GetLastError() == ERROR_ACCESS_DENIED) {
    flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
    started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags,
                             environment.data(), nullptr, &startup, &info);
  }
  if (!started) return nullptr;
  CloseHandle(info.hThread);
  return std::unique_ptr<RunFolderWatchdog>(new RunFolderWatchdog(info.hProcess));
}

RunFolderWatchdog::~RunFolderWatchdog() {
  // While we live it only waits, so ending it loses nothing.
  TerminateProcess(process_, 0);
  WaitForSingleObject(process_, 2000);
  CloseHandle(process_);
}

int watchdog_main(const std::vector<std::string>& arguments) {
  DWORD parent_id = 0;
  std::uint64_t parent_created = 0;
  const bool keep_folder = arguments.size() == 5 && arguments[4] == "keep";
  const std::string folder = environment_variable(watchdog_folder_variable);
  if ((arguments.size() != 4 && !keep_folder) || arguments[1] != watchdog_argument ||
      !parse_number(arguments[2], parent_id) || !parse_number(arguments[3], parent_created) ||
      !is_run_folder_path(folder))
    return 2;
  // Ctrl+C and a closed console are the parent's to handle.
  SetConsoleCtrlHandler(nullptr, TRUE);
  if (HANDLE parent = open_parent(parent_id, parent_created)) {
    WaitForSingleObject(parent, INFINITE);
    CloseHandle(parent);
  }
  // A Linux emulator under Wine is in no job: it and what it started go now.
  if (under_wine()) {
    try {
      UnixEmulatorProcesses(reach_unix_files(), folder + '\\' + std::string(unix_session_file_name))
          .stop();
    } catch (const Error&) {
      // No Linux emulator could have been started.
    }
  }
  if (keep_folder) return 0;
  // The parent's end closes its lock on the folder and its job, which ends
  // the emulator; until the emulator's handle on the listing closes, the
  // folder cannot go. A folder still held after that belongs to a live run.
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (remove_abandoned_run_folder(folder)) return 0;
    Sleep(100);
  }
  return 1;
}

std::wstring quote_argument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace mess2rc
