/*
 * Turns the reader's current entry into rows of the data file and keeps count of characters lost
 * on the way. For a line, take_line first converts the values that line sets, leaving a pending
 * mark on each lossy one; append_row then writes the row and counts the marks of the values it
 * used. The free functions below format without converting, and hold no state.
 */
#include "conversion/data_file.h"

#include <algorithm>
#include <cstring>

namespace mess2rc {

std::string_view data_file_header() {
  // The spaces around each "=" differ from line to line on purpose: RomCenter's
  // own files are written so, and readers compare them as they stand.
  return "[CREDITS]\r\n"
         "Author=By Quorbel \r\n"
         "Version =For RomCenter 2.61\r\n"
         "Comment= MESS v0.88 bios.\r\n"
         "[DAT]\r\n"
         "version = 2.00\r\n"
         "[EMULATOR]\r\n"
         "refname =Mame\r\n"
         "version=Mess\r\n"
         "[GAMES]\r\n";
}

namespace {

void append_fields(std::string& out, const ListingEntry& e, LineKind kind, bool links) {
  const std::string_view merge =
      kind == LineKind::rom_with_merge ? std::string_view(e.merge_name) : std::string_view();
  // A system without a parent names itself here, whereas field 8 has no such fallback: with links
  // and an empty rom_of it stays empty.
  const std::string_view parent = links && !e.clone_of.empty() ? std::string_view(e.clone_of)
                                                               : std::string_view(e.machine_name);
  const std::string_view bios =
      links ? std::string_view(e.rom_of) : std::string_view(e.description);
  const std::string_view fields[] = {parent,        e.description, e.machine_name,
                                     e.description, e.rom_name,    e.rom_crc,
                                     e.rom_size,    bios,          merge};
  // A separator also opens the row, so nine fields give ten separators, the count that row_splits
  // and read_systems check.
  out += field_separator;
  for (std::string_view field : fields) {
    out += field;
    out += field_separator;
  }
}

}  // namespace

std::string format_game_row(const ListingEntry& entry, LineKind kind, bool links) {
  std::string row;
  append_fields(row, entry, kind, links);
  return row;
}

void append_game_row(std::string& out, const ListingEntry& entry, LineKind kind, bool links) {
  append_fields(out, entry, kind, links);
  out += "\r\n";
}

// In UTF-8 text the euro sign is E2 82 AC, so one in a ROM name makes eleven separators and the
// row counts as split.
bool row_splits(std::string_view row) {
  if (row.ends_with("\r\n")) row.remove_suffix(2);
  // Library searches, which scan many bytes at a time: every row passes here.
  return std::count(row.begin(), row.end(), field_separator) != 10 ||
         std::memchr(row.data(), '\n', row.size()) || std::memchr(row.data(), '\r', row.size());
}

void GameRowWriter::convert(std::string& value, Field field, std::int64_t line_number) {
  // Storing 0 matters too: it drops the mark of an earlier value that no row used.
  lossy_line_[field] = to_windows_1252(value) ? line_number : 0;
}

void GameRowWriter::convert_line(LineKind kind, ListingEntry& e, std::int64_t line_number) {
  switch (kind) {
    case LineKind::ignored:
    case LineKind::year:  // values a RomCenter 2 row has no field for
    case LineKind::manufacturer:
    case LineKind::disk:
    case LineKind::machine_end:
      break;
    case LineKind::machine:
      convert(e.machine_name, machine_name, line_number);
      convert(e.clone_of, clone_of, line_number);
      convert(e.rom_of, rom_of, line_number);
      break;
    case LineKind::description:
      convert(e.description, description, line_number);
      break;
    case LineKind::rom_with_merge:
      convert(e.merge_name, merge_name, line_number);
      [[fallthrough]];
    case LineKind::rom_without_merge:
      convert(e.rom_name, rom_name, line_number);
      convert(e.rom_size, rom_size, line_number);
      convert(e.rom_crc, rom_crc, line_number);
      break;
  }
}

void GameRowWriter::count_if_lossy(Field field) {
  const std::int64_t line = lossy_line_[field];
  if (line == 0) return;
  lossy_line_[field] = 0;  // the next rows repeat the same value
  ++lossy_values_;
  if (first_lossy_line_ == 0 || line < first_lossy_line_) first_lossy_line_ = line;
}

void GameRowWriter::append_row(std::string& out, const ListingEntry& e, LineKind kind) {
  append_game_row(out, e, kind, links_);
  if (text_ == TextEncoding::as_listed) return;
  for (const Field field : {machine_name, description, rom_name, rom_size, rom_crc})
    count_if_lossy(field);
  if (kind == LineKind::rom_with_merge) count_if_lossy(merge_name);
  // Without links neither value is in the row, so their losses stay uncounted.
  if (links_) {
    if (!e.clone_of.empty()) count_if_lossy(clone_of);
    count_if_lossy(rom_of);
  }
}

std::string datas_folder_path(std::string_view romcenter_dir) {
  return join_path(romcenter_dir, "datas");
}

std::string data_file_path(std::string_view romcenter_dir) {
  return join_path(datas_folder_path(romcenter_dir), data_file_name);
}

std::string listing_path(std::string_view program_dir) {
  return join_path(program_dir, listing_file_name);
}

}  // namespace mess2rc
