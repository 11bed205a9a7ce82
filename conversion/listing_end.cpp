#include "conversion/listing_end.h"

#include <algorithm>
#include <optional>

#include "base/error.h"
#include "base/file_io.h"
#include "conversion/line_source.h"

namespace mess2rc {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool starts_name(char c) { return is_ascii_letter(c) || c == '_' || c == ':'; }

// Bytes from 0x80 on are parts of the non-ASCII characters that names allow.
bool continues_name(char c) {
  return starts_name(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Reads a file backwards one byte at a time, from a window of its bytes.
class BackwardReader {
 public:
  BackwardReader(InputFile& input, std::uint64_t size) : input_(input), at_(size), base_(size) {}

  // The byte before the last one returned; nullopt at the file's start.
  std::optional<char> previous() {
    if (at_ == 0) return std::nullopt;
    --at_;
    if (at_ < base_) {
      const std::uint64_t start = at_ + 1 > window ? at_ + 1 - window : 0;
      window_.resize(static_cast<std::size_t>(at_ + 1 - start));
      const std::size_t got = input_.read_full_at(start, window_.data(), window_.size());
      if (got < window_.size()) return std::nullopt;  // shrunk meanwhile: treated as no text
      base_ = start;
    }
    return window_[static_cast<std::size_t>(at_ - base_)];
  }

  // Where the byte last returned lies.
  std::uint64_t position() const { return at_; }

 private:
  static constexpr std::uint64_t window = 64 * 1024;
  InputFile& input_;
  std::uint64_t at_;
  std::uint64_t base_;  // window_ holds the bytes from base_ on
  std::string window_;
};

// The name in the file's last line holding anything but blanks when that line
// is an end tag (and no longer than the pass keeps a line whole).
std::optional<std::string> end_tag_of_last_line(InputFile& input, std::uint64_t size) {
  BackwardReader back(input, size);
  std::uint64_t line_end = size;
  std::optional<char> c;
  for (;;) {
    c = back.previous();
    if (!c) return std::nullopt;
    if (*c == '\r' || *c == '\n') {
      line_end = back.position();
    } else if (!is_blank(*c)) {
      break;
    }
  }
  if (*c != '>') return std::nullopt;
  do c = back.previous();
  while (c && is_blank(*c));
  std::string name;
  while (c && *c != '/') {
    if (is_blank(*c) || *c == '\r' || *c == '\n' || *c == '<' || *c == '>') return std::nullopt;
    name += *c;
    c = back.previous();
  }
  if (!c || back.previous() != '<') return std::nullopt;
  for (c = back.previous(); c && is_blank(*c); c = back.previous()) {
  }
  if (c && *c != '\r' && *c != '\n') return std::nullopt;
  const std::uint64_t line_start = c ? back.position() + 1 : 0;
  if (line_end - line_start > listing_line_limit) return std::nullopt;
  std::reverse(name.begin(), name.end());
  return name;
}

// The root's name as the pass would find it, reading only as far as its start tag.
std::string root_of(InputFile& input) {
  LineSource lines(input);
  ListingEnd end;
  std::string_view line;
  while (end.root().empty() && lines.next(line)) end.feed(line, lines.cut_short());
  return end.root();
}

}  // namespace

void ListingEnd::feed_prolog(std::string_view line, bool cut_short) {
  if (prolog_ == Prolog::hidden) return;
  std::size_t at = 0;
  while (at < line.size()) {
    if (prolog_ == Prolog::comment || prolog_ == Prolog::instruction) {
      const std::string_view close = prolog_ == Prolog::comment ? "-->" : "?>";
      const std::size_t found = line.find(close, at);
      if (found == std::string_view::npos) break;
      prolog_ = Prolog::text;
      at = found + close.size();
      continue;
    }
    const std::size_t open = line.find('<', at);
    if (open == std::string_view::npos) break;
    const std::string_view rest = line.substr(open + 1);
    if (rest.starts_with("!--")) {
      prolog_ = Prolog::comment;
      at = open + 4;
    } else if (rest.starts_with("?")) {
      prolog_ = Prolog::instruction;
      at = open + 2;
    } else if (!rest.empty() && starts_name(rest[0])) {
      std::size_t length = 1;
      while (length < rest.size() && continues_name(rest[length])) ++length;
      root_.assign(rest.substr(0, length));
      root_found_ = true;
      any_text_ = true;
      return;
    } else {
      at = open + 1;
    }
  }
  if (!any_text_)
    any_text_ = std::any_of(line.begin(), line.end(), [](char c) { return !is_blank(c); });
  // What the cut hid may have opened or closed a comment, or held the root.
  if (cut_short) prolog_ = Prolog::hidden;
}

bool ListingEnd::is_end_tag(std::string_view text) const {
  std::size_t i = root_.size() + 2;
  // The byte after the name first: every system's end tag ("</machine>")
  // shares the root's first letters.
  if (text.size() <= i || text[1] != '/' || (text[i] != '>' && !is_blank(text[i])) ||
      text.compare(2, root_.size(), root_) != 0)
    return false;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i == text.size() || text[i] != '>') return false;
  for (++i; i < text.size(); ++i)
    if (!is_blank(text[i])) return false;
  return true;
}

std::string ListingEnd::reason() const {
  if (complete()) return {};
  if (lines_ == 0) return "it is empty";
  // Before the blanks check: a line cut short may hide text past its blank start.
  if (prolog_ == Prolog::hidden)
    return "a line before its root element is longer than " +
           std::to_string(listing_line_limit >> 20) + " MiB";
  if (!any_text_) return "it holds only blanks and line ends";
  if (!root_found_) return "it has no root element";
  if (text_after_end_) return "text follows its end tag </" + root_ + ">";
  return "it ends before </" + root_ + ">";
}

bool listing_file_complete(const std::string& path) {
  try {
    std::optional<std::string> name;
    {
      InputFile tail(path);
      name = end_tag_of_last_line(tail, tail.current_size());
    }
    if (!name || name->empty()) return false;
    InputFile head(path);
    return root_of(head) == *name;
  } catch (const Error&) {
    return false;
  }
}

std::string incomplete_listing_message(std::string_view listing_name, std::string_view reason) {
  std::string message = "the listing ";
  message += listing_name;
  message += " is incomplete (";
  message += reason;
  message += "): the data file was not changed";
  return message;
}

}  // namespace mess2rc
