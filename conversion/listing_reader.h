// Reads one line of an emulator's "-listxml" listing at a time, without an
// XML parser: the line's tag says what it is, and its values are copied byte
// for byte (no entity decoding, no trimming, no change of case).
#pragma once

#include <cstring>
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
  // The system's kind, from its line's isbios, isdevice and ismechanical
  // ("yes"), for the rules that leave systems out.
  bool is_bios = false;
  bool is_device = false;
  bool is_mechanical = false;
  // The system's element is "game", as older listings write it, not
  // "machine".
  bool is_game = false;
  // The ROM image's status ("nodump", "baddump"; empty when its line has
  // none) and SHA-1.
  std::string rom_status{};
  std::string rom_sha1{};
  std::string year{};
  std::string manufacturer{};
  // The current disk (a CHD image).
  std::string disk_name{};
  std::string disk_sha1{};
  std::string disk_merge{};
  std::string disk_status{};
};

enum class LineKind {
  ignored,
  machine,
  description,
  rom_without_merge,
  rom_with_merge,
  year,
  manufacturer,
  disk,
  machine_end,  // "</machine>" or "</game>"
};

inline bool is_rom_line(LineKind kind) {
  return kind == LineKind::rom_without_merge || kind == LineKind::rom_with_merge;
}

// Whether read_listing_line surely ignores the line, told from its first
// bytes alone: past its indentation (spaces, tabs) comes "<" and then four
// bytes that are none of the tags it reads. Most lines of a listing are such
// (dipvalue, device_ref, port, ...); for the others, and for any line this
// cannot tell, read_listing_line decides.
inline bool surely_ignored(std::string_view line) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (n - i < 5 || line[i] != '<') return false;
  // Fixed-size compares: the compiler makes each one comparison of words.
  const char* tag = line.data() + i + 1;
  return std::memcmp(tag, "mach", 4) != 0 && std::memcmp(tag, "game", 4) != 0 &&
         std::memcmp(tag, "desc", 4) != 0 && std::memcmp(tag, "rom ", 4) != 0 &&
         std::memcmp(tag, "year", 4) != 0 && std::memcmp(tag, "manu", 4) != 0 &&
         std::memcmp(tag, "disk", 4) != 0 && std::memcmp(tag, "/mac", 4) != 0 &&
         std::memcmp(tag, "/gam", 4) != 0;
}

// Whether a RomCenter 2 data file's pass may skip the line unread: its rows
// take a system's line, its description and its ROMs alone. As
// surely_ignored, and true also for a year, a maker, a system's end and a
// disk, which `disk` then tells (a disk is counted, so that a run says so).
inline bool ignored_for_rows(std::string_view line, bool& disk) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (n - i < 5 || line[i] != '<') return false;
  const char* tag = line.data() + i + 1;
  const bool ignored = std::memcmp(tag, "mach", 4) != 0 && std::memcmp(tag, "game", 4) != 0 &&
                       std::memcmp(tag, "desc", 4) != 0 && std::memcmp(tag, "rom ", 4) != 0;
  disk = ignored && n - i >= 6 && std::memcmp(tag, "disk", 4) == 0 &&
         (tag[4] == ' ' || tag[4] == '\t');
  return ignored;
}

// The value of the attribute of that name in an element's line (its root
// element's build, for one); empty when it has none.
std::string_view attribute_value(std::string_view line, std::string_view name);

// Classifies the line (given without its line end) and updates the entry. A
// system line is a "<mach..." line, or a "<game" one as older listings write
// it; its name, cloneof and romof are read by attribute name, as a ROM
// line's values are.
// rows: only the values a RomCenter 2 row and the selection take (a ROM's
// SHA-1, 40 bytes a line, is left unread).
enum class ListingValues { rows, all };
LineKind read_listing_line(std::string_view line, ListingEntry& entry,
                           ListingValues values = ListingValues::all);

}  // namespace mess2rc
