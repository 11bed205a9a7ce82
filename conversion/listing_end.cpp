#include "conversion/listing_end.h"

#include <algorithm>

#include "base/error.h"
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

bool ListingEnd::ends_in_end_tag(std::string_view line) const {
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  // "</", the name, ">": looked at from the end, so that the line's own
  // bytes are not searched (it runs for every line).
  const std::size_t tag = root_.size() + 3;
  return line.size() > tag && line.back() == '>' && line[line.size() - tag] == '<' &&
         line[line.size() - tag + 1] == '/' &&
         line.compare(line.size() - tag + 2, root_.size(), root_) == 0;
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

std::string incomplete_listing_message(std::string_view listing_name, std::string_view reason) {
  std::string message = "the listing ";
  message += listing_name;
  message += " is incomplete (";
  message += reason;
  message += "): the data file was not changed";
  return message;
}

}  // namespace mess2rc
