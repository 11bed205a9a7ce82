#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/file_io.h"
#include "base/folder_lock.h"
#include "base/path.h"

namespace mess2rc {

FolderLock::FolderLock(const std::string& path, const std::function<void()>& on_wait,
                       const std::function<bool()>& stop_requested) {
  // A device or a pipe is written in place, never replaced: no lock.
  if (path == "-" || path.empty() || (path_exists(path) && !is_regular_file(path))) return;
  const std::string folder = folder_of(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return;  // a file system without locks: nothing to wait on
    }
    if (on_wait) on_wait();
    // An interrupt ends the wait (EINTR, then the waits are over).
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR || blocking_waits_ended() || (stop_requested && stop_requested())) {
        ::close(fd);
        throw Error("stopped while it waited for the other run into " + folder +
                    " to end; the data file was not changed");
      }
    }
  }
  handle_ = fd;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // the lock goes with it
}

}  // namespace mess2rc
