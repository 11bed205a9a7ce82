#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"

namespace mess2rc {
namespace {

[[noreturn]] void throw_system(const std::string& what, int code) {
  throw Error(what + ": " + system_error_text(code));
}

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// Whether a call that failed with code should be made again: a wait that a
// signal interrupted goes on, unless the run is being interrupted.
bool try_again(int code, const std::string& what) {
  if (code != EINTR) return false;
  if (blocking_waits_ended()) throw Error(what + ": interrupted");
  return true;
}

std::mutex folders_mutex;
std::map<std::string, int> folders;

// A thread is signalled only while it is registered, and so still runs.
std::mutex waiting_mutex;
std::multiset<pthread_t> waiting_threads;

}  // namespace

std::string system_error_text(int code) { return std::strerror(code); }

WaitingThread::WaitingThread() {
  std::lock_guard lock(waiting_mutex);
  waiting_threads.insert(pthread_self());
}

WaitingThread::~WaitingThread() {
  std::lock_guard lock(waiting_mutex);
  waiting_threads.erase(waiting_threads.find(pthread_self()));
}

void signal_waiting_threads(int signal_number) {
  std::lock_guard lock(waiting_mutex);
  for (const pthread_t thread : waiting_threads) pthread_kill(thread, signal_number);
}

void open_inside_through(const std::string& folder, int fd) {
  std::lock_guard lock(folders_mutex);
  folders[folder] = fd;
}

void forget_folder(const std::string& folder) {
  std::lock_guard lock(folders_mutex);
  folders.erase(folder);
}

int registered_folder(const std::string& folder) {
  std::lock_guard lock(folders_mutex);
  const auto found = folders.find(folder);
  return found == folders.end() ? -1 : found->second;
}

namespace {

// How a path is reached: inside a registered folder, through its descriptor
// and the bare name, never following a link at that name; else by the whole
// path.
struct Reach {
  int dir = AT_FDCWD;
  const char* name;
  bool inside = false;
};

Reach reach(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const int folder = registered_folder(path.substr(0, slash));
    if (folder >= 0) return {folder, path.c_str() + slash + 1, true};
  }
  return {AT_FDCWD, path.c_str(), false};
}

int open_file(const std::string& path, int flags) {
  const Reach at = reach(path);
  return ::openat(at.dir, at.name, flags | (at.inside ? O_NOFOLLOW : 0));
}

bool stat_path(const std::string& path, struct stat& st) {
  const Reach at = reach(path);
  return fstatat(at.dir, at.name, &st, at.inside ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

}  // namespace

namespace {

std::uint64_t nanoseconds_of(const timespec& t) {
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// What a file that is not a plain one is.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Why nothing can be reached at path, which stat failed with code.
std::string unreachable_reason(const std::string& path, int code) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (code == ENOENT) return "it is a symbolic link to a file that does not exist";
    if (code == ELOOP) return "it is a symbolic link that leads in a loop, never to a file";
  }
  return system_error_text(code);
}

}  // namespace

InputFile::InputFile(const std::string& path, std::string_view what, Accept accept) : what_(what) {
  const bool plain_only = accept == Accept::plain_file && path != "-";
  int fd;
  if (path == "-") {
    name_ = "standard input";
    fd = STDIN_FILENO;
  } else {
    name_ = path;
    if (plain_only) {
      // Looked at before it is opened: opening a FIFO waits, a device's may
      // do something.
      struct stat st {};
      if (!stat_path(path, st))
        throw Error("cannot open the " + what_ + " " + path + ": " +
                    unreachable_reason(path, errno));
      if (!S_ISREG(st.st_mode)) throw NotAPlainFile(kind_of(st.st_mode));
    }
    // A FIFO waits here for its writer (unless only a plain file will do,
    // and something swapped it in since).
    while ((fd = open_file(path, O_RDONLY | O_CLOEXEC | (plain_only ? O_NONBLOCK : 0))) < 0 &&
           try_again(errno, "cannot open the " + what_ + " " + path)) {
    }
    if (fd < 0) throw_system("cannot open the " + what_ + " " + path, errno);
    owned_ = true;
  }
  handle_ = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int code = errno;
    if (owned_) ::close(fd);
    throw_system("cannot read the " + what_ + " " + name_, code);
  }
  if (plain_only && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotAPlainFile(kind_of(st.st_mode));
  }
  if (S_ISDIR(st.st_mode)) {
    if (owned_) ::close(fd);
    throw Error("cannot read the " + what_ + " " + name_ + ": it is a folder, not a file");
  }
  regular_ = S_ISREG(st.st_mode);
  size_ = static_cast<std::uint64_t>(st.st_size);
  modified_ = nanoseconds_of(st.st_mtim);
#ifdef POSIX_FADV_SEQUENTIAL
  if (regular_) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_of(handle_));
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_of(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (!try_again(errno, "cannot read the " + what_ + " " + name_))
      throw_system("cannot read the " + what_ + " " + name_, errno);
  }
}

