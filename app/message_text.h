// The text of a message box, laid out before the box sees it. A message box
// grows as wide as its longest word: a path of 40,000 characters made a box
// thousands of pixels wide, off the screen, and the box's own wrapping broke
// lines at any hyphen ("-listxml" became "-" and "listxml"). Here every line
// is broken at spaces only, a word too long for a line at its path
// separators, and a word longer than any path a person reads is shortened
// in its middle, so the box keeps a sane width and wraps nothing itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mess2rc {

struct MessageLayout {
  std::size_t line_width = 72;     // characters
  std::size_t longest_word = 160;  // longer: its middle becomes "..."
  std::size_t most_lines = 24;     // per paragraph; more: its middle lines go
};

// Lines end with '\n'; a paragraph of the text (ended by '\n') stays one.
std::wstring fit_message(std::wstring_view text, const MessageLayout& layout = {});

}  // namespace mess2rc
