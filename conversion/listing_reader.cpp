#include "conversion/listing_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mess2rc {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Characters that end an attribute's name (and, but for "=" and the quote, an
// element's name), as a table: ROM lines are the longest lines of a listing.
struct NameStops {
  bool stop[256] = {};
  constexpr NameStops() {
    for (unsigned char c : {' ', '\t', '=', '"', '/', '>'}) stop[c] = true;
  }
};
constexpr NameStops name_stops;

bool ends_name(char c) { return name_stops.stop[static_cast<unsigned char>(c)]; }

// The first position of c in line at or after from, or npos. memchr rather than
// string_view::find: it is the per-line cost of a six-million-line listing.
std::size_t find_char(std::string_view line, char c, std::size_t from = 0) {
  if (from >= line.size()) return std::string_view::npos;
  const void* hit = std::memchr(line.data() + from, c, line.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - line.data())
             : std::string_view::npos;
}

// Whether a and b, a few letters long, are the same: a plain loop, where a
// library compare would cost more than the letters it compares.
bool same_short_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The values of the attributes named in `names`, the first of each name
// (a name the line lacks leaves its value empty and its `seen` false).
template <std::size_t N>
struct Attributes {
  std::array<std::string_view, N> value{};
  std::array<bool, N> seen{};
};

// Reads the attributes in turn after the element's name; stops at the first
// thing that is not `name = "value"`, keeping what it read. Picking values by
// name rather than by position keeps the columns right when an element carries
// other attributes (such as bios before a ROM's size, or sourcefile before a
// system's name). System and ROM lines share it so that both read alike.
template <std::size_t N>
Attributes<N> read_attributes(std::string_view line, const std::array<std::string_view, N>& names) {
  Attributes<N> attrs;
  const std::size_t n = line.size();
  std::size_t lt = find_char(line, '<');
  std::size_t i = lt == std::string_view::npos ? 0 : lt + 1;
  // Without a "<" the element's name starts after the indentation, as the
  // tag does; otherwise indenting the line would change what it gives.
  if (lt == std::string_view::npos)
    while (i < n && is_blank(line[i])) ++i;
  while (i < n && !is_blank(line[i]) && line[i] != '/' && line[i] != '>') ++i;
  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    const std::size_t name_start = i;
    while (i < n && !ends_name(line[i])) ++i;
    const std::string_view name = line.substr(name_start, i - name_start);
    if (name.empty()) break;
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n || line[i] != '=') break;
    ++i;
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n || line[i] != '"') break;
    const std::size_t close = find_char(line, '"', i + 1);
    if (close == std::string_view::npos) break;
    const std::string_view value = line.substr(i + 1, close - i - 1);
    i = close + 1;
    for (std::size_t k = 0; k < N; ++k) {
      if (!same_short_text(name, names[k])) continue;
      if (!attrs.seen[k]) {
        attrs.value[k] = value;
        attrs.seen[k] = true;
      }
      break;
    }
  }
  return attrs;
}

constexpr std::array<std::string_view, 6> system_attribute_names{
    "name", "cloneof", "romof", "isbios", "isdevice", "ismechanical"};
constexpr std::array<std::string_view, 6> rom_attribute_names{"name", "merge",  "size",
                                                              "crc",  "status", "sha1"};
constexpr std::array<std::string_view, 4> disk_attribute_names{"name", "sha1", "merge", "status"};

// Whether a tag is the four letters given: a fixed-size compare, which the
// compiler makes one comparison of words rather than a library call.
bool is_tag(std::string_view tag, const char (&word)[5]) {
  return tag.size() == 4 && std::memcmp(tag.data(), word, 4) == 0;
}

// Older listings name their systems "game": "<game" counts only as a whole
// element name, so that "<gamelist" and the like stay ignored.
bool is_game_tag(std::string_view line, std::string_view tag) {
  if (!is_tag(tag, "game")) return false;
  const auto start = static_cast<std::size_t>(tag.data() - line.data());
  if (start == 0 || line[start - 1] != '<') return false;  // a line without "<"
  const std::size_t after = start + tag.size();
  return after == line.size() || is_blank(line[after]) || line[after] == '/' || line[after] == '>';
}

}  // namespace

