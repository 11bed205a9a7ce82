#include <windows.h>

#include <string>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/removal_win.h"
#include "base/text.h"

namespace mess2rc {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

[[noreturn]] void throw_system(const std::string& what, DWORD code) {
  throw Error(what + ": " + system_error_text(static_cast<int>(code)));
}

DWORD attributes_of(const std::string& path) { return GetFileAttributesW(win_path(path).c_str()); }

constexpr std::size_t temp_random_length = 12;

// The folder and the name of a path, split at its last separator.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return {".", path};
  return {path.substr(0, separator), path.substr(separator + 1)};
}

// Wine's text for a link that leads in a loop is "The name of the file cannot
// be resolved by the system".
[[noreturn]] void throw_data_file_link(const std::string& path, std::string_view what, DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
    throw Error("cannot write the " + std::string(what) + " " + path +
                ": it is a symbolic link to a file that does not exist");
  if (code == ERROR_CANT_RESOLVE_FILENAME)
    throw Error("cannot write the " + std::string(what) + " " + path +
                ": it is a symbolic link that leads in a loop, never to a file");
  throw_system("cannot write the " + std::string(what) + " " + path, code);
}

// The file a link (symbolic link or junction) leads to, in the "\\?\" form.
std::string final_path(const std::string& path, std::string_view what) {
  HANDLE h =
      CreateFileW(win_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_data_file_link(path, what, GetLastError());
  const std::wstring final = final_path_of_handle(h);
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (final.empty()) throw_system("cannot write the " + std::string(what) + " " + path, code);
  return to_utf8(final);
}

// Wine shows a Unix symbolic link that leads nowhere as nothing at all, but
// a file cannot be made at its name: a file made here would replace the link.
void refuse_hidden_link(const std::string& path, std::string_view what) {
  const DWORD code = GetLastError();
  if (code == ERROR_CANT_RESOLVE_FILENAME) throw_data_file_link(path, what, code);
  if (code != ERROR_FILE_NOT_FOUND) return;
  HANDLE probe = CreateFileW(win_path(path).c_str(), DELETE, 0, nullptr, CREATE_NEW,
                             FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return;
  }
  const DWORD probe_code = GetLastError();
  if (probe_code == ERROR_FILE_EXISTS || probe_code == ERROR_ALREADY_EXISTS)
    throw_data_file_link(path, what, ERROR_FILE_NOT_FOUND);
}

// Temporary data files that earlier runs left (killed, or the power cut):
// ours by their name, a plain file of the user running us with no other
// name, reached through no link, and not held open by a run that is writing
// it (which shares it with no one, so that opening it here fails). Deleted
// through the handle that checked it.
void remove_leftovers(const std::string& folder, const std::string& name) {
  const std::wstring real_folder = final_path_of(win_path(folder + "\\"));
  if (real_folder.empty()) return;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(child_of(real_folder, to_wide(name) + L".mess2rc-*.tmp").c_str(),
                                   FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (is_temporary_data_file_name(to_utf8(found.cFileName), name))
      remove_own_entry(real_folder, found.cFileName, EntryKind::file);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::string system_error_text(int code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message =
      n && text ? to_utf8(std::wstring_view(text, n)) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

InputFile::InputFile(const std::string& path, std::string_view what, Accept accept) : what_(what) {
  const bool plain_only = accept == Accept::plain_file && path != "-";
  HANDLE h;
  if (path == "-") {
    name_ = "standard input";
    h = GetStdHandle(STD_INPUT_HANDLE);
  } else {
    name_ = path;
    // Opening a serial port or the console waits on the device, for good. A
    // device's name after a folder ("C:\x\aux.xml") is the file of that
    // name there (see win_path), as a folder's listing shows it.
    if (const std::string device = reserved_device_name(path);
        !device.empty() && path.find_first_of("\\/") == std::string::npos) {
      if (plain_only) throw NotAPlainFile("a device");
      throw Error("cannot open the " + what_ + " " + path + ": " + device +
                  " is a device's name that Windows reserves (as are CON, PRN, AUX, NUL, COM1 "
                  "to COM9 and LPT1 to LPT9), which it reads as the device; give a file of that "
                  "name with its folder, as in .\\" +
                  path);
    }
    const DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (plain_only) throw NotAPlainFile("a folder");
      throw Error("cannot read the " + what_ + " " + path + ": it is a folder, not a file");
    }
    if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_CANT_RESOLVE_FILENAME)
      throw Error("cannot open the " + what_ + " " + path +
                  ": it is a symbolic link that leads in a loop, never to a file");
    h = CreateFileW(win_path(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      throw_system("cannot open the " + what_ + " " + path, GetLastError());
    owned_ = true;
  }
  handle_ = from_handle(h);
  regular_ = GetFileType(h) == FILE_TYPE_DISK;
  if (plain_only && !regular_) {
    CloseHandle(h);
    throw NotAPlainFile("a device");
  }
  if (regular_) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
    FILE_BASIC_INFO times{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &times, sizeof times)) {
      modified_ = static_cast<std::uint64_t>(times.LastWriteTime.QuadPart);
    }
  }
}

std::string InputFile::change_since_open() const {
  if (!regular_) return {};
  const std::uint64_t size = current_size();
  if (size != size_)
    return "its size went from " + std::to_string(size_) + " to " + std::to_string(size) + " bytes";
  FILE_BASIC_INFO times{};
  if (GetFileInformationByHandleEx(as_handle(handle_), FileBasicInfo, &times, sizeof times) &&
      static_cast<std::uint64_t>(times.LastWriteTime.QuadPart) != modified_)
    return "it was written to, though its size stayed " + std::to_string(size_) + " bytes";
  return {};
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
    throw_system("cannot read the " + what_ + " " + name_, code);
  }
  return got;
}

std::uint64_t InputFile::current_size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(handle_), &size))
    throw_system("cannot read the " + what_ + " " + name_, GetLastError());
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
    throw_system("cannot read the " + what_ + " " + name_, code);
  }
  return got;
}

