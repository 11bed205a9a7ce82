#include <windows.h>

#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/text.h"

namespace mess2rc {

std::wstring win_path(std::string_view utf8) {
  const std::wstring given = to_wide(utf8);
  if (given.empty()) return given;
  if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\")) return given;
  // GetFullPathNameW also turns "/" into "\\" and takes out "." and ".." and
  // doubled separators, none of which the "\\?\" form would allow.
  std::wstring full(given.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return given;  // the call that uses it will report the error
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) {
    // A device's name at the end of a path with a folder ("C:\x\aux.xml")
    // is read as the device by Wine and by Windows before 11; the file of
    // that name in that folder is meant, as a folder's listing shows it.
    const std::size_t separator = given.find_last_of(L"\\/");
    if (full.starts_with(L"\\\\.\\") && separator != std::wstring::npos &&
        separator + 1 < given.size()) {
      std::wstring folder = win_path(to_utf8(given.substr(0, separator + 1)));
      if (!folder.ends_with(L"\\")) folder += L"\\";
      return folder + given.substr(separator + 1);
    }
    return full;  // NUL, CON...
  }
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string reserved_device_name(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("\\\\?\\")) return {};
  std::string_view name = path;
  if (const auto separator = name.find_last_of("\\/"); separator != std::string_view::npos)
    name.remove_prefix(separator + 1);
  else if (name.size() >= 2 && name[1] == ':')
    name.remove_prefix(2);  // "C:nul"
  // Windows reads the name up to its first dot or colon, blanks at its end
  // left out.
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper;
  for (const char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == device) return upper;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
      upper[3] >= '1' && upper[3] <= '9')
    return upper;
  return {};
}

std::string program_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0)
      throw Error("cannot find the program's own folder: " +
                  system_error_text(static_cast<int>(GetLastError())));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto separator = path.find_last_of(L"\\/");
  path.resize(separator == std::wstring::npos ? 0 : separator);
  return to_utf8(path);
}

}  // namespace mess2rc
