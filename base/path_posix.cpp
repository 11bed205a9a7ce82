/*
 * Finds the running executable through the /proc/self/exe link and cuts its path at the last
 * slash.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "base/path.h"

namespace mess2rc {

std::string program_directory() {
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) throw Error("cannot find the program's own folder: " + system_error_text(errno));
    // readlink shortens a long path without an error, so a full buffer may hold only part of it:
    // 4096 bytes filled means another try with 8192.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.rfind('/');
  path.resize(slash == 0 ? 1 : slash);  // keep "/" for a program at the root
  return path;
}

}  // namespace mess2rc
