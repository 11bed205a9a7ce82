// The stand-in emulator as the capture tests run it, and what they share.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/path.h"

namespace mess2rc {

inline std::string join(const std::string& dir, const std::string& name) {
  return dir + std::string(path_separator) + name;
}

// The stand-in is built into the sibling folder of this program's.
inline std::string standin_path() {
  const std::string dir = program_directory();
  const std::string parent = dir.substr(0, dir.find_last_of("\\/"));
  return join(join(parent, "standin"), MESS2RC_STANDIN_FILE);
}

// The stand-in's options, handed to it through the environment because the
// batch file gives it "-listxml" alone.
class StandinOptions {
 public:
  using List = std::vector<std::pair<std::string, std::string>>;
  explicit StandinOptions(const List& options) {
    for (const auto& [name, value] : options) set(name, value);
  }
  ~StandinOptions() {
    for (const auto& name : names_) set_environment(name, nullptr);
  }
  StandinOptions(const StandinOptions&) = delete;
  StandinOptions& operator=(const StandinOptions&) = delete;

 private:
  void set(const std::string& name, const std::string& value) {
    names_.push_back("MESS2RC_STANDIN_" + name);
    set_environment(names_.back(), value.c_str());
  }
  static void set_environment(const std::string& name, const char* value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value : "");
#else
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
#endif
  }
  std::vector<std::string> names_;
};

// The message of the Error that action throws, or "(no error)".
inline std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace mess2rc
