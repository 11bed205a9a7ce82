#include "app/path_selection.h"

#include <commdlg.h>

#include <vector>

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

std::optional<std::string> CommonFileDialog::show_open(HWND owner, const OpenFileSettings& settings) {
  // Long enough for any path the ANSI dialog can give back.
  std::vector<char> file(32768, '\0');
  settings.file_name.copy(file.data(), file.size() - 1);
  const std::string filter = dialog_filter(settings.filter);

  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = settings.init_dir.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&dialog)) return std::nullopt;
  return std::string(file.data());
}

}  // namespace mess2rc
