#include "base/removal_win.h"

#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>

#include <string>
#include <vector>

namespace mess2rc {
namespace {

// The user running us, and the owner that files we make are given (an
// elevated administrator's are the Administrators group's).
class Owners {
 public:
  Owners() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user_ = token_information(token, TokenUser);
    owner_ = token_information(token, TokenOwner);
    CloseHandle(token);
  }

  bool includes(PSID sid) const {
    return (!user_.empty() &&
            EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid)) ||
           (!owner_.empty() &&
            EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner));
  }

 private:
  static std::string token_information(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) return {};
    return buffer;
  }
  std::string user_;
  std::string owner_;
};

// Under Wine a file of another Unix user is owned by "Anonymous Logon", one
// of ours by the user running us. A file system that keeps no owners (FAT)
// cannot tell, and then nothing is refused for it.
bool owned_by_us(HANDLE handle) {
  static const Owners owners;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &descriptor);
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return true;
  const bool ours = code == ERROR_SUCCESS && (!owner || owners.includes(owner));
  if (descriptor) LocalFree(descriptor);
  return ours;
}

// Wine's GetFinalPathNameByHandleW names no path past MAX_PATH characters;
// the object's name, on which it builds, is the same path in the "\??\"
// form. (Windows gives a volume's device name there, which is never taken
// for a final path: it names every path that GetFinalPathNameByHandleW does.)
std::wstring object_name(HANDLE handle) {
  struct Name {
    USHORT length;
    USHORT maximum_length;
    wchar_t* buffer;
  };
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (!query) return {};
  constexpr int object_name_information = 1;
  std::vector<ULONG_PTR> buffer((sizeof(Name) + 65536) / sizeof(ULONG_PTR));
  ULONG size = 0;
  if (query(handle, object_name_information, buffer.data(),
            static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &size) != 0)
    return {};
  const auto* name = reinterpret_cast<const Name*>(buffer.data());
  std::wstring path(name->buffer, name->length / sizeof(wchar_t));
  if (!path.starts_with(L"\\??\\")) return {};
  path[1] = L'\\';
  return path;
}

}  // namespace

std::wstring final_path_of_handle(void* handle) {
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 && GetLastError() == ERROR_MORE_DATA && final.size() < 32768) {
      final.resize(final.size() * 2);  // Wine says so instead of giving the size
      continue;
    }
    if (n == 0) break;
    if (n < final.size()) {
      final.resize(n);
      return final;
    }
    final.resize(n);
  }
  return GetLastError() == ERROR_MORE_DATA ? object_name(handle) : std::wstring();
}

std::wstring final_path_of(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring final = final_path_of_handle(h);
  CloseHandle(h);
  return final;
}

std::wstring child_of(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path.append(name);
}

OwnEntry::OwnEntry(const std::wstring& folder, std::wstring_view name, EntryKind kind) {
  if (folder.empty() || name.empty()) return;
  const std::wstring path = child_of(folder, name);
  HANDLE h =
      CreateFileW(path.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder_kind = kind == EntryKind::folder;
  if (GetFileInformationByHandle(h, &info) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder_kind &&
      (folder_kind || info.nNumberOfLinks == 1) && final_path_of_handle(h) == path &&
      owned_by_us(h)) {
    handle_ = h;
    path_ = path;
    return;
  }
  CloseHandle(h);
}

OwnEntry::~OwnEntry() {
  if (handle_) CloseHandle(handle_);
}

bool OwnEntry::remove() {
  if (!handle_) return false;
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  const bool removed =
      SetFileInformationByHandle(handle_, FileDispositionInfo, &dispose, sizeof dispose) != 0;
  CloseHandle(handle_);
  handle_ = nullptr;
  return removed;
}

bool remove_own_entry(const std::wstring& folder, std::wstring_view name, EntryKind kind) {
  return OwnEntry(folder, name, kind).remove();
}

}  // namespace mess2rc
