// Running mess2rc-cli from the outside, for the command line's tests.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace mess2rc {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The text in double quotes, as both the POSIX shell and cmd.exe take it.
std::string quoted(const std::string& arg);

// Runs the command line program through the platform's shell, with its
// standard streams in files of dir (standard input from stdin_path if given).
Outcome run_cli(const testing::ScratchDir& dir, const std::vector<std::string>& args,
                const std::string& stdin_path = "");

}  // namespace mess2rc
