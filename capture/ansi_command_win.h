// An emulator built for the ANSI code page (MESS 0.88 is one) reads its
// command line as Windows converts it from UTF-16, with the code page's
// best-fit mapping: a character that has no byte of its own there may become
// one that the C runtime reads as a quote or an escape, as the full-width
// quote U+FF02 becomes '"' in Windows-1252, and the emulator's arguments are
// then split anew.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mess2rc {

// Throws Error when a program for the ANSI code page `code_page` would find
// other arguments in `command_line` than `arguments`, which it was made for,
// converted one by one. The message names `what` (as "the emulator path"),
// the argument and the character at fault.
void check_ansi_command_line(const std::wstring& command_line,
                             const std::vector<std::wstring>& arguments, std::string_view what,
                             unsigned code_page);

// The arguments that a program's C runtime finds in a command line in
// `code_page`: the first (the program) runs to a blank outside quotes, with
// no escapes; the others are split there too, with quotes and the
// backslashes before them read as the C runtime reads them.
std::vector<std::string> split_ansi_command_line(std::string_view command_line, unsigned code_page);

}  // namespace mess2rc
