#include "base/run_files.h"

#include "base/error.h"
#include "base/file_name_case.h"
#include "base/path.h"

namespace mess2rc {

RunFiles::File RunFiles::make(std::string_view role, const std::string& path) {
  File file{std::string(role), path, false, {}, {}};
  if (file_identity(path, file.identity)) {
    file.exists = true;
    return file;
  }
  // A file still to be made is known by its folder and its name: two
  // outputs at one new name would replace each other.
  if (!file_identity(folder_of(path), file.identity)) file.identity = {};
  file.name = last_part_of(path);
  return file;
}

bool RunFiles::same(const File& a, const File& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return a.identity == b.identity;
  if (a.identity == FileIdentity{} || !(a.identity == b.identity)) return false;
#ifdef _WIN32
  return same_name_on_windows(a.name, b.name);
#else
  return a.name == b.name;
#endif
}

void RunFiles::add_input(std::string_view role, const std::string& path) {
  if (path == "-" || path.empty()) return;
  File file = make(role, path);
  if (!file.exists) return;  // nothing there to lose
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(file));
}

void RunFiles::add_output(std::string_view role, const std::string& path) {
  if (path == "-" || path.empty()) return;
  File file = make(role, path);
  std::lock_guard lock(mutex_);
  for (const File& other : files_)
    if (same(other, file))
      throw Error("the " + other.role + " " + other.path + " and the " + file.role + " " + path +
                  " are the same file: write the " + file.role + " elsewhere");
  files_.push_back(std::move(file));
}

}  // namespace mess2rc