OutputFile::OutputFile(const std::string& path, std::string_view what) : what_(what) {
  if (path == "-") {
    name_ = "standard output";
    handle_ = from_handle(GetStdHandle(STD_OUTPUT_HANDLE));
    return;
  }
  name_ = path;
  target_ = path;
  if (const std::string device = reserved_device_name(path); !device.empty())
    throw Error("cannot write the " + what_ + " " + path + ": " + device +
                " is a device's name that Windows reserves, with any extension and in any "
                "folder (as are CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9): give "
                "another name");
  DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) refuse_hidden_link(path, what_);
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A link is kept: the file it leads to is the one replaced. Asked of every
    // existing file, since Wine shows a POSIX symbolic link as a plain file.
    // Wine cannot name some long paths: a file that is no link stays as given.
    try {
      target_ = final_path(path, what_);
    } catch (const Error&) {
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) throw;
    }
    attributes = attributes_of(target_);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      throw Error("cannot write the " + what_ + " " + path + ": it is a folder");
    // A device or a pipe (NUL, CON, \\.\pipe\...) is written in place.
    HANDLE existing =
        CreateFileW(win_path(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
      if (GetFileType(existing) != FILE_TYPE_DISK) {
        handle_ = from_handle(existing);
        owned_ = true;
        return;
      }
      CloseHandle(existing);
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
      throw Error("cannot replace the " + what_ + " " + path +
                  ": it is read-only; make it writable or write the " + what_ + " elsewhere");
    replacing_ = true;
  }

  const auto [folder, name] = split_path(target_);
  remove_leftovers(folder, name);
  // CREATE_NEW never opens what is already there, link or not; shared for
  // reading alone (reader()), so that a later run's cleanup, which asks to
  // delete it, sees the file is in use.
  for (int attempt = 0; attempt < 100 && temp_path_.empty(); ++attempt) {
    const std::string temp =
        folder + "\\" + temporary_data_file_name(name, random_name_part(temp_random_length));
    HANDLE h = CreateFileW(win_path(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      throw_system("cannot create the " + what_ + " " + path, code);
    }
    handle_ = from_handle(h);
    owned_ = true;
    temp_path_ = temp;
  }
  if (temp_path_.empty())
    throw Error("cannot create the " + what_ + " " + path + ": no free temporary name in " +
                folder);
}

// An unfinished temporary file is deleted through the handle that made it;
// once that is closed (a replacement that failed), by its name, but never
// through a link someone put in its place.
OutputFile::~OutputFile() {
  if (!committed_ && !temp_path_.empty() && owned_ && handle_ != -1) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(as_handle(handle_), FileDispositionInfo, &dispose, sizeof dispose);
  } else if (!committed_ && !temp_path_.empty()) {
    remove_file(temp_path_);
  }
  if (owned_ && handle_ != -1) CloseHandle(as_handle(handle_));
}

