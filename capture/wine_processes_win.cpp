#include "capture/wine_processes_win.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/proc_stat.h"
#include "base/text.h"

namespace mess2rc {
namespace {

using namespace std::chrono_literals;

// Wine's name for the code page of Linux file names and command lines.
constexpr UINT unix_code_page = 65010;

// The whole of a small file that the system makes up as it is read; empty
// when it cannot be opened (another user's process, one that has gone).
std::string read_generated_file(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[16384];
  DWORD n = 0;
  // An environment has no set limit; a few megabytes is far beyond any real one.
  while (text.size() < (std::size_t{4} << 20) &&
         ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
    text.append(buffer, n);
  CloseHandle(file);
  return text;
}

bool holds_entry(const std::string& environment, const std::string& entry) {
  // Entries end in a NUL each; the first has none before it.
  if (environment.compare(0, entry.size() + 1, entry + '\0') == 0) return true;
  return environment.find('\0' + entry + '\0') != std::string::npos;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// One live process as /proc/<pid>/stat shows it: false for a process that
// has ended (a zombie, a dead one) and for anything else.
using ProcessStatus = ProcStat;
bool parse_status(const std::string& text, ProcessStatus& status) {
  return parse_proc_stat(text, status) && !status.ended();
}

// Wine's Windows path for a Linux one: through a drive that maps it, or as a
// \\?\unix\ path when no drive does. Empty when Wine gives none.
std::wstring wine_dos_path(const char* unix_path) {
  using Convert = wchar_t*(CDECL*)(const char*);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto convert = kernel32 ? reinterpret_cast<Convert>(reinterpret_cast<void*>(
                                      GetProcAddress(kernel32, "wine_get_dos_file_name")))
                                : nullptr;
  wchar_t* name = convert ? convert(unix_path) : nullptr;
  if (!name) return {};
  std::wstring path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Sends `signal` to `pids` with /bin/kill, which Wine starts as it starts
// any Linux program. Its command holds nothing but the signal's name and
// process ids, all digits, read from /proc.
void send(const std::wstring& kill, const wchar_t* signal, const std::vector<std::wstring>& pids) {
  if (pids.empty()) return;
  std::wstring command_line = std::wstring(L"kill ") + signal;
  for (const auto& pid : pids) command_line += L" " + pid;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(kill.c_str(), command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                     nullptr, nullptr, &startup, &info)) {
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
  }
}

bool wait_until_gone(UnixEmulatorProcesses& processes, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!processes.any_running()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring wine_unix_path(const std::string& path) {
  using Convert = char*(CDECL*)(const wchar_t*);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto convert = kernel32 ? reinterpret_cast<Convert>(reinterpret_cast<void*>(
                                      GetProcAddress(kernel32, "wine_get_unix_file_name")))
                                : nullptr;
  char* unix_name = convert ? convert(win_path(path).c_str()) : nullptr;
  std::wstring wide;
  if (unix_name) {
    const int n = MultiByteToWideChar(unix_code_page, 0, unix_name, -1, nullptr, 0);
    if (n > 1) {
      wide.resize(static_cast<std::size_t>(n));
      MultiByteToWideChar(unix_code_page, 0, unix_name, -1, wide.data(), n);
      wide.resize(static_cast<std::size_t>(n - 1));
    }
    HeapFree(GetProcessHeap(), 0, unix_name);
  }
  if (wide.empty()) throw Error("cannot find the Linux path of " + path + " under Wine");
  return wide;
}

UnixFiles reach_unix_files() {
  const std::string what_to_do =
      "; map a drive to / in winecfg's Drives tab (Z: is the usual one), or give a Windows "
      "emulator";
  UnixFiles files{wine_dos_path("/proc"), wine_dos_path("/bin/sh"), wine_dos_path("/bin/kill")};
  if (files.proc.empty() || files.shell.empty() || files.kill.empty())
    throw Error("Wine gives no Windows path for the Linux folders /proc and /bin" + what_to_do);
  const std::wstring status = files.proc + L"\\self\\stat";
  ProcessStatus parsed;
  if (!parse_status(read_generated_file(status), parsed))
    throw Error("Wine shows no Linux processes at " + to_utf8(status) +
                ", so none could be seen or stopped" + what_to_do);
  for (const std::wstring* program : {&files.shell, &files.kill}) {
    if (!is_file(*program))
      throw Error("Wine shows no Linux program at " + to_utf8(*program) + what_to_do);
  }
  return files;
}

std::string new_unix_mark() { return random_name_part(24); }

bool UnixEmulatorProcesses::started() {
  if (leader_ == 0) {
    std::lock_guard lock(reading_);
    // "<mark>\n<leader>\n": a line end follows each whole line.
    const std::string text = read_generated_file(win_path(session_file_));
    const auto first_end = text.find('\n');
    unsigned long pid = 0;
    if (first_end != std::string::npos && first_end > 0 && text.size() > first_end + 2 &&
        text.back() == '\n' &&
        text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
            first_end &&
        parse_number(std::string_view(text).substr(first_end + 1, text.size() - first_end - 2),
                     pid) &&
        pid > 1) {
      mark_entry_ = std::string(unix_mark_name) + "=" + text.substr(0, first_end);
      leader_ = pid;
    }
  }
  return leader_ != 0;
}

std::vector<std::wstring> UnixEmulatorProcesses::find() {
  std::vector<std::wstring> pids;
  if (!started()) return pids;
  std::vector<ProcessStatus> processes;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((files_.proc + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return pids;
  do {
    const std::wstring name = found.cFileName;
    if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    ProcessStatus status;
    if (parse_status(read_generated_file(files_.proc + L"\\" + name + L"\\stat"), status))
      processes.push_back(status);
  } while (FindNextFileW(search, &found));
  FindClose(search);

  std::unordered_map<unsigned long, unsigned long> parent_of;
  for (const ProcessStatus& process : processes) parent_of[process.pid] = process.parent;
  const auto descends_from_leader = [&](unsigned long pid) {
    // A chain is no longer than the processes there are.
    for (std::size_t step = 0; step <= processes.size() && pid > 1; ++step) {
      if (pid == leader_) return true;
      const auto parent = parent_of.find(pid);
      if (parent == parent_of.end()) return false;
      pid = parent->second;
    }
    return false;
  };
  for (const ProcessStatus& process : processes) {
    const std::wstring pid = std::to_wstring(process.pid);
    if (process.session == leader_ || descends_from_leader(process.pid) ||
        holds_entry(read_generated_file(files_.proc + L"\\" + pid + L"\\environ"), mark_entry_))
      pids.push_back(pid);
  }
  return pids;
}

void UnixEmulatorProcesses::stop() {
  // The leader tells its id within moments of its start; an emulator that
  // starts late must not escape a stop that came early.
  const std::wstring session_file = win_path(session_file_);
  while (!started() && GetFileAttributesW(session_file.c_str()) != INVALID_FILE_ATTRIBUTES &&
         std::chrono::steady_clock::now() < created_ + 3s)
    std::this_thread::sleep_for(50ms);
  send(files_.kill, L"-TERM", find());
  if (wait_until_gone(*this, 1000ms)) return;
  send(files_.kill, L"-KILL", find());
  wait_until_gone(*this, 1000ms);
}

}  // namespace mess2rc
