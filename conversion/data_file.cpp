#include "conversion/data_file.h"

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

void append_fields(std::string& out, const ListingEntry& e, LineKind kind) {
  const std::string_view merge =
      kind == LineKind::rom_with_merge ? std::string_view(e.merge_name) : std::string_view();
  const std::string_view fields[] = {e.machine_name, e.description, e.machine_name,
                                     e.description,  e.rom_name,    e.rom_crc,
                                     e.rom_size,     e.description, merge};
  out += field_separator;
  for (std::string_view field : fields) {
    out += field;
    out += field_separator;
  }
}

}  // namespace

std::string format_game_row(const ListingEntry& entry, LineKind kind) {
  std::string row;
  append_fields(row, entry, kind);
  return row;
}

void append_game_row(std::string& out, const ListingEntry& entry, LineKind kind) {
  append_fields(out, entry, kind);
  out += "\r\n";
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
