// A second, plain reading of a listing for the fuzzers to hold the production
// code against: written apart from conversion/ and sharing none of its code,
// so that a fault in the line reader, the line splitting, the data file's rows
// or the completeness rule shows as a difference. Slow on purpose: every rule
// is written the most obvious way, character by character, on whole texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace listing_model {

// ---- Lines -----------------------------------------------------------------

struct Line {
  std::string_view kept;  // what the pass sees: the line, or its first `limit` bytes
  bool cut = false;       // the line was longer than the limit
};

// A line ends at CR LF, a lone CR or a lone LF, and the end is not part of it.
// A last line without an end is still a line; an end at the very end starts
// no further line. A line longer than limit keeps only its first limit bytes.
inline std::vector<Line> split_lines(std::string_view bytes, std::size_t limit) {
  std::vector<Line> lines;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    std::size_t length = 0;
    while (length < rest.size() && rest[length] != '\r' && rest[length] != '\n') ++length;
    const std::string_view whole = rest.substr(0, length);
    Line line;
    line.cut = whole.size() > limit;
    line.kept = line.cut ? whole.substr(0, limit) : whole;
    lines.push_back(line);
    std::size_t end_length = 0;
    if (length < rest.size()) {
      end_length = 1;
      if (rest[length] == '\r' && length + 1 < rest.size() && rest[length + 1] == '\n')
        end_length = 2;
    }
    rest.remove_prefix(length + end_length);
  }
  return lines;
}

// ---- One line --------------------------------------------------------------

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The four characters after the first "<" of the line trimmed of spaces (its
// own first four without a "<"); fewer where the line ends sooner.
inline std::string_view tag_of(std::string_view line) {
  const std::string_view text = trim_spaces(line);
  std::string_view after = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      after = text.substr(i + 1);
      break;
    }
  }
  return after.substr(0, 4);
}

// The attributes after the element's name, in order, up to the first thing
// that is not  name = "value"  (blanks allowed around "=").
struct Attribute {
  std::string_view name, value;
};

inline bool ends_attribute_name(char c) {
  return is_blank(c) || c == '=' || c == '"' || c == '/' || c == '>';
}

inline std::vector<Attribute> attributes_of(std::string_view line) {
  // The element's name starts after the first "<", or after the indentation
  // where the line has no "<".
  std::size_t i = line.find('<');
  if (i == std::string_view::npos) {
    i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
  } else {
    ++i;
  }
  while (i < line.size() && !is_blank(line[i]) && line[i] != '/' && line[i] != '>') ++i;

  std::vector<Attribute> attributes;
  auto skip_blanks = [&] {
    while (i < line.size() && is_blank(line[i])) ++i;
  };
  for (;;) {
    skip_blanks();
    const std::size_t name_at = i;
    while (i < line.size() && !ends_attribute_name(line[i])) ++i;
    if (i == name_at) return attributes;
    const std::string_view name = line.substr(name_at, i - name_at);
    skip_blanks();
    if (i == line.size() || line[i] != '=') return attributes;
    ++i;
    skip_blanks();
    if (i == line.size() || line[i] != '"') return attributes;
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return attributes;
    attributes.push_back({name, line.substr(i + 1, close - i - 1)});
    i = close + 1;
  }
}

// The value of the first attribute of that name; found tells whether there is one.
inline std::string_view attribute(std::string_view line, std::string_view name,
                                  bool* found = nullptr) {
  for (const Attribute& a : attributes_of(line)) {
    if (a.name == name) {
      if (found) *found = true;
      return a.value;
    }
  }
  if (found) *found = false;
  return {};
}

// What starts a system: the "mach" tag, or (older listings) a first "<"
// followed by the whole element name "game".
inline bool is_system_line(std::string_view line) {
  if (tag_of(line) == "mach") return true;
  const std::size_t lt = line.find('<');
  if (lt == std::string_view::npos || line.substr(lt + 1, 4) != "game") return false;
  const std::size_t after = lt + 5;
  return after == line.size() || is_blank(line[after]) || line[after] == '/' || line[after] == '>';
}

// The text from after the first ">" up to the next "<" (or the line's end);
// empty without a ">".
inline std::string_view description_text(std::string_view line) {
  const std::size_t gt = line.find('>');
  if (gt == std::string_view::npos) return {};
  const std::string_view after = line.substr(gt + 1);
  return after.substr(0, after.find('<'));
}

struct Entry {
  std::string system, description, rom_name, rom_size, rom_crc, merge;
  std::string clone_of{}, rom_of{};
};

enum class Kind { ignored, system, description, rom, rom_with_merge };

