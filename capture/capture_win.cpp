#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "base/text.h"
#include "capture/capture.h"
#include "capture/capture_platform.h"
#include "conversion/data_file.h"

namespace mess2rc {
namespace capture_detail {
const std::string_view batch_file_name = "extract.bat";
}

namespace {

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

// The command processor reads a batch file in the OEM code page, while the
// paths come in the ANSI one: "C:\Users\Jörg" would otherwise name another
// folder. ASCII text is the same in both.
std::string to_batch_code_page(const std::string& text, std::string_view emulator_path) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || GetACP() == GetOEMCP()) return text;
  const int wide_size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                      wide_size);
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size,
                                       nullptr, 0, nullptr, &lossy);
  std::string oem(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, oem.data(), size,
                      nullptr, &lossy);
  if (lossy) {
    throw Error("the emulator path " + std::string(emulator_path) +
                " or the work folder holds a "
                "character that the command processor cannot read from a batch file; move the "
                "emulator, or choose another work folder with --workdir DIR");
  }
  return oem;
}

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

std::string command_processor() {
  char buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("ComSpec", buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer) return std::string(buffer, n);
  const UINT m = GetSystemDirectoryA(buffer, sizeof buffer);
  if (m > 0 && m < sizeof buffer) return std::string(buffer, m) + "\\cmd.exe";
  return "cmd.exe";
}

std::string describe_exit_code(DWORD code) {
  // cmd's own codes, for the usual reasons the emulator never ran.
  if (code == 9009) return "exit status 9009: the emulator was not found";
  if (code >= 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    return std::string("exception ") + hex;
  }
  return "exit status " + std::to_string(code);
}

// The command processor, and through the job object every process it starts
// (the emulator above all), so that a timeout stops them all.
class WinEmulatorRun final : public EmulatorRun {
 public:
  WinEmulatorRun(HANDLE process, HANDLE job, std::string emulator_path, std::string work_dir)
      : process_(process),
        job_(job),
        emulator_path_(std::move(emulator_path)),
        work_dir_(std::move(work_dir)) {}

  ~WinEmulatorRun() override {
    if (!finished_) stop();
    CloseHandle(process_);
    if (job_) CloseHandle(job_);  // kills what is left in the job
  }

  void interrupt() override {
    if (!job_ || !TerminateJobObject(job_, 1)) TerminateProcess(process_, 1);
  }

  void wait(std::chrono::seconds timeout, const std::function<void()>& tick) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const DWORD r = WaitForSingleObject(process_, 200);
      if (r == WAIT_OBJECT_0) break;
      if (r != WAIT_TIMEOUT) {
        throw Error("cannot wait for the emulator " + emulator_path_ + ": " + last_error_text());
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        stop();
        capture_detail::throw_timeout(emulator_path_, timeout);
      }
      if (tick) tick();
    }
    finished_ = true;
    DWORD code = 1;
    if (!GetExitCodeProcess(process_, &code)) {
      throw Error("cannot learn how the emulator " + emulator_path_ +
                  " ended: " + last_error_text());
    }
    capture_detail::Ending ending;
    ending.failed = code != 0;
    ending.crashed = code >= 0xC0000000u;
    ending.status = describe_exit_code(code);
    capture_detail::check_finished_run(emulator_path_, work_dir_, ending);
  }

 private:
  void stop() {
    if (!job_ || !TerminateJobObject(job_, 1)) TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 5000);
    finished_ = true;
  }

  HANDLE process_;
  HANDLE job_;
  bool finished_ = false;
  std::string emulator_path_;
  std::string work_dir_;
};

HANDLE create_kill_on_close_job() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

}  // namespace

namespace capture_detail {

void write_new_file(const std::string& path, std::string_view text) {
  const std::wstring wide = to_wide(path);
  // Deleting a link deletes the link; CREATE_NEW then refuses anything
  // planted at the name in between.
  if (!DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw WorkFolderError("cannot write the batch file " + path + ": a folder has its name");
  }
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

std::unique_ptr<EmulatorRun> start_batch_file(const std::string& batch_path,
                                              const std::string& emulator_path,
                                              const std::string& work_dir) {
  // /s: cmd strips exactly the outer pair of quotes, so the batch file's own
  // quoted path survives whatever characters it holds. /d: no AutoRun. Only
  // % cannot be protected on cmd's command line (%NAME% is expanded there), so
  // such a batch file is started by its name from its own folder instead.
  const std::string comspec = command_processor();
  const bool by_name = batch_path.find('%') != std::string::npos;
  const auto slash = batch_path.find_last_of("\\/");
  const std::string folder =
      by_name && slash != std::string::npos ? batch_path.substr(0, slash) : "";
  const std::string started = folder.empty() ? batch_path : ".\\" + batch_path.substr(slash + 1);
  std::string command_line = "\"" + comspec + "\" /d /s /c \"\"" + started + "\"\"";

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so that nothing it starts escapes.
  if (!CreateProcessA(comspec.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    throw Error("cannot start the command processor " + comspec + " to run the batch file " +
                batch_path + " for the emulator " + emulator_path + ": " + last_error_text());
  }
  HANDLE job = create_kill_on_close_job();
  // Without a job (a parent job that forbids nesting) a timeout stops the
  // command processor only.
  if (job && !AssignProcessToJobObject(job, info.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  return std::make_unique<WinEmulatorRun>(info.hProcess, job, emulator_path, work_dir);
}

}  // namespace capture_detail

std::string batch_file_line(std::string_view emulator_path, std::string_view work_dir) {
  const std::string listing = listing_path(work_dir);
  const std::string errors = join_path(work_dir, emulator_errors_file_name);
  return to_batch_code_page(batch_quote(emulator_path) + " -listxml > " + batch_quote(listing) +
                                " 2> " + batch_quote(errors) + "\r\n",
                            emulator_path);
}

}  // namespace mess2rc