std::string InputFile::change_since_open() const {
  struct stat st {};
  if (!regular_ || fstat(fd_of(handle_), &st) != 0) return {};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size != size_)
    return "its size went from " + std::to_string(size_) + " to " + std::to_string(size) + " bytes";
  if (nanoseconds_of(st.st_mtim) != modified_)
    return "it was written to, though its size stayed " + std::to_string(size_) + " bytes";
  return {};
}

std::uint64_t InputFile::current_size() const {
  struct stat st {};
  if (fstat(fd_of(handle_), &st) != 0)
    throw_system("cannot read the " + what_ + " " + name_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::pread(fd_of(handle_), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (!try_again(errno, "cannot read the " + what_ + " " + name_))
      throw_system("cannot read the " + what_ + " " + name_, errno);
  }
}

namespace {

constexpr std::size_t temp_random_length = 12;

// The folder and the name of a path ("." for a path without a folder).
std::pair<std::string, std::string> split_path(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Temporary data files that earlier runs left (killed, or the power cut):
// ours by their name, a plain file of ours with no other name, and not locked
// by a run that is writing it. Anything else at such a name stays.
void remove_leftovers(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!is_temporary_data_file_name(entry->d_name, name)) continue;
    const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {
    }, now{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, entry->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      unlinkat(dir_fd, entry->d_name, 0);
    ::close(fd);
  }
  closedir(dir);
}

// The name of a user, or their number when the system has no name for it.
std::string user_name(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_name) + ", uid " + std::to_string(uid);
  return "uid " + std::to_string(uid);
}

// A link is followed only when it is ours or root's: one that another user
// made could otherwise send our writes (root's) into any file. Every part of
// the path is walked, the folders above it as well as its last part, and
// every link of a chain is checked where it leads.
void refuse_links_of_others(const std::string& path, std::string_view what) {
  std::string rest = path;                            // what is still to walk
  std::string at = rest.starts_with("/") ? "" : ".";  // walked so far, links resolved
  for (int hops = 0; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    const std::string part = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const std::size_t up = at.rfind('/');
      at = up == std::string::npos || up == 0 ? (at.starts_with("/") ? "" : at + "/..")
                                              : at.substr(0, up);
      continue;
    }
    const std::string next = at + "/" + part;
    struct stat st {};
    if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      at = next;  // a folder or the file (or nothing yet): as it stands
      continue;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0)
      throw Error("cannot write the " + std::string(what) + " " + path + ": the symbolic link " +
                  (next.starts_with("./") ? next.substr(2) : next) + " belongs to another user (" +
                  user_name(st.st_uid) +
                  "), and mess2rc follows only its user's and root's links; remove the link or "
                  "write the " +
                  std::string(what) + " elsewhere");
    if (++hops > 40) return;  // a loop: the open that follows says so
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(next.c_str(), target.data(), target.size());
    if (n <= 0) return;
    target.resize(static_cast<std::size_t>(n));
    // The link's target, then what came after it.
    rest = target + (rest.empty() ? "" : "/" + rest);
    if (target.starts_with("/")) at = "";
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, std::string_view what) : what_(what) {
  if (path == "-") {
    name_ = "standard output";
    handle_ = STDOUT_FILENO;
    return;
  }
  name_ = path;
  target_ = path;
  refuse_links_of_others(path, what_);
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link to a pipe or a device (/dev/stdout into a pipe, whose
    // /proc/self/fd link names no file) is written in place.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      open_in_place(path);
      return;
    }
    // A link is kept: the file it leads to is the one replaced.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
      if (errno == ENOENT)
        throw Error("cannot write the " + what_ + " " + path +
                    ": it is a symbolic link to a file that does not exist");
      throw_system("cannot write the " + what_ + " " + path, errno);
    }
    target_ = real;
    std::free(real);
  }
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      throw Error("cannot write the " + what_ + " " + path + ": it is a folder");
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: written in place, never replaced.
      open_in_place(target_);
      return;
    }
    // Root may write any file: the mode says what its owner meant.
    // (A read-only file system is told apart: the folder's error says it.)
    const bool denied = access(target_.c_str(), W_OK) != 0 && errno == EACCES;
    if (denied && st.st_uid != geteuid() && (st.st_mode & 0222) != 0)
      throw Error("cannot replace the " + what_ + " " + path + ": it belongs to another user (" +
                  user_name(st.st_uid) + "), who has not let you write it; ask them to, or " +
                  "write the " + what_ + " elsewhere");
    if (denied || (st.st_mode & 0222) == 0)
      throw Error("cannot replace the " + what_ + " " + path +
                  ": it is read-only; make it writable or write the " + what_ + " elsewhere");
    replacing_ = true;
  } else if (errno != ENOENT) {
    throw_system("cannot write the " + what_ + " " + path, errno);
  }

  const auto [folder, name] = split_path(target_);
  remove_leftovers(folder, name);
  // A fresh name each try: one taken, or one a cleanup removed between our
  // creating and locking it, is passed over.
  for (int attempt = 0; attempt < 100 && temp_path_.empty(); ++attempt) {
    const std::string temp = (folder == "/" ? "" : folder) + "/" +
                             temporary_data_file_name(name, random_name_part(temp_random_length));
    // Readable too: what changed is read from it while it is written.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // The file is written beside its place, in a folder someone else's.
      struct stat owner {};
      if (errno == EACCES && stat(folder.c_str(), &owner) == 0 && owner.st_uid != geteuid())
        throw Error("cannot write the " + what_ + " " + path +
                    ": you may not write into its folder " + folder +
                    ", which belongs to another user (" + user_name(owner.st_uid) +
                    "); ask them to let you, or write the " + what_ + " elsewhere");
      throw_system("cannot create the " + what_ + " " + path, errno);
    }
    struct stat mine {
    }, named{};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &mine) != 0 ||
        lstat(temp.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
        mine.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    const int lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
      const int code = errno;
      ::unlink(temp.c_str());
      ::close(fd);
      throw_system("cannot create the " + what_ + " " + path, code);
    }
    handle_ = fd;
    lock_handle_ = lock;
    owned_ = true;
    temp_path_ = temp;
  }
  if (temp_path_.empty())
    throw Error("cannot create the " + what_ + " " + path + ": no free temporary name in " +
                folder);

  const int fd = fd_of(handle_);
  if (replacing_) {
    // The replacement takes the place of the old file whole: its mode and,
    // where the system lets us, its owner and group.
    if (fchown(fd, st.st_uid, st.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Someone else's file we may write: ours now, with its mode.
    }
    fchmod(fd, st.st_mode & 07777);  // after fchown, which may clear set-id bits
  } else {
    // A new file gets the mode any new file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
}

void OutputFile::open_in_place(const std::string& path) {
  // Opened without waiting: a FIFO that no program reads would otherwise
  // hold the run here for good. Written with waits, as a pipe is.
  int fd;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0 &&
         try_again(errno, "cannot write the " + what_ + " " + name_)) {
  }
  if (fd < 0 && errno == ENXIO)
    throw Error("cannot write the " + what_ + " " + name_ +
                ": it is a FIFO that no program reads; start its reader first, or give a file");
  if (fd < 0) throw_system("cannot write the " + what_ + " " + name_, errno);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle_ = fd;
  owned_ = true;
  // Standard output by another name (/dev/stdout, /proc/self/fd/1) is
  // standard output: the closing line then goes elsewhere.
  struct stat mine {
  }, out{};
  if (fstat(fd, &mine) == 0 && fstat(STDOUT_FILENO, &out) == 0 && mine.st_dev == out.st_dev &&
      mine.st_ino == out.st_ino)
    name_ = "standard output";
}

