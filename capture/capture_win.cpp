#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

// Wine starts a Linux program from a Windows one without a process that can
// be waited for (no handle at all).
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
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

struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileId&) const = default;
};

bool file_id(HANDLE file, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

std::string read_small_file(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  char buffer[1024];
  DWORD n = 0;
  const BOOL ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr);
  CloseHandle(file);
  return ok ? std::string(buffer, n) : std::string();
}

// Under Wine a Linux emulator is started without a Windows process: no
// handle to wait on, no job to hold it. Wine's Z: drive shows the Unix
// /proc, though, where the emulator is the process whose standard output is
// our listing file; it is watched there and stopped with /bin/kill, which
// Wine starts the same way (with a process id of ours as its only text).
class UnixProcessUnderWine {
 public:
  explicit UnixProcessUnderWine(FileId listing) : listing_(listing) {}

  // Looks for the emulator's process once more; true once it has been found.
  bool find() {
    if (!pid_.empty()) return true;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
      const std::wstring name = found.cFileName;
      if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
      HANDLE out = CreateFileW((L"Z:\\proc\\" + name + L"\\fd\\1").c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
      if (out == INVALID_HANDLE_VALUE) continue;
      FileId id;
      const bool ours = file_id(out, id) && id == listing_;
      CloseHandle(out);
      if (ours) {
        pid_ = name;
        start_time_ = stat_field(22);
        break;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return !pid_.empty();
  }

  // Whether the process found still runs (a zombie, or another process that
  // took its id, does not).
  bool alive() const {
    if (pid_.empty()) return false;
    const std::string state = stat_field(3);
    return !state.empty() && state != "Z" && state != "X" && stat_field(22) == start_time_;
  }

  // Asks it to stop, then kills it after the grace.
  void stop() const {
    if (!alive()) return;
    send(L"-TERM");
    for (int i = 0; i < 25 && alive(); ++i) std::this_thread::sleep_for(100ms);
    if (alive()) send(L"-KILL");
    for (int i = 0; i < 30 && alive(); ++i) std::this_thread::sleep_for(100ms);
  }

 private:
  // Field n (from 1) of /proc/PID/stat; the name in parentheses may hold
  // blanks, so fields are counted after its closing one.
  std::string stat_field(int n) const {
    const std::string stat = read_small_file(L"Z:\\proc\\" + pid_ + L"\\stat");
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) return {};
    std::size_t at = paren + 1;
    for (int field = 3;; ++field) {
      at = stat.find_first_not_of(' ', at);
      if (at == std::string::npos) return {};
      const auto end = std::min(stat.find(' ', at), stat.size());
      if (field == n) return stat.substr(at, end - at);
      at = end;
    }
  }

  void send(const wchar_t* signal) const {
    std::wstring command_line = std::wstring(L"kill ") + signal + L" " + pid_;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(L"Z:\\bin\\kill", command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
      if (info.hProcess) CloseHandle(info.hProcess);
      if (info.hThread) CloseHandle(info.hThread);
    }
  }

  FileId listing_;
  std::wstring pid_;
  std::string start_time_;
};

// The emulator, and through the job object every process it starts, so that
// a timeout or an interrupt stops them all. Without a process (a Linux
// emulator under Wine), the same through UnixProcessUnderWine.
class WinEmulatorRun final : public EmulatorRun {
 public:
  WinEmulatorRun(HANDLE process, HANDLE job, FileId listing, std::string emulator_path,
                 std::string work_dir)
      : process_(process),
        job_(job),
        unix_process_(listing),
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
      wait_for_unix_process(check_deadline);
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
    capture_detail::check_finished_run(emulator_path_, work_dir_, ending);
  }

 private:
  // Its exit status stays unknown: the run ends once the listing is complete
  // or the process has surely ended, within the timeout.
  void wait_for_unix_process(const std::function<void()>& check_deadline) {
    const std::string listing = listing_path(work_dir_);
    for (;;) {
      {
        std::lock_guard lock(unix_mutex_);
        if (unix_process_.find() && !unix_process_.alive()) break;
      }
      if (capture_detail::listing_complete(listing)) break;
      std::this_thread::sleep_for(200ms);
      check_deadline();
    }
    capture_detail::Ending ending;
    ending.status = "its exit status is unknown under Wine";
    capture_detail::check_finished_run(emulator_path_, work_dir_, ending);
  }

  void stop() {
    if (!process_) {
      std::lock_guard lock(unix_mutex_);
      if (unix_process_.find()) unix_process_.stop();
      return;
    }
    if (!job_ || !TerminateJobObject(job_, 1)) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 3000);
  }

  HANDLE process_;
  HANDLE job_;
  std::mutex unix_mutex_;
  UnixProcessUnderWine unix_process_;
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
  const std::wstring application = win_path(emulator_path);
  std::wstring command_line = L"\"" + to_wide(emulator_path) + L"\" -listxml";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  FileId listing_id;
  const bool unix_program = under_wine() && is_unix_program(emulator_path);
  if (!unix_program)
    check_ansi_command_line(command_line, {to_wide(emulator_path), L"-listxml"},
                            "the emulator path", GetACP());
  {
    std::lock_guard lock(start_mutex);
    HANDLE listing = create_output(listing_path(work_dir));
    HANDLE errors = INVALID_HANDLE_VALUE;
    try {
      errors = create_output(join_path(work_dir, emulator_errors_file_name));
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
    // Suspended until it is in the job, so that nothing it starts escapes.
    // Wine gives a Linux program that it starts with CREATE_NO_WINDOW a
    // session of its own with /dev/null for standard output: not that flag
    // for one (which opens no window anyway).
    const DWORD flags = CREATE_SUSPENDED | (unix_program ? 0 : CREATE_NO_WINDOW);
    const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, flags, nullptr, nullptr, &startup, &info);
    const DWORD code = GetLastError();
    file_id(listing, listing_id);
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
    return std::make_unique<WinEmulatorRun>(nullptr, nullptr, listing_id, emulator_path, work_dir);
  HANDLE job = create_kill_on_close_job();
  // Without a job (a parent job that forbids nesting) only the emulator
  // itself is stopped.
  if (job && !AssignProcessToJobObject(job, info.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return std::make_unique<WinEmulatorRun>(info.hProcess, job, listing_id, emulator_path, work_dir);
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
