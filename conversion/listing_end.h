// Whether a listing was written to its end. An emulator that crashes, or a
// pipe that breaks, leaves a listing cut short that still reads as lines, and
// converting it would replace a good data file with part of one. A listing is
// complete when its last line holding anything but blanks (space, tab) is,
// trimmed of blanks, the end tag of the element its first start tag opened:
// "</", that name, optional blanks, ">"; and no such line comes before it, so
// that two listings written one after the other are refused. A start tag is a "<" followed by a
// letter, "_" or ":", so the XML declaration, a DOCTYPE with its internal
// subset and the like are passed over; comments and processing instructions
// before the root are passed over whole, whatever they hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace mess2rc {

// Fed the listing's lines one by one, as the conversion pass reads them.
class ListingEnd {
 public:
  // cut_short: the line was longer than the line limit and holds only its
  // start. Such a line is never the end tag (no emulator writes megabytes of
  // blanks around one), and before the root it hides where the root begins.
  void feed(std::string_view line, bool cut_short = false) {
    ++lines_;
    if (!root_found_) {
      feed_prolog(line, cut_short);
      // The root's line may hold the whole listing, end tag and all.
      if (root_found_) end_within_line_ = ends_in_end_tag(line);
      return;
    }
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Blank: passed over. Not a line cut short, whose unread rest may hold
    // text, even after the end tag.
    if (i == line.size() && !cut_short) return;
    text_after_end_ = text_after_end_ || last_is_end_;
    last_is_end_ = !cut_short && line[i] == '<' && i + 1 < line.size() && line[i + 1] == '/' &&
                   is_end_tag(line.substr(i));
    end_within_line_ = !last_is_end_ && ends_in_end_tag(line);
  }

  bool complete() const { return root_found_ && last_is_end_ && !text_after_end_; }
  // The last line that holds text ends in the end tag after other text, as a
  // listing written all on one line (xmllint --noblanks) does: its elements
  // are not one a line, as the emulator writes them.
  bool end_within_line() const { return !complete() && end_within_line_; }
  // Whatever follows, the listing cannot be complete: a line cut short
  // before its root element hid what it held.
  bool never_complete() const { return prolog_ == Prolog::hidden; }

  // Why the listing is not complete, for "the listing X is incomplete
  // (reason)"; empty when it is complete.
  std::string reason() const;

  // The root element's name; empty until its start tag has been fed.
  const std::string& root() const { return root_; }

 private:
  void feed_prolog(std::string_view line, bool cut_short);
  // The line from its first non-blank byte, which is "<".
  bool is_end_tag(std::string_view text) const;
  // The line ends in the root's end tag, after other text.
  bool ends_in_end_tag(std::string_view line) const;

  enum class Prolog { text, comment, instruction, hidden };
  Prolog prolog_ = Prolog::text;
  std::string root_;
  std::int64_t lines_ = 0;
  bool root_found_ = false;
  bool any_text_ = false;  // a line held something other than blanks
  bool last_is_end_ = false;
  bool text_after_end_ = false;
  bool end_within_line_ = false;
};

// "the listing <name> is incomplete (<reason>): the data file was not changed".
std::string incomplete_listing_message(std::string_view listing_name, std::string_view reason);

// The listing read ends short of a whole one: what the pass throws, which a
// run that started the emulator tells as the emulator's.
class ListingIncomplete : public Error {
 public:
  using Error::Error;
};

}  // namespace mess2rc
