/*
 * Builds the XML data file's text by appending to a string the caller owns. The free functions
 * write single pieces from values already escaped and check nothing. LogiqxWriter drives them from
 * the listing: begin writes the header, take handles one line at a time, and end closes the last
 * system and the file, so they must be called in that order. Between calls it remembers whether a
 * system is open and under which tag. Values from the listing go through Out, or its check, before
 * they are appended.
 */
#include "conversion/logiqx_file.h"

#include "base/error.h"

namespace mess2rc {

namespace {

constexpr std::string_view kPreamble =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<!-- Written by mess2rc from the emulator's -listxml listing. -->\n"
    "<datafile>\n";

// "#" counts as a name character so that a numeric reference such as "&#38;" is scanned as one
// name, "#38".
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
         c == '_' || c == '-' || c == '.';
}

// What keeps the value from standing in the file as it stands in the
// listing: a raw "<", or an "&" that starts no reference. Empty when
// nothing does.
std::string breaks_xml(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '<') return "a raw \"<\"";
    if (value[i] != '&') continue;
    // The name runs to the first byte that cannot belong to it, which must be ";". In "AT&T" the
    // scan reaches the end of the value without one, so the value is refused; in "A&amp;B" it
    // stops at ";" with the name "amp".
    std::size_t end = i + 1;
    while (end < value.size() && is_name_char(value[end])) ++end;
    const std::string_view name = value.substr(i + 1, end - i - 1);
    // These five names are the entities XML defines by itself. A numeric reference needs something
    // after its "#", so "&#;" is refused.
    const bool reference = end < value.size() && value[end] == ';' &&
                           (name == "amp" || name == "lt" || name == "gt" || name == "quot" ||
                            name == "apos" || (name.size() > 1 && name[0] == '#'));
    if (!reference) return "an \"&\" that starts no reference (write it &amp;)";
  }
  return {};
}

// Lives for one call of begin or take: it holds references to the output and the listing's name,
// and the line number for messages. The appending methods return the object so that calls can be
// chained.
class Out {
 public:
  Out(std::string& out, const std::string& listing, std::int64_t line)
      : out_(out), listing_(listing), line_(line) {}
  Out& text(std::string_view s) {
    out_ += s;
    return *this;
  }
  Out& attribute(std::string_view name, std::string_view value) {
    check(name, value);
    append_xml_attribute(out_, name, value);
    return *this;
  }
  Out& element(std::string_view name, std::string_view value) {
    check(name, value);
    append_xml_element(out_, name, value);
    return *this;
  }
  void check(std::string_view name, std::string_view value) {
    // An empty reason means the value can stand. The throw comes before the value is appended,
    // since both attribute and element check first.
    if (const std::string why = breaks_xml(value); !why.empty())
      throw Error("line " + std::to_string(line_) + " of the listing " + listing_ + " has " + why +
                  " in its " + std::string(name) +
                  ", which would make the XML data file malformed: the listing is no well-formed "
                  "XML; capture it again");
  }

 private:
  std::string& out_;
  const std::string& listing_;
  std::int64_t line_;
};

}  // namespace

std::string_view logiqx_preamble() { return kPreamble; }

void append_xml_attribute(std::string& out, std::string_view name, std::string_view escaped) {
  // Dropping empty values here lets callers pass every attribute they know of, with "" for a flag
  // that is off or a merge name that is missing.
  if (escaped.empty()) return;
  out += ' ';
  out += name;
  out += "=\"";
  out += escaped;
  out += '"';
}

void append_xml_element(std::string& out, std::string_view name, std::string_view escaped) {
  // Unlike an attribute, an empty value is still written, as in "<year></year>".
  out += "\t\t<";
  out += name;
  out += '>';
  out += escaped;
  out += "</";
  out += name;
  out += ">\n";
}

void append_xml_header(std::string& out, std::string_view name, std::string_view description,
                       std::string_view version) {
  out += kPreamble;
  out += "\t<header>\n";
  append_xml_element(out, "name", name);
  append_xml_element(out, "description", description);
  if (!version.empty()) append_xml_element(out, "version", version);
  append_xml_element(out, "author", "mess2rc");
  out += "\t</header>\n";
}

void append_xml_rom(std::string& out, const XmlRom& rom) {
  out += "\t\t<rom";
  append_xml_attribute(out, "name", rom.name);
  append_xml_attribute(out, "size", rom.size);
  append_xml_attribute(out, "crc", rom.crc);
  append_xml_attribute(out, "sha1", rom.sha1);
  append_xml_attribute(out, "merge", rom.merge);
  append_xml_attribute(out, "status", rom.status);
  out += "/>\n";
}

