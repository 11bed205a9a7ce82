// mess2rc-cli --softlist: the data files of software lists.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "softlist/software_list.h"

namespace mess2rc {

struct SoftlistCommand {
  std::string path;       // a list or a folder of lists
  std::string romcenter;  // one of these two
  std::string output;
  bool quiet = false;
  std::string changes;  // where the list of changes goes ("-": standard output); empty: nowhere
  SoftwareListOptions options{};     // the format, what is left out
  std::vector<std::string> lists{};  // --lists patterns
};

// Returns the exit status: 0 when every list was written, 1 when one failed,
// 130 when interrupted. Throws Error when no list can be converted.
int run_softlist(const SoftlistCommand& command, const std::atomic<bool>& interrupted);

}  // namespace mess2rc
