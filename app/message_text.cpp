#include "app/message_text.h"

#include <algorithm>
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
  // Not within the "..." of a shortened middle.
  std::size_t cut = safe_cut(word, width);
  while (cut > 1 && cut < word.size() && word[cut] == L'.' && word[cut - 1] == L'.') --cut;
  return cut;
}

// The paragraph as the box gets it: its words as they are, but a word too
// long for a line cut into pieces, each on a line of its own.
std::vector<std::wstring> paragraph_lines(std::wstring_view paragraph,
                                          const MessageLayout& layout) {
  std::vector<std::wstring> lines(1);
  std::size_t at = 0;
  while (at <= paragraph.size()) {
    std::size_t end = paragraph.find(L' ', at);
    if (end == std::wstring_view::npos) end = paragraph.size();
    std::wstring word = shorten_middle(paragraph.substr(at, end - at), layout.longest_word);
    const bool last = end == paragraph.size();
    at = end + 1;
    if (word.size() > layout.line_width) {
      while (word.size() > layout.line_width) {
        if (!lines.back().empty()) {
          while (!lines.back().empty() && lines.back().back() == L' ') lines.back().pop_back();
          lines.emplace_back();
        }
        const std::size_t cut = word_cut(word, layout.line_width);
        lines.back() = word.substr(0, cut);
        lines.emplace_back();
        word.erase(0, cut);
      }
    }
    lines.back() += word;
    if (!last) lines.back() += L' ';
  }
  return lines;
}

// How many lines of line_width the box will take at most for this line.
std::size_t rows_of(const std::wstring& line, const MessageLayout& layout) {
  return std::max<std::size_t>(1, (line.size() + layout.line_width - 1) / layout.line_width);
}

// A text too tall for a box keeps its first and last lines, "..." between.
void keep_to_height(std::vector<std::wstring>& lines, const MessageLayout& layout) {
  std::size_t rows = 0;
  for (const std::wstring& line : lines) rows += rows_of(line, layout);
  if (rows <= layout.most_lines) return;
  const std::size_t half = (layout.most_lines - 1) / 2;
  const std::size_t room = half * layout.line_width;
  // The head: whole lines while they fit, then the start of the next one,
  // at a space.
  std::vector<std::wstring> kept;
  std::size_t used = 0;
  std::size_t first_dropped = 0;
  for (; first_dropped < lines.size(); ++first_dropped) {
    const std::size_t cost = rows_of(lines[first_dropped], layout) * layout.line_width;
    if (used + cost > room) break;
    kept.push_back(lines[first_dropped]);
    used += cost;
  }
  if (used < room && first_dropped < lines.size()) {
    std::wstring part = lines[first_dropped].substr(0, safe_cut(lines[first_dropped], room - used));
    if (const std::size_t space = part.find_last_of(L' '); space != std::wstring::npos && space > 0)
      part.resize(space);
    if (!part.empty()) kept.push_back(part);
  }
  kept.emplace_back(kEllipsis);
  // The tail, the same way from the end.
  std::vector<std::wstring> tail;
  used = 0;
  std::size_t last_dropped = lines.size();
  while (last_dropped > first_dropped + 1) {
    const std::size_t cost = rows_of(lines[last_dropped - 1], layout) * layout.line_width;
    if (used + cost > room) break;
    tail.push_back(lines[--last_dropped]);
    used += cost;
  }
  if (used < room && last_dropped > first_dropped) {
    const std::wstring& line = lines[last_dropped - 1];
    std::size_t from = line.size() - std::min(line.size(), room - used);
    from = from < line.size() && is_low_surrogate(line[from]) ? from + 1 : from;
    std::wstring part = line.substr(from);
    if (const std::size_t space = part.find(L' '); space != std::wstring::npos && from > 0)
      part.erase(0, space + 1);
    if (!part.empty()) tail.push_back(part);
  }
  kept.insert(kept.end(), tail.rbegin(), tail.rend());
  lines = std::move(kept);
}

}  // namespace

std::string shorten_path(const std::string& path,
                         const std::function<bool(const std::string&)>& fits) {
  if (fits(path)) return path;
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = path.find('\\', at);
    parts.push_back(path.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const auto tail_from = [&](std::size_t first) {
    std::string tail;
    for (std::size_t i = first; i < parts.size(); ++i) tail += "\\" + parts[i];
    return tail;
  };
  // The drive while the last two folders stay, then those before the name.
  const std::size_t kept_from = parts.size() > 3 ? parts.size() - 3 : 1;
  for (std::size_t first = 2; first <= kept_from; ++first) {
    const std::string shortened = parts[0] + "\\..." + tail_from(first);
    if (fits(shortened)) return shortened;
  }
  for (std::size_t first = kept_from; first + 1 < parts.size(); ++first) {
    const std::string shortened = "..." + tail_from(first);
    if (fits(shortened)) return shortened;
  }
  return parts.size() > 1 ? "..." + tail_from(parts.size() - 1) : path;
}

std::string wizard_message(std::string_view message) {
  // The wizard writes every file into the RomCenter folder it is given.
  constexpr std::string_view kElsewhere = "write the data file elsewhere";
  constexpr std::string_view kOtherFolder = "give another RomCenter folder";
  std::string text;
  for (std::size_t at = 0; at < message.size();) {
    const std::size_t found = message.find(kElsewhere, at);
    text += message.substr(at, found == std::string_view::npos ? found : found - at);
    if (found == std::string_view::npos) break;
    text += kOtherFolder;
    at = found + kElsewhere.size();
  }
  std::string out;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && !line.starts_with("  ")) {
      if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
      if (std::string_view(".:?!").find(line.back()) == std::string_view::npos) line += '.';
    }
    out += line;
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

std::wstring fit_message(std::wstring_view text, const MessageLayout& layout) {
  std::vector<std::wstring> lines;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(L'\n', at);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring_view paragraph = text.substr(at, end - at);
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
    for (std::wstring& line : paragraph_lines(paragraph, layout)) lines.push_back(std::move(line));
    at = end + 1;
  }
  keep_to_height(lines, layout);
  std::wstring fitted;
  for (const std::wstring& line : lines) {
    if (&line != &lines.front()) fitted += L'\n';
    fitted += line;
  }
  return fitted;
}

}  // namespace mess2rc