void OutputFile::fail(const std::string& what, int code) {
  // Windows tells a file held open, a read-only one and a name that leads to
  // no plain file (Wine's view of a device or a FIFO) all alike.
  if (code == ERROR_ACCESS_DENIED && what.starts_with("cannot replace"))
    throw Error(what + " " + name_ + ": " + system_error_text(code) +
                "; close any program that has it open (RomCenter, for one), make it writable if "
                "it is read-only, and if it is no plain file (a device, or a FIFO that Wine shows "
                "as a file), write the " +
                what_ + " elsewhere");
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
    throw Error(what + " " + name_ + ": " + system_error_text(code) +
                "; another program has it open (RomCenter, for one): close it, then run again");
  throw_system(what + " " + name_, static_cast<DWORD>(code));
}

void OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), data.data(), chunk, &written, nullptr))
      fail("cannot write the " + what_, static_cast<int>(GetLastError()));
    data.remove_prefix(written);
  }
}

// The same file reopened for reading, by its handle rather than its name:
// a file object of its own, whose position the writes do not move.
std::unique_ptr<InputFile> OutputFile::reader() const {
  if (temp_path_.empty() || handle_ == -1) return nullptr;
  HANDLE h = ReOpenFile(as_handle(handle_), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return InputFile::adopt(from_handle(h), name_, "data file");
}

void OutputFile::commit() {
  if (!temp_path_.empty() && !FlushFileBuffers(as_handle(handle_)))
    fail("cannot write the " + what_, static_cast<int>(GetLastError()));
  if (owned_) {
    HANDLE h = as_handle(handle_);
    handle_ = -1;
    if (!CloseHandle(h)) fail("cannot write the " + what_, static_cast<int>(GetLastError()));
  }
  if (!temp_path_.empty()) {
    const std::wstring temp = win_path(temp_path_);
    const std::wstring target = win_path(target_);
    if (replacing_ && !keep_suffix_.empty()) {
      // The other program's file is moved aside, and the new one put in its
      // place; should that fail, the other file goes back.
      bool moved = false;  // always: Windows moves it
      const std::string kept = keep_aside(moved);
      if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const int code = static_cast<int>(GetLastError());
        MoveFileExW(win_path(kept).c_str(), target.c_str(), 0);
        fail("cannot replace the " + what_, code);
      }
      kept_file_ = kept;
      committed_ = true;
      return;
    }
    // ReplaceFileW gives the new file the old one's attributes, security and
    // creation time, as an edit in place would have kept them.
    if (replacing_) {
      // A file that another program holds open without letting it be
      // deleted cannot be replaced: say so before ReplaceFileW tries, since
      // some of its implementations (Wine's) leave a file of their own
      // beside it when they fail half way.
      HANDLE old_file = CreateFileW(target.c_str(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (old_file == INVALID_HANDLE_VALUE)
        fail("cannot replace the " + what_, static_cast<int>(GetLastError()));
      CloseHandle(old_file);
      if (!ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                        nullptr))
        fail("cannot replace the " + what_, static_cast<int>(GetLastError()));
    } else if (!MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      fail("cannot replace the " + what_, static_cast<int>(GetLastError()));
    }
  }
  committed_ = true;
}

std::string OutputFile::keep_aside(bool& moved) {
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = target_ + keep_suffix_ + (n == 1 ? "" : "-" + std::to_string(n));
    if (MoveFileExW(win_path(target_).c_str(), win_path(aside).c_str(), 0)) {
      moved = true;
      // Named as a user reads a path, without the long-path prefix.
      if (aside.starts_with("\\\\?\\UNC\\")) return "\\\\" + aside.substr(8);
      if (aside.starts_with("\\\\?\\")) return aside.substr(4);
      return aside;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
    throw_system("cannot keep the file that " + name_ + " held, as " + aside, code);
  }
  throw Error("cannot keep the file that " + name_ + " held: no free name beside it");
}

bool path_exists(const std::string& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }

bool is_directory(const std::string& path) {
  const DWORD a = attributes_of(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_regular_file(const std::string& path) {
  const DWORD a = attributes_of(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::uint64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win_path(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A wait on a pipe or console ends when the run closes it or the console's
// handler returns: no thread needs waking here.
WaitingThread::WaitingThread() = default;
WaitingThread::~WaitingThread() = default;

bool file_identity(const std::string& path, FileIdentity& identity) {
  // No access asked: a file someone holds open, or a folder, is still seen.
  HANDLE h =
      CreateFileW(win_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!known) return false;
  identity = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

// Under Wine, DeleteFileW given a Unix symbolic link deletes its target.
bool remove_file(const std::string& path) {
  const auto [folder, name] = split_path(path);
  return remove_own_entry(final_path_of(win_path(folder + "\\")), to_wide(name), EntryKind::file);
}

}  // namespace mess2rc
