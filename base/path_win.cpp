#include <windows.h>

#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/text.h"

namespace mess2rc {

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
