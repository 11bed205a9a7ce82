// Text from outside (a file name, a list's name) shown on a terminal: a
// control byte in it would move the cursor, retitle the window or worse, so
// every one is written out as an escape instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mess2rc {

// text with each control character (C0, DEL, and the C1 range U+0080 to
// U+009F) and each byte that is not part of valid UTF-8 written as "\xNN"
// (the byte's value; a C1 character as "\u0080".."\u009f"), and each
// bidirectional control (U+202E and its kin), which would show the text
// around it in another order, as "\u202e".
std::string printable(std::string_view text);

// Whether the code point is a bidirectional formatting control: U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069.
bool is_bidi_control(unsigned code_point);

// What heads the emulator's own words at the end of a message, each of its
// lines after it indented by two spaces.
inline constexpr std::string_view quoted_output_heading =
    "\nthe emulator's error output ends with:\n";

// A size as a message gives it: in MiB, rounded up, from 1 MiB on; in bytes
// below.
std::string size_text(std::uint64_t bytes);

// A message as printable() writes it, but for the line feeds of the quote
// that its last quoted_output_heading starts: a name in the message cannot
// start a line of its own, and a quoted line starts with two spaces.
std::string printable_message(std::string_view message);

}  // namespace mess2rc