void append_xml_disk(std::string& out, const XmlDisk& disk) {
  out += "\t\t<disk";
  append_xml_attribute(out, "name", disk.name);
  append_xml_attribute(out, "sha1", disk.sha1);
  append_xml_attribute(out, "merge", disk.merge);
  append_xml_attribute(out, "status", disk.status);
  out += "/>\n";
}

std::string xml_escaped(std::string_view value) {
  std::string out;
  // The result is at least as long as the value, so this is a lower bound: "A&B" grows from 3
  // bytes to the 7 of "A&amp;B". An apostrophe stays as it is, because attributes are written
  // between double quotes.
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void LogiqxWriter::begin(std::string& out, std::string_view root, std::string_view build,
                         std::int64_t line_number) {
  begun_ = true;
  Out o(out, listing_, line_number);
  // Both values are checked before the header is begun, as append_xml_header takes them as they
  // are.
  o.check("name", root);
  o.check("build", build);
  // Root "mame" with build "1.2" gives the description "mame 1.2" and the version "1.2"; with no
  // build the description is just "mame" and the version element is left out.
  append_xml_header(
      out, root, build.empty() ? std::string(root) : std::string(root) + " " + std::string(build),
      build);
}

void LogiqxWriter::take(std::string& out, LineKind kind, const ListingEntry& e,
                        std::int64_t line_number) {
  Out o(out, listing_, line_number);
  switch (kind) {
    case LineKind::machine:
      // Must come before game_ is set: the system still open is closed with the tag it was opened
      // with, which the old game_ tells.
      close_system(out);
      game_ = e.is_game;
      open_ = true;
      ++systems_;
      // A flag that is off becomes an empty value, which attribute drops, so a system with no
      // parent and no flags carries its name alone.
      o.text(game_ ? "\t<game" : "\t<machine")
          .attribute("name", e.machine_name)
          .attribute("cloneof", e.clone_of)
          .attribute("romof", e.rom_of)
          .attribute("isbios", e.is_bios ? "yes" : "")
          .attribute("isdevice", e.is_device ? "yes" : "")
          .attribute("ismechanical", e.is_mechanical ? "yes" : "")
          .text(">\n");
      break;
    case LineKind::description:
      // Here and in the cases below, a line that comes while no system is open is passed over,
      // since its element would stand outside any system.
      if (open_) o.element("description", e.description);
      break;
    case LineKind::year:
      if (open_) o.element("year", e.year);
      break;
    case LineKind::manufacturer:
      if (open_) o.element("manufacturer", e.manufacturer);
      break;
    case LineKind::rom_without_merge:
    case LineKind::rom_with_merge: {
      if (!open_) break;
      // The struct holds views, not copies, so it is used up within this case. The merge name is
      // taken from the entry only for the kind of line that has one.
      const XmlRom rom{e.rom_name,
                       e.rom_size,
                       e.rom_crc,
                       e.rom_sha1,
                       kind == LineKind::rom_with_merge ? std::string_view(e.merge_name) : "",
                       e.rom_status};
      // All six values are checked before the line is begun, so a refused one leaves no part of a
      // ROM's line in the output.
      for (const auto& [name, value] : {std::pair{"name", rom.name},
                                        {"size", rom.size},
                                        {"crc", rom.crc},
                                        {"sha1", rom.sha1},
                                        {"merge", rom.merge},
                                        {"status", rom.status}})
        o.check(name, value);
      append_xml_rom(out, rom);
      break;
    }
    case LineKind::disk: {
      if (!open_) break;
      ++disks_;
      const XmlDisk disk{e.disk_name, e.disk_sha1, e.disk_merge, e.disk_status};
      // As for a ROM, everything is checked before anything of the disk's line is written.
      for (const auto& [name, value] : {std::pair{"name", disk.name},
                                        {"sha1", disk.sha1},
                                        {"merge", disk.merge},
                                        {"status", disk.status}})
        o.check(name, value);
      append_xml_disk(out, disk);
      break;
    }
    case LineKind::machine_end:
      close_system(out);
      break;
    case LineKind::ignored:
      break;
  }
}

void LogiqxWriter::close_system(std::string& out) {
  // Doing nothing when no system is open lets a machine line, a machine's end and the file's end
  // all call this without asking first.
  if (!open_) return;
  out += game_ ? "\t</game>\n" : "\t</machine>\n";
  open_ = false;
}

void LogiqxWriter::end(std::string& out) {
  close_system(out);
  out += "</datafile>\n";
}

}  // namespace mess2rc
