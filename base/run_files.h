// The files one run reads and writes, held by identity. Each file the run
// writes is added before anything is written to it, and refused when it is
// the same file as any other of the run's files under whatever name (a link,
// a hard link, another letter case on Windows): no output of a run may
// replace one of its inputs or another of its outputs.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"

namespace mess2rc {

class RunFiles {
 public:
  // role names the file in messages: "listing", "software list", "emulator".
  // "-" (a standard stream) is no file and is passed over.
  void add_input(std::string_view role, const std::string& path);
  // Throws Error ("the listing L and the data file D are the same file:
  // write the data file elsewhere") when path is one of the files added
  // before. From any thread.
  void add_output(std::string_view role, const std::string& path);

 private:
  struct File {
    std::string role;
    std::string path;
    bool exists;
    FileIdentity identity;  // of the file, or of its folder when it does not exist
    std::string name;       // the last part of the path, for a file that does not exist
  };
  static File make(std::string_view role, const std::string& path);
  static bool same(const File& a, const File& b);
  std::mutex mutex_;
  std::vector<File> files_;
};

}  // namespace mess2rc
