#include <windows.h>

#include <string>

#include "base/error.h"
#include "base/file_io.h"

namespace mess2rc {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

[[noreturn]] void throw_system(const std::string& what, DWORD code) {
  throw Error(what + ": " + system_error_text(static_cast<int>(code)));
}

}  // namespace

std::string system_error_text(int code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

InputFile::InputFile(const std::string& path) {
  HANDLE h;
  if (path == "-") {
    name_ = "standard input";
    h = GetStdHandle(STD_INPUT_HANDLE);
  } else {
    name_ = path;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw Error("cannot read the listing " + path + ": it is a folder, not a file");
    h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_system("cannot open the listing " + path, GetLastError());
    owned_ = true;
  }
  handle_ = from_handle(h);
  regular_ = GetFileType(h) == FILE_TYPE_DISK;
  if (regular_) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
  }
}

InputFile::~InputFile() {
  if (owned_) CloseHandle(as_handle(handle_));
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(as_handle(handle_), buffer, want, &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    throw_system("cannot read the listing " + name_, code);
  }
  return got;
}

std::uint64_t InputFile::current_size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(handle_), &size))
    throw_system("cannot read the listing " + name_, GetLastError());
  return static_cast<std::uint64_t>(size.QuadPart);
}

// On a handle opened for synchronous reads this also moves the file pointer:
// read_at and read() are not mixed on one InputFile.
std::size_t InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(as_handle(handle_), buffer, want, &got, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    throw_system("cannot read the listing " + name_, code);
  }
  return got;
}

OutputFile::OutputFile(const std::string& path) {
  if (path == "-") {
    name_ = "standard output";
    handle_ = from_handle(GetStdHandle(STD_OUTPUT_HANDLE));
    return;
  }
  name_ = path;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw Error("cannot write the data file " + path + ": it is a folder");
  // A device or a pipe (NUL, CON, \\.\pipe\...) is written in place.
  HANDLE existing = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      handle_ = from_handle(existing);
      owned_ = true;
      return;
    }
    CloseHandle(existing);
  }
  std::string temp = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_system("cannot create the data file " + path, GetLastError());
  handle_ = from_handle(h);
  owned_ = true;
  temp_path_ = temp;
}

OutputFile::~OutputFile() {
  if (owned_ && handle_ != -1) CloseHandle(as_handle(handle_));
  if (!committed_ && !temp_path_.empty()) DeleteFileA(temp_path_.c_str());
}

void OutputFile::fail(const std::string& what, int code) {
  throw_system(what + " " + name_, static_cast<DWORD>(code));
}

void OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), data.data(), chunk, &written, nullptr))
      fail("cannot write the data file", static_cast<int>(GetLastError()));
    data.remove_prefix(written);
  }
}

void OutputFile::commit() {
  if (!temp_path_.empty() && !FlushFileBuffers(as_handle(handle_)))
    fail("cannot write the data file", static_cast<int>(GetLastError()));
  if (owned_) {
    HANDLE h = as_handle(handle_);
    handle_ = -1;
    if (!CloseHandle(h)) fail("cannot write the data file", static_cast<int>(GetLastError()));
  }
  if (!temp_path_.empty() &&
      !MoveFileExA(temp_path_.c_str(), name_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail("cannot replace the data file", static_cast<int>(GetLastError()));
  committed_ = true;
}

bool path_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_regular_file(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::uint64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool remove_file(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

}  // namespace mess2rc
