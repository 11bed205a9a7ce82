// Reads one line of an emulator's "-listxml" listing at a time, without an
// XML parser: the line's tag says what it is, and its values are copied byte
// for byte (no entity decoding, no trimming, no change of case).
#pragma once

#include <string>
#include <string_view>

namespace mess2rc {

// The current system and ROM image, carried from line to line of one pass.
struct ListingEntry {
  std::string machine_name;
  std::string description;
  std::string rom_name;
  std::string rom_size;
  std::string rom_crc;
  std::string merge_name;
  // The current system's parent and the system whose ROMs it uses (its BIOS),
  // from the system's own line: empty when that line names none. The "{}"
  // keeps initialisers that list only the six values above complete.
  std::string clone_of{};
  std::string rom_of{};
};

enum class LineKind {
  ignored,
  machine,
  description,
  rom_without_merge,
  rom_with_merge,
};

inline bool is_rom_line(LineKind kind) {
  return kind == LineKind::rom_without_merge || kind == LineKind::rom_with_merge;
}

// The four characters after the first "<" of the line without its leading and
// trailing spaces (the line's own first four when it has no "<"); fewer when
// the line ends sooner.
std::string_view line_tag(std::string_view line);

// The text between the (2n-1)th and the (2n)th double quote of the line,
// counting n from 1; empty when the line has fewer quotes.
std::string_view quoted_value(std::string_view line, int n);

// Classifies the line (given without its line end) and updates the entry. A
// system line is a "<mach..." line, or a "<game" one as older listings write
// it; its name, cloneof and romof are read by attribute name, as a ROM
// line's values are.
LineKind read_listing_line(std::string_view line, ListingEntry& entry);

}  // namespace mess2rc
