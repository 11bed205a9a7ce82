// The two browse buttons of step one: the file-open dialog on the emulator's
// executable, whose path goes whole into its field, and a folder picker for
// the RomCenter folder, which need not hold romcenter.exe. Each dialog opens
// at the folder its field names (or the nearest one of its parents that
// exists).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/win_util.h"

namespace mess2rc {

// The text before the last backslash, which is never the first character.
// A text with no backslash after its first character is returned unchanged:
// there is no file name to cut off.
std::string strip_file_name(std::string_view path);

// What one press of a browse button sets on the dialog before showing it.
struct OpenFileSettings {
  std::string init_dir;
  std::string file_name;
  std::string filter;  // "description|pattern", pairs separated by "|"
};

struct FolderSettings {
  std::string title;
  std::string init_dir;  // empty: the dialog's own choice
};

// The folder a browse dialog opens at for a field's text: the folder itself
// (with folder_field) or the folder of the file it names, else the nearest
// of its parents that exists; "c:\" when none does.
std::string browse_start_folder(std::string_view field_text, bool folder_field);

OpenFileSettings emulator_browse_settings(std::string_view emulator_field);
FolderSettings romcenter_browse_settings(std::string_view romcenter_field);

// The system's dialogs; the tests put a double in their place.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // The chosen file's full path, or nothing when the user cancelled.
  virtual std::optional<std::string> show_open(HWND owner, const OpenFileSettings& settings) = 0;
  // The chosen folder's full path, or nothing when the user cancelled.
  virtual std::optional<std::string> show_folder(HWND owner, const FolderSettings& settings) = 0;
  // The file to write, asked with the common save dialog (which asks before
  // replacing one); nothing when the user cancelled.
  virtual std::optional<std::string> show_save(HWND owner, const OpenFileSettings& settings) = 0;
};

// The common file-open dialog, and the folder picker (the Vista one, or the
// older folder browser where that one is missing).
class CommonFileDialog final : public FileDialog {
 public:
  std::optional<std::string> show_open(HWND owner, const OpenFileSettings& settings) override;
  std::optional<std::string> show_folder(HWND owner, const FolderSettings& settings) override;
  std::optional<std::string> show_save(HWND owner, const OpenFileSettings& settings) override;
};

// "a|b|c|d" as the dialog wants it: "a\0b\0c\0d\0\0".
std::string dialog_filter(std::string_view filter);

}  // namespace mess2rc
