#define _CRT_RAND_S
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/removal_win.h"
#include "base/text.h"
#include "capture/capture.h"
#include "capture/capture_platform.h"
#include "capture/run_folder.h"
#include "capture/wine_processes_win.h"
#include "conversion/data_file.h"

namespace mess2rc {
namespace {

constexpr std::size_t random_part_size = 12;

std::string random_part() {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  while (text.size() < random_part_size) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) value = static_cast<unsigned int>(GetTickCount() * 2654435761u);
    text += digits[value % 36];
  }
  return text;
}

bool is_run_folder_name(std::wstring_view name) {
  const std::wstring prefix = to_wide(run_folder_prefix);
  if (name.size() != prefix.size() + random_part_size || name.substr(0, prefix.size()) != prefix)
    return false;
  for (const wchar_t c : name.substr(prefix.size())) {
    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) return false;
  }
  return true;
}

// Full control for the user running us, for nobody else, and nothing
// inherited from the parent.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* sid_text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text)) {
      const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
      LocalFree(sid_text);
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
    }
    CloseHandle(token);
  }
  ~OwnerOnly() {
    if (descriptor_) LocalFree(descriptor_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  SECURITY_ATTRIBUTES* attributes() {
    if (!descriptor_) return nullptr;
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// A handle on the folder that shares no right to delete it: while a run holds
// it, nobody can remove or rename the folder, and a sweeping run that asks
// for that right learns that the folder is in use.
HANDLE open_folder(const std::wstring& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

// Our work files, then the folder, each only when it is itself (no link led
// elsewhere) and belongs to the user running us: a run folder's name can be
// planted, and under Wine a Unix link shows as the file it leads to.
void remove_contents_and_folder(OwnEntry& folder) {
  if (!folder.ok()) return;
  for (const std::string_view file : {capture_detail::batch_file_name, listing_file_name,
                                      emulator_errors_file_name, unix_session_file_name}) {
    remove_own_entry(folder.path(), to_wide(file), EntryKind::file);
  }
  folder.remove();
}

// The parent (with its backslash, which keeps a drive's root a folder) and
// the name of an absolute path.
std::pair<std::wstring, std::wstring> split_folder(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// One entry of the parent, whose final path is real_parent: removed only
// when it is a real folder of our naming that no live run holds, and only
// with our work files in it. Asking for the right to delete the folder fails
// while a live run holds it.
void remove_if_abandoned(const std::wstring& real_parent, const std::wstring& name,
                         DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !is_run_folder_name(name))
    return;
  OwnEntry folder(real_parent, name, EntryKind::folder);
  remove_contents_and_folder(folder);
}

}  // namespace

RunFolder::RunFolder(const std::string& parent) {
  OwnerOnly owner_only;
  for (int attempt = 0;; ++attempt) {
    const std::string name = join_path(parent, std::string(run_folder_prefix) + random_part());
    const std::wstring wide = to_wide(name);
    if (!CreateDirectoryW(wide.c_str(), owner_only.attributes())) {
      const DWORD code = GetLastError();
      if (code == ERROR_ALREADY_EXISTS && attempt < 10) continue;
      throw WorkFolderError("cannot make a work folder in " + parent + ": " +
                            (code == ERROR_FILENAME_EXCED_RANGE
                                 ? std::string("its path is too long")
                                 : system_error_text(static_cast<int>(code))));
    }
    HANDLE lock = open_folder(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (lock != INVALID_HANDLE_VALUE) {
      path_ = name;
      lock_ = reinterpret_cast<std::intptr_t>(lock);
      return;
    }
    const std::string reason = last_error_text();
    RemoveDirectoryW(wide.c_str());
    if (attempt == 10)
      throw WorkFolderError("cannot make a work folder in " + parent + ": " + reason);
  }
}

RunFolder::~RunFolder() {
  if (lock_ != -1) CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

bool RunFolder::remove() {
  if (path_.empty() || lock_ == -1) return true;
  CloseHandle(reinterpret_cast<HANDLE>(lock_));
  lock_ = -1;
  const auto [parent, name] = split_folder(win_path(path_));
  OwnEntry folder(final_path_of(parent), name, EntryKind::folder);
  remove_contents_and_folder(folder);
  return !path_exists(path_);
}

void remove_abandoned_run_folders(const std::string& parent) {
  const std::wstring real_parent = final_path_of(win_path(parent));
  if (real_parent.empty()) return;
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileW(child_of(real_parent, to_wide(run_folder_prefix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    remove_if_abandoned(real_parent, found.cFileName, found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool is_run_folder_path(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0 ||
      !is_run_folder_name(to_wide(path.substr(slash + 1))))
    return false;
  // Only the form a run gives: absolute, with no "." or ".." to walk elsewhere.
  try {
    return absolute_path(path) == path;
  } catch (const Error&) {
    return false;
  }
}

bool remove_abandoned_run_folder(const std::string& path) {
  if (!is_run_folder_path(path)) return false;
  const std::wstring wide = to_wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }
  const auto [parent, name] = split_folder(win_path(path));
  remove_if_abandoned(final_path_of(parent), name, attributes);
  return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES;
}

void check_work_parent(const std::string& parent, std::string_view what) {
  // Windows paths end at 32,767 characters, whatever their form; past that
  // the systems differ in the error they give.
  const std::wstring path = win_path(parent);
  if (path.size() >= 32767)
    throw WorkFolderError(std::string(what) + " " + parent + " has a path too long for the system");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    throw WorkFolderError(std::string(what) + " " + parent +
                          (code == ERROR_FILENAME_EXCED_RANGE
                               ? " has a path too long for the system"
                           : code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                               ? " does not exist"
                               : ": " + system_error_text(static_cast<int>(code))));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw WorkFolderError(std::string(what) + " " + parent + " is not a folder");
}

std::string system_temporary_folder_name() { return "the temporary folder (TMP)"; }

std::string system_temporary_folder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n > buffer.size()) {
    buffer.resize(n);
    n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  buffer.resize(n);
  while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return to_utf8(buffer);
}

std::string absolute_path(const std::string& path) {
  const std::wstring wide = to_wide(path.empty() ? std::string(".") : path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  if (n == 0 || (n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr)) == 0 ||
      n >= full.size())
    throw Error("cannot find the full path of " + path + ": " + last_error_text());
  full.resize(n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return to_utf8(full);
}

}  // namespace mess2rc
