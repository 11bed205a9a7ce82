#include "app/message_text.h"

#include <vector>

namespace mess2rc {

namespace {

constexpr std::wstring_view kEllipsis = L"...";

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A cut that does not split a surrogate pair, moved back when it would.
std::size_t safe_cut(std::wstring_view text, std::size_t at) {
  if (at > 0 && at < text.size() && is_low_surrogate(text[at]) && is_high_surrogate(text[at - 1]))
    return at - 1;
  return at;
}

// The drive and first folders, and the file name with its last folders,
// are what tell one path from another.
std::wstring shorten_middle(std::wstring_view word, std::size_t longest) {
  if (word.size() <= longest) return std::wstring(word);
  const std::size_t room = longest - kEllipsis.size();
  const std::size_t head = safe_cut(word, room * 2 / 5);
  const std::size_t tail_start = word.size() - (room - room * 2 / 5);
  const std::size_t tail =
      tail_start < word.size() && is_low_surrogate(word[tail_start]) ? tail_start + 1 : tail_start;
  std::wstring shortened(word.substr(0, head));
  shortened += kEllipsis;
  shortened += word.substr(tail);
  return shortened;
}

// Where a word too long for a line is cut: after its last path separator
// within the line, or, if that would leave the line mostly empty, at the
// line's end.
std::size_t word_cut(std::wstring_view word, std::size_t width) {
  const std::size_t separator = word.substr(0, width).find_last_of(L"\\/");
  if (separator != std::wstring_view::npos && separator + 1 >= width / 3) return separator + 1;
  return safe_cut(word, width);
}

std::vector<std::wstring> paragraph_lines(std::wstring_view paragraph,
                                          const MessageLayout& layout) {
  std::vector<std::wstring> lines;
  std::wstring line;
  const auto flush = [&] {
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
  };
  std::size_t at = 0;
  while (at < paragraph.size()) {
    std::size_t end = paragraph.find(L' ', at);
    if (end == std::wstring_view::npos) end = paragraph.size();
    std::wstring word = shorten_middle(paragraph.substr(at, end - at), layout.longest_word);
    at = end + 1;
    if (word.empty()) continue;
    while (word.size() > layout.line_width) {
      flush();
      const std::size_t cut = word_cut(word, layout.line_width);
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    if (!line.empty() && line.size() + 1 + word.size() > layout.line_width) flush();
    if (!line.empty()) line += L' ';
    line += word;
  }
  flush();
  if (lines.size() > layout.most_lines) {
    const std::size_t keep = (layout.most_lines - 1) / 2;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(keep),
                lines.end() - static_cast<std::ptrdiff_t>(layout.most_lines - 1 - keep));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(keep), std::wstring(kEllipsis));
  }
  return lines;
}

}  // namespace

std::wstring fit_message(std::wstring_view text, const MessageLayout& layout) {
  std::wstring fitted;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(L'\n', at);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring_view paragraph = text.substr(at, end - at);
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
    std::vector<std::wstring> lines = paragraph_lines(paragraph, layout);
    if (lines.empty()) lines.emplace_back();  // a blank line stays
    for (const std::wstring& line : lines) {
      if (at > 0 || &line != &lines.front()) fitted += L'\n';
      fitted += line;
    }
    at = end + 1;
  }
  return fitted;
}

}  // namespace mess2rc
