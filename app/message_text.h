// The text of a message box, made fit for the box before it sees it. The
// box wraps the lines itself, at spaces, as wide as the screen allows; what
// it cannot do is wrap a word wider than that (a path of 40,000 characters
// made a box thousands of pixels wide, off the screen) or keep to the
// screen's height (an emulator that writes 300 lines of errors put the OK
// button below it). So a word longer than a line is cut after a path
// separator, a word longer than any path a person reads loses its middle,
// and a text taller than a box should be loses its middle lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mess2rc {

struct MessageLayout {
  std::size_t line_width = 44;     // characters: longer words are cut, in pieces this long
  std::size_t longest_word = 160;  // longer: its middle becomes "..."
  std::size_t most_lines = 24;     // of line_width; more: the middle goes
};

// A message of the run as the wizard tells it: the core's messages are
// written for a terminal, after "mess2rc-cli: ", in lower case and without a
// full stop. Here each line is a sentence (a capital first, a full stop
// last), but for the lines a program wrote, quoted two spaces in, and a hint
// the wizard cannot follow is told in its own terms.
std::string wizard_message(std::string_view message);

// A path shortened until fits(text) holds: the folders after the drive go
// first, from the left, as "...", then the drive, so that the last two
// folders, which say which RomCenter it is ("...\RomCenter 2\datas\Mess
// bios v0.88.dat"), stay longest. The file's name always stays.
std::string shorten_path(const std::string& path,
                         const std::function<bool(const std::string&)>& fits);

// Lines end with '\n'; the text's own line breaks stay, and the only new
// ones are inside words too long for a line.
std::wstring fit_message(std::wstring_view text, const MessageLayout& layout = {});

}  // namespace mess2rc
