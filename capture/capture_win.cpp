#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/text.h"
#include "capture/ansi_command_win.h"
#include "capture/capture.h"
#include "capture/capture_platform.h"
#include "capture/watchdog_win.h"
#include "capture/wine_processes_win.h"
#include "conversion/data_file.h"

namespace mess2rc {
namespace capture_detail {
const std::string_view batch_file_name = "extract.bat";
}

namespace {

using namespace std::chrono_literals;

// A plain path stays as typed; one that cmd would split or act on is quoted.
// Inside quotes cmd still expands %NAME%, so a percent sign is doubled.
std::string batch_quote(std::string_view path) {
  const bool needs_quotes = path.find_first_of(" \t&|<>^(),;=") != std::string_view::npos;
  std::string text;
  if (needs_quotes) text += '"';
  for (const char c : path) {
    text += c;
    if (c == '%') text += '%';
  }
  if (needs_quotes) text += '"';
  return text;
}

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

std::string describe_exit_code(DWORD code) {
  if (code >= 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    return std::string("exception ") + hex;
  }
  return "exit status " + std::to_string(code);
}

// Whether the program at path is one for Linux (an ELF file or a script),
// which Wine starts without a process that can be waited for.
bool is_unix_program(const std::string& path) {
  HANDLE file = CreateFileW(win_path(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char head[4] = {};
  DWORD n = 0;
  const BOOL ok = ReadFile(file, head, sizeof head, &n, nullptr);
  CloseHandle(file);
  return ok && ((n == 4 && std::string_view(head, 4) == "\x7F"
                                                        "ELF") ||
                (n >= 2 && head[0] == '#' && head[1] == '!'));
}

// The emulator, and through the job object every process it starts, so that
// a timeout or an interrupt stops them all. A Linux emulator under Wine has
// no process handle: it and what it starts are the processes marked with the
// run's entry in their environment.
class WinEmulatorRun final : public EmulatorRun {
 public:
  WinEmulatorRun(HANDLE process, HANDLE job, UnixFiles unix_files, std::string emulator_path,
                 std::string work_dir)
      : process_(process),
        job_(job),
        unix_processes_(std::move(unix_files), join_path(work_dir, unix_session_file_name)),
        emulator_path_(std::move(emulator_path)),
        work_dir_(std::move(work_dir)) {}

  ~WinEmulatorRun() override {
    stop();
    if (process_) CloseHandle(process_);
    if (job_) CloseHandle(job_);  // kills what is left in the job
  }

  void interrupt() override {
    interrupted_ = true;
    stop();
  }

  void wait(std::chrono::seconds timeout, const std::function<void()>& tick) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto check_deadline = [&] {
      if (interrupted_) throw Error("the emulator " + emulator_path_ + " was stopped");
      if (std::chrono::steady_clock::now() >= deadline) {
        stop();
        capture_detail::throw_timeout(emulator_path_, timeout);
      }
      if (tick) tick();
    };
    if (!process_) {
      wait_for_unix_processes(check_deadline);
      return;
    }
    for (;;) {
      const DWORD r = WaitForSingleObject(process_, 200);
      if (r == WAIT_OBJECT_0) break;
      if (r != WAIT_TIMEOUT)
        throw Error("cannot wait for the emulator " + emulator_path_ + ": " + last_error_text());
      check_deadline();
    }
    DWORD code = 1;
    if (!GetExitCodeProcess(process_, &code))
      throw Error("cannot learn how the emulator " + emulator_path_ +
                  " ended: " + last_error_text());
    capture_detail::Ending ending;
    ending.failed = code != 0;
    ending.crashed = code >= 0xC0000000u;
    ending.status = describe_exit_code(code);
    cut_short_message_ = capture_detail::check_finished_run(emulator_path_, work_dir_, ending);
  }

 private:
  // The run is over once none of the emulator's processes is left (or the
  // listing is complete: whatever still runs then is stopped). With the
  // listing incomplete, a look that finds none is taken again a moment later
  // before the run counts as over: counted over too soon, the run would stop
  // an emulator still at work and call its listing missing. The emulator
  // tells its process id only once Wine has forked and the shell runs, which
  // a loaded machine may take seconds to do: a start that never does so
  // counts as over ten seconds later. Its exit status stays unknown.
  void wait_for_unix_processes(const std::function<void()>& check_deadline) {
    const auto started = std::chrono::steady_clock::now();
    int looks_at_none = 0;
    for (;;) {
      if (unix_processes_.started()) {
        if (unix_processes_.any_running())
          looks_at_none = 0;
        else if (++looks_at_none >= 2 || listing_read_whole_seen())
          break;
      } else if (std::chrono::steady_clock::now() - started >= 10s) {
        break;
      }
      if (listing_read_whole_seen()) break;
      std::this_thread::sleep_for(200ms);
      check_deadline();
    }
    capture_detail::Ending ending;
    ending.status = "its exit status is unknown under Wine";
    cut_short_message_ = capture_detail::check_finished_run(emulator_path_, work_dir_, ending);
  }

  void stop() {
    if (!process_) {
      unix_processes_.stop();
      return;
    }
    if (!job_ || !TerminateJobObject(job_, 1)) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 3000);
  }

  HANDLE process_;
  HANDLE job_;
  UnixEmulatorProcesses unix_processes_;
  std::atomic<bool> interrupted_{false};
  std::string emulator_path_;
  std::string work_dir_;
};

HANDLE create_kill_on_close_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// A new file for the emulator's output, created in the run's private folder
// and handed to it as an inheritable handle.
HANDLE create_output(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file =
      CreateFileW(win_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  &inherit, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesW(win_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw WorkFolderError("cannot create the work file " + path + ": a folder has its name");
    throw WorkFolderError("cannot create the work file " + path + ": " + last_error_text());
  }
  return file;
}

// This process's environment with `entry` ("NAME=value") in place of any
// entry of that name, as a block for CreateProcessW.
std::wstring marked_environment(const std::string& entry_text) {
  const std::wstring entry = to_wide(entry_text);
  const std::wstring name = entry.substr(0, entry.find(L'=') + 1);
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* at = strings; *at; at += std::wcslen(at) + 1) {
      const std::wstring_view existing(at);
      if (existing.substr(0, name.size()) != name) block.append(existing).push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
  }
  block.append(entry).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// The session file, new, holding the mark's line; the emulator's session
// leader adds its own.
void write_session_file(const std::string& path, const std::string& mark) {
  HANDLE file = create_output(path);
  const std::string line = mark + "\n";
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  const std::string error = ok ? std::string() : last_error_text();
  if (!CloseHandle(file) || !ok || written != line.size())
    throw WorkFolderError("cannot write the work file " + path + ": " +
                          (ok ? last_error_text() : error));
}

// Handles made inheritable for one child must not leak into another that a
// second run starts at the same moment.
std::mutex start_mutex;

}  // namespace

namespace capture_detail {

void write_new_file(const std::string& path, std::string_view text) {
  const std::wstring wide = win_path(path);
  // Deleting a link deletes the link; CREATE_NEW then refuses anything
  // planted at the name in between.
  DeleteFileW(wide.c_str());
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw WorkFolderError("cannot write the batch file " + path + ": a folder has its name");
    throw WorkFolderError("cannot write the batch file " + path + ": " + last_error_text());
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const std::string error = ok ? std::string() : last_error_text();
  if (!CloseHandle(file) || !ok || written != text.size()) {
    throw WorkFolderError("cannot write the batch file " + path + ": " +
                          (ok ? last_error_text() : error));
  }
}

// The batch file's line is carried out here rather than by the command
// processor: cmd reads a batch file in the OEM code page, which cannot name
// most paths beyond it, nor paths past 260 characters. The emulator gets the
// same argument and the same redirections, through the wide API.
std::unique_ptr<EmulatorRun> start_batch_file(const std::string& batch_path,
                                              const std::string& emulator_path,
                                              const std::string& work_dir) {
  (void)batch_path;
  const bool unix_program = under_wine() && is_unix_program(emulator_path);
  const std::string errors_path = join_path(work_dir, emulator_errors_file_name);
  const std::string session_path = join_path(work_dir, unix_session_file_name);
  std::wstring application = win_path(emulator_path);
  std::wstring command_line = L"\"" + to_wide(emulator_path) + L"\" -listxml";
  UnixFiles unix_files;
  const std::string mark = new_unix_mark();
  std::wstring environment;
  // Suspended until it is in the job, so that nothing it starts escapes.
  DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW;
  if (unix_program) {
    try {
      unix_files = reach_unix_files();
    } catch (const Error& error) {
      throw Error("cannot start the emulator " + emulator_path +
                  ", a Linux program: " + error.what());
    }
    // Wine hands a Linux program its own standard error, never the handle
    // given: the shell's redirection puts it into the errors file. The
    // emulator then leads a session of its own, whose id (its process id) it
    // writes into the session file first. All paths are the shells'
    // arguments, never part of their scripts.
    application = unix_files.shell;
    command_line = L"sh -c " +
                   quote_argument(
                       L"exec 2>>\"$2\" && exec setsid /bin/sh -c "
                       L"'echo $$ >>\"$1\" && exec \"$2\" -listxml' mess2rc \"$3\" \"$1\"") +
                   L" mess2rc " + quote_argument(wine_unix_path(emulator_path)) + L" " +
                   quote_argument(wine_unix_path(errors_path)) + L" " +
                   quote_argument(wine_unix_path(session_path));
    environment = marked_environment(std::string(unix_mark_name) + "=" + mark);
    // From a parent without a console, Wine gives a Linux program /dev/null
    // for standard output unless it is detached.
    flags = DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  if (!unix_program)
    check_ansi_command_line(command_line, {to_wide(emulator_path), L"-listxml"},
                            "the emulator path", GetACP());
  {
    std::lock_guard lock(start_mutex);
    if (unix_program) write_session_file(session_path, mark);
    HANDLE listing = create_output(listing_path(work_dir));
    HANDLE errors = INVALID_HANDLE_VALUE;
    try {
      errors = create_output(errors_path);
    } catch (...) {
      CloseHandle(listing);
      throw;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    startup.hStdInput = input;
    startup.hStdOutput = listing;
    startup.hStdError = errors;
    const BOOL started = CreateProcessW(
        application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
        environment.empty() ? nullptr : environment.data(), nullptr, &startup, &info);
    const DWORD code = GetLastError();
    CloseHandle(listing);
    CloseHandle(errors);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!started) {
      std::string reason = system_error_text(static_cast<int>(code));
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        reason = "it does not exist";
      if (code == ERROR_BAD_EXE_FORMAT) reason = "it is not a program";
      throw Error("cannot start the emulator " + emulator_path + ": " + reason +
                  "; check the emulator path");
    }
  }
  if (!info.hProcess)  // a Linux program under Wine
    return std::make_unique<WinEmulatorRun>(nullptr, nullptr, std::move(unix_files), emulator_path,
                                            work_dir);
  HANDLE job = create_kill_on_close_job();
  // Without a job (a parent job that forbids nesting) only the emulator
  // itself is stopped.
  if (job && !AssignProcessToJobObject(job, info.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return std::make_unique<WinEmulatorRun>(info.hProcess, job, UnixFiles{}, emulator_path, work_dir);
}

}  // namespace capture_detail

// The record of what runs: the emulator's line as cmd would read it, in UTF-8.
std::string batch_file_line(std::string_view emulator_path, std::string_view work_dir) {
  const std::string listing = listing_path(work_dir);
  const std::string errors = join_path(work_dir, emulator_errors_file_name);
  return batch_quote(emulator_path) + " -listxml > " + batch_quote(listing) + " 2> " +
         batch_quote(errors) + "\r\n";
}

}  // namespace mess2rc
