/*
 * Makes, locks, renames and removes run folders on POSIX systems, with a flock on the folder's
 * open descriptor as the sign that its run is alive. The constructor takes the lock and leaves the
 * descriptor in lock_; keep() and remove() work through it, and closing it gives up the lock. The
 * sweep tries the same lock without waiting and deletes only where it gets it. forget_folder has
 * to come before path_ changes or the descriptor closes.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "capture/capture.h"
#include "capture/capture_platform.h"
#include "capture/run_folder.h"
#include "conversion/data_file.h"

namespace mess2rc {
namespace {

constexpr std::size_t random_part_size = 6;  // mkdtemp's XXXXXX

// The length is exact: "mess2rc-run-a1B2c3" passes with 12 + 6 characters, while a kept folder's
// name fails on both length and prefix.
bool is_run_folder_name(std::string_view name) {
  if (name.size() != run_folder_prefix.size() + random_part_size ||
      name.substr(0, run_folder_prefix.size()) != run_folder_prefix)
    return false;
  for (const char c : name.substr(run_folder_prefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Our work files, and only those, inside an open run folder; then the folder.
// A file at a work file's name that another user owns is not ours: it stays,
// and so does the folder.
void remove_contents_and_folder(int folder_fd, int parent_fd, const char* name) {
  for (const std::string_view file :
       {capture_detail::batch_file_name, listing_file_name, emulator_errors_file_name}) {
    const std::string file_name(file);
    struct stat st {};
    // A link at a work file's name is judged by its own owner and removed itself; what it points
    // to is untouched.
    if (fstatat(folder_fd, file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_uid == geteuid())
      unlinkat(folder_fd, file_name.c_str(), 0);
  }
  // This fails on a folder that is not empty, which is how any other file in it keeps the folder.
  unlinkat(parent_fd, name, AT_REMOVEDIR);
}

}  // namespace

RunFolder::RunFolder(const std::string& parent) {
  for (int attempt = 0;; ++attempt) {
    std::string name = join_path(parent, std::string(run_folder_prefix) + "XXXXXX");
    if (!mkdtemp(name.data())) {
      // Saved first, since building the message may change errno.
      const int code = errno;
      throw WorkFolderError(
          "cannot make a work folder in " + parent + ": " +
          (code == ENAMETOOLONG ? std::string("its path is too long") : system_error_text(code)));
    }
    // O_CLOEXEC also protects the lock's meaning: a program that inherited this descriptor would
    // keep the folder locked after the run had ended.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat by_fd {};
    struct stat by_name {};
    // A run that sweeps leftovers may have taken the new folder for one
    // before it was locked: then it is gone (or going), and we make another.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &by_fd) == 0 &&
        lstat(name.c_str(), &by_name) == 0 && by_fd.st_ino == by_name.st_ino &&
        by_fd.st_dev == by_name.st_dev && by_fd.st_nlink > 0) {
      path_ = name;
      lock_ = fd;
      open_inside_through(path_, fd);
      return;
    }
    const int code = errno;
    if (fd >= 0) ::close(fd);
    rmdir(name.c_str());
    // Counted from 0, so the eleventh failure throws; a failing mkdtemp is not retried at all.
    if (attempt == 10)
      throw WorkFolderError("cannot make a work folder in " + parent + ": " +
                            system_error_text(code));
  }
}

RunFolder::~RunFolder() {
  forget_folder(path_);
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

// Turns /tmp/mess2rc-run-a1B2c3 into /tmp/mess2rc-kept-a1B2c3. If a check or the rename fails,
// path_ stays and is returned unchanged.
std::string RunFolder::keep() {
  if (path_.empty() || lock_ < 0) return path_;
  // Under a name of another kind, which no sweep takes for a leftover.
  const auto slash = path_.rfind('/');
  const std::string parent = slash == 0 ? "/" : path_.substr(0, slash);
  const std::string kept = join_path(
      parent, std::string(kept_folder_prefix) + path_.substr(slash + 1 + run_folder_prefix.size()));
  // RENAME_NOREPLACE below makes the rename fail rather than replace something already at the kept
  // name.
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat by_fd {
  }, by_name{};
  // Only our own folder is renamed, never whatever has taken its name.
  if (parent_fd >= 0 && fstat(static_cast<int>(lock_), &by_fd) == 0 &&
      fstatat(parent_fd, path_.c_str() + slash + 1, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
      by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino &&
      renameat2(parent_fd, path_.c_str() + slash + 1, parent_fd, kept.c_str() + slash + 1,
                RENAME_NOREPLACE) == 0) {
    forget_folder(path_);
    path_ = kept;
    // The descriptor follows the folder through the rename, so the lock is still held.
    open_inside_through(path_, static_cast<int>(lock_));
  }
  if (parent_fd >= 0) ::close(parent_fd);
  return path_;
}

bool RunFolder::remove() {
  if (path_.empty() || lock_ < 0) return true;
  const auto slash = path_.rfind('/');
  const std::string parent = slash == 0 ? "/" : path_.substr(0, slash);
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return false;
  remove_contents_and_folder(static_cast<int>(lock_), parent_fd, path_.c_str() + slash + 1);
  ::close(parent_fd);
  // The helper reports no failures, so the path itself is asked. If something stayed, the lock is
  // kept and remove() can be called again.
  const bool removed = !path_exists(path_);
  if (removed) {
    forget_folder(path_);
    ::close(static_cast<int>(lock_));
    lock_ = -1;
  }
  return removed;
}

void remove_abandoned_run_folders(const std::string& parent) {
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  // closedir closes the descriptor it was given, so the stream gets a duplicate and parent_fd
  // stays usable for the calls below.
  DIR* dir = fdopendir(dup(parent_fd));
  if (!dir) {
    ::close(parent_fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    if (!is_run_folder_name(entry->d_name)) continue;
    struct stat st {};
    if (fstatat(parent_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    // O_NOFOLLOW refuses a link put here since the check above. This separate open also conflicts
    // with a lock held by another run in this same process.
    const int fd =
        openat(parent_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A run that is alive holds its folder's lock.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_contents_and_folder(fd, parent_fd, entry->d_name);
    ::close(fd);
  }
  closedir(dir);
  ::close(parent_fd);
}

void check_work_parent(const std::string& parent, std::string_view what) {
  struct stat st {};
  if (stat(parent.c_str(), &st) != 0) {
    const int code = errno;
    throw WorkFolderError(std::string(what) + " " + parent +
                          (code == ENAMETOOLONG ? " has a path too long for the system"
                           : code == ENOENT     ? " does not exist"
                                                : ": " + system_error_text(code)));
  }
  if (!S_ISDIR(st.st_mode))
    throw WorkFolderError(std::string(what) + " " + parent + " is not a folder");
}

// An empty or relative TMPDIR is ignored, so the result is always absolute, as RunFolder requires.
std::string system_temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

// Must apply the same test as system_temporary_folder(), or messages would name the wrong source.
std::string system_temporary_folder_name() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir && tmpdir[0] == '/' ? "the temporary folder (TMPDIR)" : "the temporary folder";
}

// From /home, "a/b" gives /home/a/b, and "" or "." gives /home; ".." parts are left in place.
std::string absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string cwd(4096, '\0');
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE)
      throw Error("cannot find the folder " + path +
                  " is relative to: " + system_error_text(errno));
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the buffer at getcwd's terminator; otherwise the padding would stay in the path.
  cwd.resize(cwd.find('\0'));
  if (path.empty() || path == ".") return cwd;
  return cwd == "/" ? "/" + path : cwd + "/" + path;
}

}  // namespace mess2rc