OutputFile::~OutputFile() {
  if (owned_ && handle_ >= 0) ::close(fd_of(handle_));
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
  if (lock_handle_ >= 0) ::close(fd_of(lock_handle_));
}

void OutputFile::fail(const std::string& what, int code) { throw_system(what + " " + name_, code); }

void OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_of(handle_), data.data(), data.size());
    if (n < 0) {
      if (try_again(errno, "cannot write the " + what_ + " " + name_)) continue;
      fail("cannot write the " + what_, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::unique_ptr<InputFile> OutputFile::reader() const {
  if (temp_path_.empty() || handle_ < 0) return nullptr;
  const int fd = fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return InputFile::adopt(fd, name_, "data file");
}

void OutputFile::commit() {
  // No fsync before the rename: ext4 (auto_da_alloc) and btrfs see to it that
  // a file replacing another by rename reaches the disk before the rename
  // does, and the data file can always be made again; flushing it here would
  // cost as much as reading the whole listing.
  if (owned_) {
    const int fd = fd_of(handle_);
    handle_ = -1;
    if (::close(fd) != 0) fail("cannot write the " + what_, errno);
  }
  if (!temp_path_.empty()) {
    bool moved = false;
    const std::string kept =
        replacing_ && !keep_suffix_.empty() ? keep_aside(moved) : std::string();
    if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
      const int code = errno;
      // The other file back as it was: its second name goes, or its only
      // one returns.
      if (!kept.empty()) {
        if (moved)
          renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        else
          ::unlink(kept.c_str());
      }
      fail("cannot replace the " + what_, code);
    }
    kept_file_ = kept;
  }
  committed_ = true;
  if (lock_handle_ >= 0) {
    ::close(fd_of(lock_handle_));
    lock_handle_ = -1;
  }
}

std::string OutputFile::keep_aside(bool& moved) {
  // A second name for the replaced file, so that it stays in place until the
  // rename replaces it: never a moment without a data file.
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = target_ + keep_suffix_ + (n == 1 ? "" : "-" + std::to_string(n));
    if (::link(target_.c_str(), aside.c_str()) == 0) return aside;
    if (errno == EEXIST) continue;
    // A file system without hard links: the file is moved, never over another.
    if (renameat2(AT_FDCWD, target_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      moved = true;
      return aside;
    }
    if (errno == EEXIST) continue;
    throw_system("cannot keep the file that " + name_ + " held, as " + aside, errno);
  }
  throw Error("cannot keep the file that " + name_ + " held: no free name beside it");
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return stat_path(path, st);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return stat_path(path, st) && S_ISREG(st.st_mode);
}

std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  if (!stat_path(path, st)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool file_identity(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (!stat_path(path, st)) return false;
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

bool remove_file(const std::string& path) {
  const Reach at = reach(path);
  return unlinkat(at.dir, at.name, 0) == 0;
}

}  // namespace mess2rc