namespace {

// The four characters after the first "<" of the line without its leading
// and trailing spaces (the line's own first four when it has no "<"); fewer
// when the line ends sooner. Inline: every line passes here.
inline std::string_view tag_of(std::string_view line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && line[begin] == ' ') ++begin;
  while (end > begin && line[end - 1] == ' ') --end;
  // A plain loop: the "<" is nearly always within the first few characters,
  // where a library search call costs more than it saves.
  std::size_t lt = begin;
  while (lt < end && line[lt] != '<') ++lt;
  const std::size_t start = lt < end ? lt + 1 : begin;
  return line.substr(start, std::min<std::size_t>(4, end - start));
}

}  // namespace

namespace {

// An element's text, between its start tag and the next "<": the whole rest
// of the line when it has no ">".
std::string_view element_text(std::string_view line) {
  const std::size_t gt = find_char(line, '>');
  if (gt == std::string_view::npos) return {};
  const std::size_t b = find_char(line, '<', gt + 1);
  return line.substr(gt + 1, b == std::string_view::npos ? line.npos : b - gt - 1);
}

// Whether the element's name at the tag goes on as `rest` and ends there.
bool element_is(std::string_view line, std::string_view tag, std::string_view rest) {
  const auto start = static_cast<std::size_t>(tag.data() - line.data());
  if (start == 0 || line[start - 1] != '<') return false;
  const std::string_view name = line.substr(start);
  if (name.size() < rest.size() || name.substr(0, rest.size()) != rest) return false;
  const std::size_t after = start + rest.size();
  return after == line.size() || is_blank(line[after]) || line[after] == '/' || line[after] == '>';
}

}  // namespace

std::string_view attribute_value(std::string_view line, std::string_view name) {
  return read_attributes(line, std::array<std::string_view, 1>{name}).value[0];
}

LineKind read_listing_line(std::string_view line, ListingEntry& entry, ListingValues values) {
  const std::string_view tag = tag_of(line);
  const bool game = is_game_tag(line, tag);
  if (is_tag(tag, "mach") || game) {
    const auto attrs = read_attributes(line, system_attribute_names);
    entry.machine_name.assign(attrs.value[0]);
    entry.clone_of.assign(attrs.value[1]);
    entry.rom_of.assign(attrs.value[2]);
    entry.is_bios = attrs.value[3] == "yes";
    entry.is_device = attrs.value[4] == "yes";
    entry.is_mechanical = attrs.value[5] == "yes";
    entry.is_game = game;
    return LineKind::machine;
  }
  if (is_tag(tag, "desc")) {
    entry.description.assign(element_text(line));
    return LineKind::description;
  }
  if (is_tag(tag, "rom ")) {
    const auto attrs = read_attributes(line, rom_attribute_names);
    entry.rom_name.assign(attrs.value[0]);
    entry.rom_size.assign(attrs.value[2]);
    entry.rom_crc.assign(attrs.value[3]);
    entry.rom_status.assign(attrs.value[4]);
    if (values == ListingValues::all) entry.rom_sha1.assign(attrs.value[5]);
    if (!attrs.seen[1]) return LineKind::rom_without_merge;
    entry.merge_name.assign(attrs.value[1]);
    return LineKind::rom_with_merge;
  }
  if (is_tag(tag, "year") && element_is(line, tag, "year")) {
    entry.year.assign(element_text(line));
    return LineKind::year;
  }
  if (is_tag(tag, "manu") && element_is(line, tag, "manufacturer")) {
    entry.manufacturer.assign(element_text(line));
    return LineKind::manufacturer;
  }
  if (is_tag(tag, "disk") && element_is(line, tag, "disk")) {
    const auto attrs = read_attributes(line, disk_attribute_names);
    entry.disk_name.assign(attrs.value[0]);
    entry.disk_sha1.assign(attrs.value[1]);
    entry.disk_merge.assign(attrs.value[2]);
    entry.disk_status.assign(attrs.value[3]);
    return LineKind::disk;
  }
  if ((is_tag(tag, "/mac") && element_is(line, tag, "/machine")) ||
      (is_tag(tag, "/gam") && element_is(line, tag, "/game")))
    return LineKind::machine_end;
  return LineKind::ignored;
}

}  // namespace mess2rc
