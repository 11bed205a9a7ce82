// The RomCenter 2 data file: a fixed header, then one game row per ROM image.
// Rows separate their fields with the byte 0xAC and every line ends in CR LF,
// on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/path.h"
#include "conversion/listing_reader.h"
#include "conversion/text_encoding.h"

namespace mess2rc {

inline constexpr char field_separator = '\xAC';
inline constexpr std::string_view data_file_name = "Mess bios v0.88.dat";
inline constexpr std::string_view listing_file_name = "GameList.xml";

// The ten header lines, each ending in CR LF.
std::string_view data_file_header();

// One game row, without its line end. Fields 1 and 8 name the system itself
// and repeat its description; with links, they name the system's parent (its
// cloneof, or the system itself when it has none) and its BIOS (its romof), so
// that RomCenter knows which sets share ROMs.
std::string format_game_row(const ListingEntry& entry, LineKind kind, bool links = false);

// Appends one game row and its CR LF to out (the pass's hot path).
void append_game_row(std::string& out, const ListingEntry& entry, LineKind kind,
                     bool links = false);

// Whether a row as append_game_row wrote it would be read back with other
// fields: a value holding the separator byte, or a line end (which only a
// decoded reference can give).
bool row_splits(std::string_view row);

// A pass's game rows with the options of the data file: converts the values a
// line sets once, as the line is read, and counts the values written to the
// data file that lost characters to '?'.
class GameRowWriter {
 public:
  GameRowWriter(bool links, TextEncoding text) : links_(links), text_(text) {}

  // For every line, once the reader has updated the entry with it (inline:
  // most lines of a listing change no value).
  void take_line(LineKind kind, ListingEntry& entry, std::int64_t line_number) {
    if (text_ != TextEncoding::as_listed && kind != LineKind::ignored)
      convert_line(kind, entry, line_number);
  }

  // For a ROM line: appends its row and CR LF to out.
  void append_row(std::string& out, const ListingEntry& entry, LineKind kind);

  // Each value is counted once, however many rows repeat it.
  std::int64_t lossy_values() const { return lossy_values_; }
  // The listing line of the first of them (0 when there is none).
  std::int64_t first_lossy_line() const { return first_lossy_line_; }

 private:
  enum Field {
    machine_name,
    clone_of,
    rom_of,
    description,
    rom_name,
    rom_size,
    rom_crc,
    merge_name,
    field_count
  };
  void convert_line(LineKind kind, ListingEntry& entry, std::int64_t line_number);
  void convert(std::string& value, Field field, std::int64_t line_number);
  void count_if_lossy(Field field);

  bool links_;
  TextEncoding text_;
  // The line each value of the entry came from when it lost characters and
  // has not been counted yet; 0 otherwise.
  std::int64_t lossy_line_[field_count] = {};
  std::int64_t lossy_values_ = 0;
  std::int64_t first_lossy_line_ = 0;
};

// romcenter_dir + "\datas\Mess bios v0.88.dat", joined as typed: a trailing
// separator in romcenter_dir is kept, giving a doubled one.
std::string data_file_path(std::string_view romcenter_dir);

// romcenter_dir + "\datas".
std::string datas_folder_path(std::string_view romcenter_dir);

// program_dir + "\GameList.xml".
std::string listing_path(std::string_view program_dir);

}  // namespace mess2rc
