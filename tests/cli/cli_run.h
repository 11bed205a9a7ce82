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

// A software list called name of one software, "s", whose part holds area.
std::string software_list_of(const std::string& name, const std::string& area);
// A data area of one ROM, for software_list_of.
inline const std::string one_rom_area =
    "<dataarea name=\"rom\" size=\"1\">\n<rom name=\"a.bin\" size=\"1\" crc=\"00000001\"/>\n"
    "</dataarea>\n";

// Runs the command line program through the platform's shell, with its
// standard streams in files of dir (standard input from stdin_path if given).
Outcome run_cli(const testing::ScratchDir& dir, const std::vector<std::string>& args,
                const std::string& stdin_path = "");

}  // namespace mess2rc
