#include "base/run_files.h"

#include "base/error.h"
#include "base/file_name_case.h"

namespace mess2rc {
namespace {

// The folder and the last part of a path, as the platform separates them.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
#ifdef _WIN32
  const std::size_t at = path.find_last_of("/\\");
#else
  const std::size_t at = path.rfind('/');
#endif
  if (at == std::string::npos) return {".", path};
  return {at == 0 ? path.substr(0, 1) : path.substr(0, at), path.substr(at + 1)};
}

}  // namespace

RunFiles::File RunFiles::make(std::string_view role, const std::string& path) {
  File file{std::string(role), path, false, {}, {}};
  if (file_identity(path, file.identity)) {
    file.exists = true;
    return file;
  }
  // A file still to be made is known by its folder and its name: two
  // outputs at one new name would replace each other.
  const auto [folder, name] = folder_and_name(path);
  if (!file_identity(folder, file.identity)) file.identity = {};
  file.name = name;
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
