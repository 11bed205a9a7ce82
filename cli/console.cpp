/*
 * Turns the command line into UTF-8 strings and sends text to stdout or stderr, with the same five
 * functions built once for Windows and once for POSIX. On Windows, output forks on the stream's
 * handle: a console gets UTF-16 straight from WriteConsoleW, anything else gets the bytes through
 * stdio. On POSIX the bytes pass as they are, and the delicate part is prepare_process, which has
 * to run before the program opens a file.
 */
#include "cli/console.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <io.h>
#include <shellapi.h>

#include "base/text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace mess2rc {

#ifdef _WIN32

namespace {

HANDLE stream_handle(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// GetConsoleMode succeeds for console handles alone, so a file, a pipe or the NUL device gives
// false.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    return arguments;
  }
  return {argv, argv + argc};
}

void write_text(std::FILE* stream, std::string_view text) {
  HANDLE handle = stream_handle(stream);
  if (!is_console(handle)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    return;
  }
  // WriteConsoleW goes past the stdio buffer, so what stream still holds is flushed first to keep
  // the order.
  std::fflush(stream);
  const std::wstring wide = to_wide(text);
  for (std::size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    // Long text goes out in pieces: 40000 UTF-16 units make calls of 16384, 16384 and 7232.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 16384));
    // A call that writes nothing also ends the loop, since `at` would never advance.
    if (!WriteConsoleW(handle, wide.data() + at, chunk, &written, nullptr) || written == 0) break;
    at += written;
  }
}

bool is_terminal(std::FILE* stream) { return is_console(stream_handle(stream)); }

int terminal_columns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(stream_handle(stream), &info)) return 0;
  // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void prepare_process() {}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

int terminal_columns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since those below it are open.
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  // The emulator starts with every signal's default again.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

#endif

}  // namespace mess2rc
