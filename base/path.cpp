/*
 * Joins without looking at either part: on POSIX "a/" and "x" give "a//x".
 */
#include "base/path.h"

namespace mess2rc {

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + path_separator.size() + name.size());
  path += dir;
  path += path_separator;
  path += name;
  return path;
}

}  // namespace mess2rc
