// The XML data file of the Logiqx DTD, which ClrMamePro, RomVault, igir,
// ckmame and today's RomCenter read: a header naming the emulator, then one
// <machine> (or <game>, as the listing names it) per system, with its ROM
// images and its disks, written as the listing's lines are read. Values keep
// the listing's XML escaping, so the file is as well-formed as the listing;
// a value that would break it is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "conversion/listing_reader.h"

namespace mess2rc {

inline constexpr std::string_view logiqx_file_name = "Mess bios v0.88.xml";

// The file's first lines, the same in every file mess2rc writes: they tell
// its files from another program's.
std::string_view logiqx_preamble();

// The pieces every XML data file of ours is made of, the main listing's and
// a software list's alike, their values already escaped: ` name="value"`
// (nothing for an empty value), an element on a line of its own at the
// depth of a system's ("\t\t<name>value</name>"), the preamble and the
// header (without a version when it is empty), a ROM's line and a disk's.
void append_xml_attribute(std::string& out, std::string_view name, std::string_view escaped);
void append_xml_element(std::string& out, std::string_view name, std::string_view escaped);
void append_xml_header(std::string& out, std::string_view name, std::string_view description,
                       std::string_view version);
struct XmlRom {
  std::string_view name, size, crc, sha1, merge, status;
};
void append_xml_rom(std::string& out, const XmlRom& rom);
struct XmlDisk {
  std::string_view name, sha1, merge, status;
};
void append_xml_disk(std::string& out, const XmlDisk& disk);
// A decoded value (a software list's, as the parser gives it) escaped.
std::string xml_escaped(std::string_view value);

class LogiqxWriter {
 public:
  // listing: the listing's name, for the messages.
  explicit LogiqxWriter(std::string listing) : listing_(std::move(listing)) {}

  // The preamble and the header, once the listing's root element is known
  // (its name, "mame" or "mess", and its build attribute).
  void begin(std::string& out, std::string_view root, std::string_view build,
             std::int64_t line_number);
  bool begun() const { return begun_; }
  // For each line the reader read, of a system kept. Throws Error naming
  // the line when a value holds a raw "<" or an "&" that starts no
  // reference.
  void take(std::string& out, LineKind kind, const ListingEntry& entry, std::int64_t line_number);
  // Closes what is open: the last system, the file.
  void end(std::string& out);

  std::int64_t systems() const { return systems_; }
  std::int64_t disks() const { return disks_; }

 private:
  void close_system(std::string& out);
  std::string listing_;
  bool begun_ = false;
  bool open_ = false;
  bool game_ = false;
  std::int64_t systems_ = 0;
  std::int64_t disks_ = 0;
};

}  // namespace mess2rc
