// Each capture keeps its work files in a private folder of its own, made
// for it inside the work folder's parent: nobody else can plant a link or a
// FIFO at a work file's name there, and two runs at once in one parent never
// meet. The folder is locked while its run lasts, so that a later run can
// tell the folders that killed runs left behind from those still in use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mess2rc {

// Run folders are named this followed by random letters and digits; nothing
// else is ever removed as a leftover.
inline constexpr std::string_view run_folder_prefix = "mess2rc-run-";
// A run folder kept with its work files (--keep-work-files) is renamed to
// this followed by the same random part, out of the sweeps' way.
inline constexpr std::string_view kept_folder_prefix = "mess2rc-kept-";

class RunFolder {
 public:
  // Makes a new folder (exclusively, with a random name, owner-only access)
  // in `parent`, which must be absolute, and locks it. Throws Error naming
  // the parent and the reason.
  explicit RunFolder(const std::string& parent);
  // Unlocks the folder and leaves it as it is.
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& path() const { return path_; }
#ifndef _WIN32
  // Keeps the folder and its work files out of every later sweep, by
  // renaming it; returns where they are.
  std::string keep();
#endif
  // Removes the work files and then the folder; false when something stayed.
  bool remove();

 private:
  std::string path_;
  std::intptr_t lock_ = -1;
};

// Removes from `parent` the run folders that earlier runs left behind (a run
// killed outright) and that no running mess2rc still uses; anything in them
// but our work files keeps the folder. Failures are skipped silently.
void remove_abandoned_run_folders(const std::string& parent);

#ifdef _WIN32
// Whether path is absolute and names a folder of our naming.
bool is_run_folder_path(const std::string& path);
// The same as the sweep for one run folder, given by its absolute path: true
// once nothing is at that path (also when nothing was).
bool remove_abandoned_run_folder(const std::string& path);
#endif

// Throws WorkFolderError when `parent` is not an existing folder, saying
// why: missing, not a folder, or a path too long for the system. `what`
// names it in the message.
void check_work_parent(const std::string& parent, std::string_view what = "the work folder");

// The system's temporary folder ($TMPDIR or /tmp; %TEMP%).
std::string system_temporary_folder();

// How messages name it: where it comes from, since the user never gave it.
std::string system_temporary_folder_name();

// `path` made absolute against the current folder. Throws Error when it
// cannot be (naming the path).
std::string absolute_path(const std::string& path);

}  // namespace mess2rc
