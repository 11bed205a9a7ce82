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
    std::size_t end = i + 1;
    while (end < value.size() && is_name_char(value[end])) ++end;
    const std::string_view name = value.substr(i + 1, end - i - 1);
    const bool reference = end < value.size() && value[end] == ';' &&
                           (name == "amp" || name == "lt" || name == "gt" || name == "quot" ||
                            name == "apos" || (name.size() > 1 && name[0] == '#'));
    if (!reference) return "an \"&\" that starts no reference (write it &amp;)";
  }
  return {};
}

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

 private:
  void check(std::string_view name, std::string_view value) {
    if (const std::string why = breaks_xml(value); !why.empty())
      throw Error("line " + std::to_string(line_) + " of the listing " + listing_ + " has " + why +
                  " in its " + std::string(name) +
                  ", which would make the XML data file malformed: the listing is no well-formed "
                  "XML; capture it again");
  }
  std::string& out_;
  const std::string& listing_;
  std::int64_t line_;
};

}  // namespace

std::string_view logiqx_preamble() { return kPreamble; }

void append_xml_attribute(std::string& out, std::string_view name, std::string_view escaped) {
  if (escaped.empty()) return;
  out += ' ';
  out += name;
  out += "=\"";
  out += escaped;
  out += '"';
}

void append_xml_element(std::string& out, std::string_view name, std::string_view escaped) {
  out += "\t\t<";
  out += name;
  out += '>';
  out += escaped;
  out += "</";
  out += name;
  out += ">\n";
}

std::string xml_escaped(std::string_view value) {
  std::string out;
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
  o.text(kPreamble).text("\t<header>\n");
  o.element("name", root);
  o.element("description", build.empty() ? root : std::string(root) + " " + std::string(build));
  if (!build.empty()) o.element("version", build);
  o.element("author", "mess2rc");
  o.text("\t</header>\n");
}

void LogiqxWriter::take(std::string& out, LineKind kind, const ListingEntry& e,
                        std::int64_t line_number, bool keep_rom) {
  Out o(out, listing_, line_number);
  switch (kind) {
    case LineKind::machine:
      close_system(out);
      game_ = e.is_game;
      open_ = true;
      ++systems_;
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
      if (open_) o.element("description", e.description);
      break;
    case LineKind::year:
      if (open_) o.element("year", e.year);
      break;
    case LineKind::manufacturer:
      if (open_) o.element("manufacturer", e.manufacturer);
      break;
    case LineKind::rom_without_merge:
    case LineKind::rom_with_merge:
      if (!open_ || !keep_rom) break;
      ++roms_;
      o.text("\t\t<rom")
          .attribute("name", e.rom_name)
          .attribute("size", e.rom_size)
          .attribute("crc", e.rom_crc)
          .attribute("sha1", e.rom_sha1)
          .attribute("merge", kind == LineKind::rom_with_merge ? e.merge_name : "")
          .attribute("status", e.rom_status)
          .text("/>\n");
      break;
    case LineKind::disk:
      if (!open_) break;
      ++disks_;
      o.text("\t\t<disk")
          .attribute("name", e.disk_name)
          .attribute("sha1", e.disk_sha1)
          .attribute("merge", e.disk_merge)
          .attribute("status", e.disk_status)
          .text("/>\n");
      break;
    case LineKind::machine_end:
      close_system(out);
      break;
    case LineKind::ignored:
      break;
  }
}

void LogiqxWriter::close_system(std::string& out) {
  if (!open_) return;
  out += game_ ? "\t</game>\n" : "\t</machine>\n";
  open_ = false;
}

void LogiqxWriter::end(std::string& out) {
  close_system(out);
  out += "</datafile>\n";
}

}  // namespace mess2rc