inline Kind read_line(std::string_view line, Entry& entry) {
  if (is_system_line(line)) {
    entry.system = std::string(attribute(line, "name"));
    entry.clone_of = std::string(attribute(line, "cloneof"));
    entry.rom_of = std::string(attribute(line, "romof"));
    return Kind::system;
  }
  const std::string_view tag = tag_of(line);
  if (tag == "desc") {
    entry.description = std::string(description_text(line));
    return Kind::description;
  }
  if (tag != "rom ") return Kind::ignored;
  entry.rom_name = std::string(attribute(line, "name"));
  entry.rom_size = std::string(attribute(line, "size"));
  entry.rom_crc = std::string(attribute(line, "crc"));
  bool has_merge = false;
  const std::string_view merge = attribute(line, "merge", &has_merge);
  if (!has_merge) return Kind::rom;
  entry.merge = std::string(merge);
  return Kind::rom_with_merge;
}

inline bool is_rom(Kind kind) { return kind == Kind::rom || kind == Kind::rom_with_merge; }

// ---- Rows ------------------------------------------------------------------

inline std::vector<std::string> row_fields(const Entry& e, Kind kind) {
  const std::string merge = kind == Kind::rom_with_merge ? e.merge : "";
  return {e.system,  e.description, e.system,      e.description, e.rom_name,
          e.rom_crc, e.rom_size,    e.description, merge};
}

// The data file's row: each field between two separators 0xAC, then CR LF.
inline std::string data_row(const Entry& e, Kind kind) {
  std::string row = "\xAC";
  for (const std::string& field : row_fields(e, kind)) row += field + "\xAC";
  return row + "\r\n";
}

// The list's six columns, joined with "|" for comparing.
inline std::string list_row(const Entry& e, Kind kind) {
  const std::string clone_of = kind == Kind::rom_with_merge ? e.merge : "NA";
  return e.system + '|' + clone_of + '|' + e.description + '|' + e.rom_name + '|' + e.rom_size +
         '|' + e.rom_crc;
}

inline bool holds_separator(const Entry& e, Kind kind) {
  for (const std::string& field : row_fields(e, kind))
    if (field.find('\xAC') != std::string::npos) return true;
  return false;
}

// ---- Completeness ----------------------------------------------------------

inline bool only_blanks(std::string_view text) {
  for (char c : text)
    if (!is_blank(c)) return false;
  return true;
}

inline bool starts_xml_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

