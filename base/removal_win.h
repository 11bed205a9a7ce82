// Removal on Windows and under Wine that never reaches through a link.
// Windows shows a symbolic link or a junction as a reparse point, but Wine
// shows a Unix symbolic link to a file as that file: opening the name opens
// the target, and deleting through that handle, or with DeleteFileW, deletes
// the target. So what a name leads to is opened first and checked through
// the handle: only for the entry itself is its final path (every link
// followed) its folder's final path and its own name. A link is left alone.
#pragma once

#include <string>
#include <string_view>

namespace mess2rc {

// The final path of what `path` leads to, every link followed, in the
// "\\?\" form; empty when the system cannot tell (nothing there, no access,
// or a path Wine cannot name).
std::wstring final_path_of(const std::wstring& path);
// The same for an open handle (a HANDLE).
std::wstring final_path_of_handle(void* handle);

// folder + "\\" + name, for a final path (which ends in a backslash only at
// a drive's root).
std::wstring child_of(const std::wstring& folder, std::wstring_view name);

enum class EntryKind { file, folder };

// An entry of a folder opened for removal and checked through its handle:
// it is the entry itself (no link leads elsewhere, no reparse point), of the
// kind asked (a file with no other name, or a folder), and owned by the user
// running us (Wine tells the Unix user running it from every other user).
class OwnEntry {
 public:
  // `folder` is the folder's final path (final_path_of). A folder that a
  // running program holds without sharing the right to delete it is not
  // opened.
  OwnEntry(const std::wstring& folder, std::wstring_view name, EntryKind kind);
  ~OwnEntry();
  OwnEntry(const OwnEntry&) = delete;
  OwnEntry& operator=(const OwnEntry&) = delete;

  // Whether it passed every check.
  bool ok() const { return handle_ != nullptr; }
  // Its final path, as checked.
  const std::wstring& path() const { return path_; }
  // Deletes it through the handle that checked it (a folder must be empty by
  // then); true when it is gone, or goes once other programs' handles close.
  bool remove();

 private:
  void* handle_ = nullptr;
  std::wstring path_;
};

// OwnEntry(folder, name, kind).remove(), false when a check fails.
bool remove_own_entry(const std::wstring& folder, std::wstring_view name, EntryKind kind);

}  // namespace mess2rc
