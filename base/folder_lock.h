// One run at a time writes into a folder: a run holds its data file's folder
// while it writes there, and a second run into the same folder (by any name)
// waits until the first has ended. Of two runs started together both then
// complete, one after the other, and neither loses its file to the other
// half way. The command line and the wizard take the same lock.
//
// POSIX: flock on the folder itself, which no one can plant or swap. Windows:
// a named mutex of the session, named by the folder's volume and file ID.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mess2rc {

class FolderLock {
 public:
  // Takes the lock of the folder that holds path (a file, or one still to
  // be made). When another run holds it, calls on_wait once, then waits;
  // stop_requested is asked while it waits, and true throws Error
  // ("... stopped while it waited ..."); so does an interrupt (POSIX,
  // end_blocking_waits). Takes no lock for "-", a device or a pipe (written
  // in place, never replaced), or a path whose folder cannot be opened (the
  // write there will fail and say why).
  FolderLock(const std::string& path, const std::function<void()>& on_wait,
             const std::function<bool()>& stop_requested);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace mess2rc