inline bool continues_xml_name(char c) {
  return starts_xml_name(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

struct Root {
  bool found = false;
  std::size_t line = 0;  // the line its start tag is on
  std::string name;
  bool hidden = false;          // a cut line before it may have hidden where it starts
  std::size_t hidden_line = 0;  // that line
};

// The root element: the first "<" followed by a letter, "_" or ":" outside
// comments ("<!--" to "-->") and processing instructions ("<?" to "?>"). Those
// two may run over several lines; anything else ("<!DOCTYPE", a stray "</")
// is passed over from its "<" on. A cut line is searched as far as it was
// kept; when the root is not there, where the root begins is unknown.
inline Root find_root(const std::vector<Line>& lines) {
  Root root;
  std::string_view closing;  // what ends the comment or instruction we are in
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view text = lines[n].kept;
    std::size_t i = 0;
    while (i < text.size()) {
      if (!closing.empty()) {
        if (text.substr(i, closing.size()) == closing) {
          i += closing.size();
          closing = {};
        } else {
          ++i;
        }
        continue;
      }
      if (text[i] != '<') {
        ++i;
        continue;
      }
      const std::string_view after = text.substr(i + 1);
      if (after.substr(0, 3) == "!--") {
        closing = "-->";
        i += 4;
      } else if (after.substr(0, 1) == "?") {
        closing = "?>";
        i += 2;
      } else if (!after.empty() && starts_xml_name(after[0])) {
        std::size_t length = 1;
        while (length < after.size() && continues_xml_name(after[length])) ++length;
        root.found = true;
        root.line = n;
        root.name = std::string(after.substr(0, length));
        return root;
      } else {
        ++i;
      }
    }
    if (lines[n].cut) {
      root.hidden = true;
      root.hidden_line = n;
      return root;
    }
  }
  return root;
}

// "</", the name, optional blanks, ">", with blanks around it and nothing else.
inline bool is_end_tag(const Line& line, const std::string& name) {
  if (line.cut) return false;
  std::string_view text = line.kept;
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  const std::string open = "</" + name;
  if (text.substr(0, open.size()) != open) return false;
  text.remove_prefix(open.size());
  if (text.empty() || text.back() != '>') return false;
  text.remove_suffix(1);
  return only_blanks(text);
}

// Why the listing is incomplete; empty when it is complete. A listing is
// complete when the last line after the root's start tag that holds anything
// but blanks is the root's end tag, and no earlier line after the start tag is.
inline std::string incomplete_reason(const std::vector<Line>& lines) {
  if (lines.empty()) return "it is empty";
  const Root root = find_root(lines);
  if (!root.found) {
    if (root.hidden) return "a line before its root element is longer than 4 MiB";
    bool blank = true;
    for (const Line& line : lines) blank = blank && only_blanks(line.kept);
    return blank ? "it holds only blanks and line ends" : "it has no root element";
  }
  std::vector<const Line*> after_root;
  for (std::size_t n = root.line + 1; n < lines.size(); ++n)
    if (!only_blanks(lines[n].kept) || lines[n].cut) after_root.push_back(&lines[n]);
  for (std::size_t k = 0; k + 1 < after_root.size(); ++k)
    if (is_end_tag(*after_root[k], root.name))
      return "text follows its end tag </" + root.name + ">";
  if (after_root.empty() || !is_end_tag(*after_root.back(), root.name))
    return "it ends before </" + root.name + ">";
  return {};
}

// Whether the last line of text from the root's own line on (a cut one
// included) ends in the root's end tag after other text (trailing blanks
// aside): a listing written on one line.
inline bool end_within_a_line(const std::vector<Line>& lines, const Root& root) {
  if (!root.found) return false;
  const Line* last = &lines[root.line];
  for (std::size_t n = root.line + 1; n < lines.size(); ++n)
    if (!only_blanks(lines[n].kept) || lines[n].cut) last = &lines[n];
  if (last != &lines[root.line] && is_end_tag(*last, root.name)) return false;
  std::string_view text = last->kept;
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  const std::string tag = "</" + root.name + ">";
  return text.size() > tag.size() && text.substr(text.size() - tag.size()) == tag;
}

// ---- The whole pass --------------------------------------------------------

struct Pass {
  // not_a_listing: its root element is another document's (a software list,
  // a ROM manager's data file, a web page); no_rom: complete, but without a
  // ROM line.
  enum class Outcome {
    converted,
    incomplete,
    not_one_a_line,  // incomplete, its last line of text holding the end tag after other text
    cut_value_line,
    not_a_listing,
    no_rom
  } outcome = Outcome::converted;
  std::string reason;             // incomplete: why
  std::int64_t failed_line = 0;   // cut_value_line: which line
  std::int64_t lines = 0;         // lines read (the progress values given)
  std::string data_file;          // the rows, without the header (converted only)
  std::vector<std::string> list;  // the list's rows, also those shown before a refusal
  std::vector<std::int64_t> separator_lines;
};

// Root elements of documents that are no emulator's listing.
inline bool is_other_documents_root(std::string_view name) {
  for (const std::string_view other : {"softwarelist", "softwarelists", "datafile", "html", "svg"})
    if (name == other) return true;
  return false;
}

// The pass over a listing's bytes: every line read in turn, a row for each ROM
// line; a cut machine, description or ROM line stops it there, and so does
// another document's root element; at the end an incomplete listing, or one
// without a ROM line, is refused.
inline Pass convert(std::string_view bytes, std::size_t limit) {
  Pass pass;
  const std::vector<Line> lines = split_lines(bytes, limit);
  const Root root = find_root(lines);
  const bool other_document = root.found && is_other_documents_root(root.name);
  Entry entry;
  for (const Line& line : lines) {
    ++pass.lines;
    if (line.cut) {
      Entry scratch;
      if (read_line(line.kept, scratch) != Kind::ignored) {
        pass.outcome = Pass::Outcome::cut_value_line;
        pass.failed_line = pass.lines;
        pass.data_file.clear();
        return pass;
      }
    }
    // Before the root, a cut line hides where it starts: refused there.
    if (root.hidden && pass.lines == static_cast<std::int64_t>(root.hidden_line) + 1) {
      pass.outcome = Pass::Outcome::incomplete;
      pass.reason = incomplete_reason(lines);
      pass.data_file.clear();
      return pass;
    }
    if (other_document && pass.lines == static_cast<std::int64_t>(root.line) + 1) {
      pass.outcome = Pass::Outcome::not_a_listing;
      pass.data_file.clear();
      return pass;
    }
    const Kind kind = read_line(line.kept, entry);
    if (!is_rom(kind)) continue;
    pass.data_file += data_row(entry, kind);
    pass.list.push_back(list_row(entry, kind));
    if (holds_separator(entry, kind)) pass.separator_lines.push_back(pass.lines);
  }
  pass.reason = incomplete_reason(lines);
  if (!pass.reason.empty()) {
    pass.outcome =
        end_within_a_line(lines, root) ? Pass::Outcome::not_one_a_line : Pass::Outcome::incomplete;
    pass.data_file.clear();
  } else if (pass.list.empty()) {
    pass.outcome = Pass::Outcome::no_rom;
  }
  return pass;
}

}  // namespace listing_model
