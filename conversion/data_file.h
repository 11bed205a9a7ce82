// The RomCenter 2 data file: a fixed header, then one game row per ROM image.
// Rows separate their fields with the byte 0xAC and every line ends in CR LF,
// on every platform.
#pragma once

#include <string>
#include <string_view>

#include "base/path.h"
#include "conversion/listing_reader.h"

namespace mess2rc {

inline constexpr char field_separator = '\xAC';
inline constexpr std::string_view data_file_name = "Mess bios v0.88.dat";
inline constexpr std::string_view listing_file_name = "GameList.xml";

// The ten header lines, each ending in CR LF.
std::string_view data_file_header();

// One game row, without its line end.
std::string format_game_row(const ListingEntry& entry, LineKind kind);

// Appends one game row and its CR LF to out (the pass's hot path).
void append_game_row(std::string& out, const ListingEntry& entry, LineKind kind);

// romcenter_dir + "\datas\Mess bios v0.88.dat", joined as typed: a trailing
// separator in romcenter_dir is kept, giving a doubled one.
std::string data_file_path(std::string_view romcenter_dir);

// romcenter_dir + "\datas".
std::string datas_folder_path(std::string_view romcenter_dir);

// program_dir + "\GameList.xml".
std::string listing_path(std::string_view program_dir);

}  // namespace mess2rc
