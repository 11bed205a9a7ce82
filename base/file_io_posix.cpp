#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/file_io.h"

namespace mess2rc {
namespace {

[[noreturn]] void throw_system(const std::string& what, int code) {
  throw Error(what + ": " + system_error_text(code));
}

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

// A symbolic link is replaced through its target, so the link survives.
std::string resolve_link(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (real) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

}  // namespace

std::string system_error_text(int code) { return std::strerror(code); }

InputFile::InputFile(const std::string& path) {
  int fd;
  if (path == "-") {
    name_ = "standard input";
    fd = STDIN_FILENO;
  } else {
    name_ = path;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_system("cannot open the listing " + path, errno);
    owned_ = true;
  }
  handle_ = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int code = errno;
    if (owned_) ::close(fd);
    throw_system("cannot read the listing " + name_, code);
  }
  if (S_ISDIR(st.st_mode)) {
    if (owned_) ::close(fd);
    throw Error("cannot read the listing " + name_ + ": it is a folder, not a file");
  }
  regular_ = S_ISREG(st.st_mode);
  size_ = static_cast<std::uint64_t>(st.st_size);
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
    if (errno != EINTR) throw_system("cannot read the listing " + name_, errno);
  }
}

std::uint64_t InputFile::current_size() const {
  struct stat st {};
  if (fstat(fd_of(handle_), &st) != 0) throw_system("cannot read the listing " + name_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::pread(fd_of(handle_), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_system("cannot read the listing " + name_, errno);
  }
}

OutputFile::OutputFile(const std::string& path) {
  if (path == "-") {
    name_ = "standard output";
    handle_ = STDOUT_FILENO;
    return;
  }
  name_ = path;
  const std::string target = resolve_link(path);
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Error("cannot write the data file " + path + ": it is a folder");
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: written in place, never replaced.
      const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) throw_system("cannot write the data file " + path, errno);
      handle_ = fd;
      owned_ = true;
      return;
    }
  }
  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw_system("cannot create the data file " + path, errno);
  // mkstemp makes the file private; give it the mode a new file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  handle_ = fd;
  owned_ = true;
  temp_path_ = temp;
}

OutputFile::~OutputFile() {
  if (owned_ && handle_ >= 0) ::close(fd_of(handle_));
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void OutputFile::fail(const std::string& what, int code) {
  throw_system(what + " " + name_, code);
}

void OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_of(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write the data file", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::commit() {
  // No fsync before the rename: ext4 (auto_da_alloc) and btrfs see to it that
  // a file replacing another by rename reaches the disk before the rename
  // does, and the data file can always be made again; flushing it here would
  // cost as much as reading the whole listing.
  if (owned_) {
    const int fd = fd_of(handle_);
    handle_ = -1;
    if (::close(fd) != 0) fail("cannot write the data file", errno);
  }
  if (!temp_path_.empty()) {
    if (::rename(temp_path_.c_str(), resolve_link(name_).c_str()) != 0)
      fail("cannot replace the data file", errno);
  }
  committed_ = true;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace mess2rc
