// One arbitrary line into the listing line reader. Besides the sanitizers'
// findings, aborts when the reader breaks a rule the pass relies on: the kind
// follows the tag, an ignored line changes nothing, each kind changes only its
// own fields, and every value is a piece of the line; and when it reads the
// line otherwise than the plain model of listing_model.h does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/listing_reader.h"
#include "fuzz/listing_model.h"

namespace {

using mess2rc::LineKind;
using mess2rc::ListingEntry;

void check(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "listing_line_fuzzer: broken rule: %s\n", rule);
  std::abort();
}

// The values a RomCenter 2 row takes, which the model reads too.
bool same(const ListingEntry& a, const ListingEntry& b) {
  return a.machine_name == b.machine_name && a.description == b.description &&
         a.rom_name == b.rom_name && a.rom_size == b.rom_size && a.rom_crc == b.rom_crc &&
         a.merge_name == b.merge_name && a.clone_of == b.clone_of && a.rom_of == b.rom_of;
}

// The lines only the XML data file takes, which the model reads as ignored:
// each kind comes from its own tag.
const char* xml_only_tag(LineKind kind, std::string_view tag) {
  switch (kind) {
    case LineKind::year:
      return "year";
    case LineKind::manufacturer:
      return "manu";
    case LineKind::disk:
      return "disk";
    case LineKind::machine_end:
      return tag == "/gam" ? "/gam" : "/mac";
    default:
      return nullptr;
  }
}

bool is_piece_of(std::string_view value, std::string_view line) {
  return line.find(value) != std::string_view::npos;
}

bool contains_upper(std::string_view line, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && (line[i + k] & ~0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// An older listing's system: the line's first "<" starts the element "game".
bool is_game_line(std::string_view line) {
  const std::size_t lt = line.find('<');
  if (lt == std::string_view::npos || line.substr(lt + 1, 4) != "game") return false;
  const std::size_t after = lt + 5;
  return after == line.size() ||
         std::string_view(" \t/>").find(line[after]) != std::string_view::npos;
}

// The rule for a line's tag: the four characters after the first "<" of the
// line without its leading and trailing spaces (its own first four when it
// has no "<"), fewer when it ends sooner.
std::string_view tag_of(std::string_view line) {
  const std::size_t begin = std::min(line.find_first_not_of(' '), line.size());
  const std::size_t last = line.find_last_not_of(' ');
  const std::string_view trimmed =
      line.substr(begin, last == std::string_view::npos ? 0 : last + 1 - begin);
  const std::size_t lt = trimmed.find('<');
  return trimmed.substr(lt == std::string_view::npos ? 0 : lt + 1, 4);
}

LineKind kind_of_tag(std::string_view tag, std::string_view line) {
  if (tag == "mach" || is_game_line(line)) return LineKind::machine;
  if (tag == "desc") return LineKind::description;
  return LineKind::ignored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // The pass never hands a line end to the reader.
  line = line.substr(0, line.find_first_of("\r\n"));

  // Values carried from earlier lines, so that a field the line must not touch
  // shows when it changes.
  const ListingEntry before{"m0", "d0", "r0", "s0", "c0", "g0", "p0", "b0"};
  ListingEntry entry = before;
  const LineKind kind = mess2rc::read_listing_line(line, entry);

  if (mess2rc::surely_ignored(line))
    check(kind == LineKind::ignored, "a line the pass skips unread is one the reader ignores");
  bool disk = false;
  if (mess2rc::ignored_for_rows(line, disk))
    check(kind != LineKind::machine && kind != LineKind::description && !mess2rc::is_rom_line(kind),
          "a line the RomCenter 2 pass skips unread gives no value of a row");

  const std::string_view tag = tag_of(line);
  const char* xml_tag = xml_only_tag(kind, tag);
  if (tag == "rom ")
    check(mess2rc::is_rom_line(kind), "a rom tag gives a ROM line");
  else if (xml_tag)
    check(tag == xml_tag, "a line of the XML data file's own follows its tag");
  else
    check(kind == kind_of_tag(tag, line), "the kind follows the tag");

  ListingEntry expected = before;
  switch (kind) {
    case LineKind::ignored:
    case LineKind::machine_end:
      break;
    case LineKind::year:
      check(is_piece_of(entry.year, line) && entry.year.find('<') == std::string::npos,
            "the year is a piece of the line without '<'");
      break;
    case LineKind::manufacturer:
      check(is_piece_of(entry.manufacturer, line) &&
                entry.manufacturer.find('<') == std::string::npos,
            "the maker is a piece of the line without '<'");
      break;
    case LineKind::disk:
      for (const std::string* value :
           {&entry.disk_name, &entry.disk_sha1, &entry.disk_merge, &entry.disk_status})
        check(is_piece_of(*value, line) && value->find('"') == std::string::npos,
              "a disk value is a piece of the line without quotes");
      break;
    case LineKind::machine:
      expected.machine_name = entry.machine_name;
      expected.clone_of = entry.clone_of;
      expected.rom_of = entry.rom_of;
      for (const std::string* value : {&entry.machine_name, &entry.clone_of, &entry.rom_of})
        check(is_piece_of(*value, line) && value->find('"') == std::string::npos,
              "a system value is a piece of the line without quotes");
      break;
    case LineKind::description:
      expected.description = entry.description;
      check(
          is_piece_of(entry.description, line) && entry.description.find('<') == std::string::npos,
          "the description is a piece of the line without '<'");
      break;
    case LineKind::rom_with_merge:
      expected.merge_name = entry.merge_name;
      check(is_piece_of(entry.merge_name, line), "the merge value is a piece of the line");
      check(contains_upper(line, "MERGE"), "a line without MERGE is read without merge");
      [[fallthrough]];
    case LineKind::rom_without_merge:
      expected.rom_name = entry.rom_name;
      expected.rom_size = entry.rom_size;
      expected.rom_crc = entry.rom_crc;
      for (const std::string* value : {&entry.rom_name, &entry.rom_size, &entry.rom_crc})
        check(is_piece_of(*value, line) && value->find('"') == std::string::npos,
              "a ROM value is a piece of the line without quotes");
      if (!contains_upper(line, "CRC")) check(entry.rom_crc.empty(), "no CRC text, no CRC");
      break;
  }
  check(same(entry, expected), "a line changes only the fields of its kind");

  listing_model::Entry model{"m0", "d0", "r0", "s0", "c0", "g0", "p0", "b0"};
  const listing_model::Kind model_kind = listing_model::read_line(line, model);
  const LineKind kinds[] = {LineKind::ignored, LineKind::machine, LineKind::description,
                            LineKind::rom_without_merge, LineKind::rom_with_merge};
  check((xml_tag ? LineKind::ignored : kind) == kinds[static_cast<int>(model_kind)],
        "the kind is the model's");
  check(same(entry, ListingEntry{model.system, model.description, model.rom_name, model.rom_size,
                                 model.rom_crc, model.merge, model.clone_of, model.rom_of}),
        "the values are the model's");

  // Indentation by spaces changes neither the kind nor the values of a line;
  // nor does indentation by tabs, on a line with a "<" (without one, the tag
  // is the line's own first characters, and only spaces are trimmed).
  const bool has_bracket = line.find('<') != std::string_view::npos;
  for (const char* indent : {"   ", "\t\t"}) {
    if (indent[0] == '\t' && !has_bracket) continue;
    ListingEntry indented = before;
    check(mess2rc::read_listing_line(indent + std::string(line), indented) == kind &&
              same(indented, entry),
          "an indented line reads the same");
  }
  return 0;
}
