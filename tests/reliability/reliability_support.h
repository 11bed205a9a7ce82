// What the fault and hostile-input tests share: running mess2rc-cli as a
// separate process (with its peak memory where the system tells it), test
// listings, and file-system faults made on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace mess2rc::testing {

struct CliRun {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
  long peak_kb = -1;  // peak resident memory, where the system reports it
};

// Runs mess2rc-cli with args, its output streams in files of dir. prefix, when
// given, is a program that runs it in turn (such as setpriv, to drop root).
CliRun run_cli(const ScratchDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& prefix = {});

// A listing of the shape an emulator writes: machines, each with its
// description and roms_each ROM lines (every third with a merge value).
std::string make_listing(int machines, int roms_each);

// Whether this build runs under AddressSanitizer, whose shadow memory makes
// peak memory figures meaningless.
bool sanitized_build();

// A folder made read-only, or a small tmpfs mounted on a folder, for one test.
// As root, a mount in a mount namespace of the test's own (gone with the test
// process even if it crashes); otherwise, for read-only, the folder's mode.
// ready() is false, with why(), where this system cannot do it.
class FolderFault {
 public:
  static FolderFault read_only(const std::string& folder);
  static FolderFault small_disk(const std::string& folder, std::size_t bytes);
  FolderFault(FolderFault&& other) noexcept;
  FolderFault& operator=(FolderFault&&) = delete;
  ~FolderFault();

  bool ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  FolderFault() = default;
  std::string mounted_;
  std::string chmodded_;
  std::string why_;
};

// Whether the process can take away its own rights to read a file (root
// cannot, except by running the program as another user).
bool running_as_root();

}  // namespace mess2rc::testing
