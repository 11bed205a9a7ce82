// Paths as the user types them: texts in UTF-8, joined to our own file names
// by plain concatenation with the platform's separator (nothing is added to or
// taken from what the user gave).
#pragma once

#include <string>
#include <string_view>

namespace mess2rc {

#ifdef _WIN32
inline constexpr std::string_view path_separator = "\\";
#else
inline constexpr std::string_view path_separator = "/";
#endif

// dir + separator + name.
std::string join_path(std::string_view dir, std::string_view name);

// The folder that holds path, as the platform splits it: "." for a bare
// name, "/" (or "C:\") for a name at the root.
std::string folder_of(std::string_view path);
// The last part of path, after its folder.
std::string last_part_of(std::string_view path);

// The folder of the running executable, without a trailing separator.
// Throws Error when the system cannot tell.
std::string program_directory();

#ifdef _WIN32
// The form of a UTF-8 path that every Windows file call takes: made absolute
// against the current folder, then given the "\\?\" prefix ("\\?\UNC\" for a
// share), which lifts the 260-character limit. Device names and paths
// already in the "\\.\" or "\\?\" form are left as they are; "" stays "".
std::wstring win_path(std::string_view utf8);
// The device name that the last part of path is, as Windows reads it ("NUL"
// for "nul", "com1.dat" or "C:\x\Con .txt"); "" for any other name.
std::string reserved_device_name(std::string_view path);
#endif

// A path as a Windows user pastes it: Explorer's "Copy as path" puts it in
// double quotes, which are no part of it.
std::string unquoted_path(std::string path);

}  // namespace mess2rc
