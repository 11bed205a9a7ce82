#include "app/path_selection.h"

#include <commdlg.h>

#include "base/text.h"

namespace mess2rc {

std::string strip_file_name(std::string_view path) {
  if (path.size() < 2) return std::string(path);
  std::size_t p = path.find_last_of('\\');
  if (p == std::string_view::npos || p == 0) return std::string(path);
  return std::string(path.substr(0, p));
}

OpenFileSettings romcenter_browse_settings() {
  return {"c:\\", "romcenter.exe", "RomCenter runtime (*.exe)|*.exe"};
}

OpenFileSettings emulator_browse_settings() {
  return {"c:\\", "Messgui.exe", "Mess v0.88 runtime (*.exe)|*.exe"};
}

std::string dialog_filter(std::string_view filter) {
  std::string result(filter);
  for (char& c : result) {
    if (c == '|') c = '\0';
  }
  result.push_back('\0');
  result.push_back('\0');
  return result;
}

std::optional<std::string> CommonFileDialog::show_open(HWND owner,
                                                       const OpenFileSettings& settings) {
  // Room for any path the system can give back, long paths included.
  std::wstring file(32768, L'\0');
  to_wide(settings.file_name).copy(file.data(), file.size() - 1);
  const std::wstring filter = to_wide(dialog_filter(settings.filter));
  const std::wstring init_dir = to_wide(settings.init_dir);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = init_dir.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return to_utf8(file.c_str());
}

}  // namespace mess2rc
