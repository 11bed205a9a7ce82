// Text from outside (a file name, a list's name) shown on a terminal: a
// control byte in it would move the cursor, retitle the window or worse, so
// every one is written out as an escape instead.
#pragma once

#include <string>
#include <string_view>

namespace mess2rc {

// text with each control character (C0, DEL, and the C1 range U+0080 to
// U+009F) and each byte that is not part of valid UTF-8 written as "\xNN"
// (the byte's value; a C1 character as "\u0080".."\u009f"). With
// keep_line_feeds, "\n" stays as it is, for a message of several lines.
std::string printable(std::string_view text, bool keep_line_feeds = false);

}  // namespace mess2rc
