/*
 * Turns the text of a browse field into the settings of a dialog, and runs the system's file and
 * folder dialogs with such settings. The start folder is found by climbing from the field's path
 * until a folder exists. Opening and saving share one helper and differ by a flag. The folder
 * picker tries the Vista dialog first and turns to the older browser only when that one can't be
 * created, so the first must tell "not available" (nothing) from "cancelled" (an empty text).
 */
#include "app/path_selection.h"

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/file_io.h"
#include "base/text.h"

namespace mess2rc {

std::string strip_file_name(std::string_view path) {
  if (path.size() < 2) return std::string(path);
  std::size_t p = path.find_last_of('\\');
  // "c:\mess\a.exe" gives "c:\mess", that gives "c:", and "c:" comes back as it is. A result equal
  // to the input is how browse_start_folder knows that it has reached the top.
  if (p == std::string_view::npos || p == 0) return std::string(path);
  return std::string(path.substr(0, p));
}

namespace {

constexpr char kFallbackFolder[] = "c:\\";

// "C:" names the current folder of drive C, not its root.
std::string as_folder(std::string folder) {
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  return folder;
}

}  // namespace

std::string browse_start_folder(std::string_view field_text, bool folder_field) {
  std::string folder(field_text);
  while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
  // A file field without a backslash, such as "mess.exe", names no folder: the text becomes empty,
  // the loop is skipped and the fallback is returned.
  if (!folder_field) folder = folder.find('\\') == std::string::npos ? "" : strip_file_name(folder);
  // A folder that has gone, or was mistyped: the nearest parent still there.
  for (int depth = 0; !folder.empty() && depth < 64; ++depth) {
    // With "c:\gone\sub" and neither folder there, the loop tries "c:\gone\sub", "c:\gone" and
    // then "c:", which as_folder turns into "c:\" for both the test and the result.
    if (is_directory(as_folder(folder))) return as_folder(folder);
    const std::string parent = strip_file_name(folder);
    // Nothing left to cut off: without this the same text would be tested again until the depth
    // limit.
    if (parent == folder) break;
    folder = parent;
  }
  return kFallbackFolder;
}

OpenFileSettings emulator_browse_settings(std::string_view emulator_field) {
  return {browse_start_folder(emulator_field, false), "Messgui.exe",
          "Mess v0.88 runtime (*.exe)|*.exe"};
}

FolderSettings romcenter_browse_settings(std::string_view romcenter_field) {
  return {"Choose the folder RomCenter is installed in (the one that holds its datas folder).",
          browse_start_folder(romcenter_field, true)};
}

std::string dialog_filter(std::string_view filter) {
  std::string result(filter);
  for (char& c : result) {
    if (c == '|') c = '\0';
  }
  // The first NUL ends the last text, the second ends the list: "a|b" becomes five characters, a,
  // NUL, b, NUL, NUL.
  result.push_back('\0');
  result.push_back('\0');
  return result;
}

namespace {

// The common dialog of opening (save false) or of saving a file.
std::optional<std::string> show_file_dialog(HWND owner, const OpenFileSettings& settings,
                                            bool save) {
  // Room for any path the system can give back, long paths included.
  std::wstring file(32768, L'\0');
  // The buffer carries the suggested name in and the chosen path out. Copying at most size - 1
  // characters keeps its last NUL in place.
  to_wide(settings.file_name).copy(file.data(), file.size() - 1);
  // The dialog structure holds bare pointers, so these two strings must live until the dialog has
  // returned.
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
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  // Zero means a cancel or a dialog that failed; both give nothing.
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return std::nullopt;
  return to_utf8(file.c_str());
}

}  // namespace

std::optional<std::string> CommonFileDialog::show_open(HWND owner,
                                                       const OpenFileSettings& settings) {
  return show_file_dialog(owner, settings, false);
}

std::optional<std::string> CommonFileDialog::show_save(HWND owner,
                                                       const OpenFileSettings& settings) {
  return show_file_dialog(owner, settings, true);
}

namespace {

// COM for the length of one dialog, on the window's thread.
class ComScope {
 public:
  // A thread that already has COM in this mode gives S_FALSE, a success that needs its own
  // CoUninitialize; a failed call must not be paired with one. Hence ok_.
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

// Holds one COM reference and releases it when the scope ends, on the early returns too. p stays
// null when the call that should fill it failed.
template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

// The Vista dialog in its folder mode. Nothing when the system has none
// (then the caller falls back); an empty text when the user cancelled.
std::optional<std::string> pick_folder_vista(HWND owner, const FolderSettings& settings) {
  Released<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog.p)))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  // The dialog's default options are read first, so that the folder flags are added to them rather
  // than replacing them.
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog.p->SetTitle(to_wide(settings.title).c_str());
  if (!settings.init_dir.empty()) {
    Released<IShellItem> start;
    // A start folder that can't be resolved is no error: the dialog then opens where it chooses.
    if (SUCCEEDED(SHCreateItemFromParsingName(to_wide(settings.init_dir).c_str(), nullptr,
                                              IID_PPV_ARGS(&start.p)))) {
      dialog.p->SetFolder(start.p);
    }
  }
  // An empty text, not nothing: otherwise a cancel would bring up the classic browser as a second
  // dialog.
  if (FAILED(dialog.p->Show(owner))) return std::string();
  Released<IShellItem> chosen;
  if (FAILED(dialog.p->GetResult(&chosen.p))) return std::string();
  wchar_t* path = nullptr;
  if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::string();
  std::string result = to_utf8(path);
  // The shell allocated the path for its caller, so it is freed here once converted.
  CoTaskMemFree(path);
  return result;
}

int CALLBACK select_start_folder(HWND dialog, UINT message, LPARAM, LPARAM data) {
  // The selection can be set only once the dialog exists, hence in this callback. TRUE says that
  // data is a path text, not an item list.
  if (message == BFFM_INITIALIZED && data) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

std::optional<std::string> pick_folder_classic(HWND owner, const FolderSettings& settings) {
  const std::wstring title = to_wide(settings.title);
  const std::wstring start = to_wide(settings.init_dir);
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  info.lpfn = select_start_folder;
  // The pointer reaches select_start_folder as its data; start must outlive the dialog. Zero
  // leaves the selection alone.
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return std::nullopt;
  // Only systems without the Vista dialog come here: their paths are short.
  wchar_t path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(chosen, path);
  // Freed before ok is looked at, so that both outcomes release the list.
  CoTaskMemFree(chosen);
  if (!ok) return std::nullopt;
  return to_utf8(path);
}

}  // namespace

std::optional<std::string> CommonFileDialog::show_folder(HWND owner,
                                                         const FolderSettings& settings) {
  // Declared first and so destroyed last: the COM pointers inside the pickers are released before
  // COM is closed.
  ComScope com;
  if (std::optional<std::string> chosen = pick_folder_vista(owner, settings)) {
    if (chosen->empty()) return std::nullopt;
    return chosen;
  }
  return pick_folder_classic(owner, settings);
}

}  // namespace mess2rc
