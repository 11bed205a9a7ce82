/*
 * Splits and joins path texts by looking only at their characters; the file system is never asked,
 * so a path need not exist.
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

namespace {

std::size_t last_separator(std::string_view path) {
#ifdef _WIN32
  return path.find_last_of("\\/");
#else
  return path.rfind('/');
#endif
}

}  // namespace

std::string folder_of(std::string_view path) {
  const std::size_t at = last_separator(path);
  if (at == std::string_view::npos) return ".";
#ifdef _WIN32
  // "C:\x" is in "C:\", not in "C:" (the current folder of drive C).
  if (at == 2 && path[1] == ':') return std::string(path.substr(0, 3));
#endif
  // A separator at index 0 is the root and is kept: "/a" gives "/", but "/a/b" gives "/a".
  return std::string(at == 0 ? path.substr(0, 1) : path.substr(0, at));
}

std::string last_part_of(std::string_view path) {
  const std::size_t at = last_separator(path);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string unquoted_path(std::string path) {
  // A lone quote is both front and back; the size check keeps it from being taken for a pair.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
    return path.substr(1, path.size() - 2);
  return path;
}

}  // namespace mess2rc
