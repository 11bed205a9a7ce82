// The two browse buttons of step one: the file-open dialog on an executable,
// whose path goes whole into the emulator field and without its file name
// into the RomCenter field.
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

OpenFileSettings romcenter_browse_settings();
OpenFileSettings emulator_browse_settings();

// The file-open dialog; the tests put a double in its place.
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // The chosen file's full path, or nothing when the user cancelled.
  virtual std::optional<std::string> show_open(HWND owner, const OpenFileSettings& settings) = 0;
};

// The system's common file-open dialog.
class CommonFileDialog final : public FileDialog {
 public:
  std::optional<std::string> show_open(HWND owner, const OpenFileSettings& settings) override;
};

// "a|b|c|d" as the dialog wants it: "a\0b\0c\0d\0\0".
std::string dialog_filter(std::string_view filter);

}  // namespace mess2rc
