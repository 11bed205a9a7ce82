#include "softlist/software_list.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "base/error.h"
#include "conversion/compressed_listing.h"
#include "conversion/text_encoding.h"
#include "softlist/xml_stream.h"

namespace mess2rc {

namespace {

constexpr char separator = '\xAC';
constexpr std::size_t block_size = 256 * 1024;
// Rows are written to the data file in pieces about this large.
constexpr std::size_t write_size = 256 * 1024;
// What one value (an attribute, a text) or one tag or comment may hold, as a
// listing's line is bounded: the largest of Debian's lists holds 225 KB
// (a comment). Past it a list is refused rather than held in memory, and
// parsed in time that grows with it, not with its square.
constexpr std::size_t max_value_bytes = 4 << 20;

std::string value_too_long(std::uint64_t line) {
  return "line " + std::to_string(line) +
         " holds a value, a tag or a comment longer than 4 MiB, which no software list has: "
         "the list is damaged";
}

const char* attribute(const char* const* attributes, std::string_view name) {
  for (; attributes[0]; attributes += 2)
    if (name == attributes[0]) return attributes[1];
  return nullptr;
}

std::string attribute_or_empty(const char* const* attributes, std::string_view name) {
  const char* value = attribute(attributes, name);
  return value ? value : "";
}

struct Rom {
  std::string name;
  std::string crc;
  std::string size;
  std::string sha1{};
  std::string status{};
};

struct Disk {
  std::string name;
  std::string sha1;
  std::string status;
};

// A value of the list, as the parser decoded it, escaped again for XML.
void xml_attribute(std::string& out, std::string_view name, std::string_view value) {
  append_xml_attribute(out, name, xml_escaped(value));
}

void xml_element(std::string& out, std::string_view name, std::string_view value) {
  append_xml_element(out, name, xml_escaped(value));
}

// The document's events into rows. Exceptions never cross the parser: the
// first one stops it and is thrown again once feed() returns.
class ListConverter : public XmlEvents {
 public:
  ListConverter(const OpenDataFile& open, SoftwareListResult& result, SoftwareListView& view,
                const SoftwareListOptions& options)
      : open_(open), result_(result), view_(view), options_(options), stream_(*this) {}

  XmlStream& stream() { return stream_; }
  void rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
  }

  // After the last block: the rest of the rows, then the data file in place.
  void finish() {
    if (!result_.is_software_list) return;
    if (options_.xml) pending_ += "</datafile>\n";
    if (!options_.xml && result_.rows == 0 && result_.disks > 0) {
      result_.only_disks = true;  // its new file goes unwritten
      return;
    }
    write_pending();
    // Compared while the new file is still the temporary one (see the pass).
    if (earlier_) {
      try {
        result_.changes = earlier_->compare_with(out_->temporary_path());
      } catch (const std::exception& e) {
        result_.changes.outcome = DataFileChanges::Outcome::not_compared;
        result_.changes.reason = e.what();
        result_.changes.clear_systems();
      }
    }
    out_->commit();
    result_.kept_file = out_->kept_file();
    result_.data_file = out_->name();
  }

  void start_element(std::string_view name, const char* const* attributes) override {
    try {
      start(name, attributes);
    } catch (...) {
      fail();
    }
    ++depth_;
  }

  void end_element() override {
    --depth_;
    try {
      end();
    } catch (...) {
      fail();
    }
  }

  void text(std::string_view piece) override {
    if (!capture_) return;
    try {
      if (capture_->size() + piece.size() > max_value_bytes)
        throw Error(value_too_long(stream_.current_line()));
      capture_->append(piece);
    } catch (...) {
      fail();
    }
  }

 private:
  void fail() {
    if (!failure_) failure_ = std::current_exception();
    stream_.stop();
  }

  void start(std::string_view name, const char* const* attributes) {
    if (depth_ == 0) {
      result_.root = name;
      if (name != "softwarelist") {
        stream_.stop();
        return;
      }
      result_.is_software_list = true;
      result_.list_name = attribute_or_empty(attributes, "name");
      out_ = open_(result_.list_name);
      list_name_ = data_file_value(result_.list_name);
      // The list's earlier data file, read while the new one is written and
      // set against it as it grows.
      const std::string_view ours = options_.xml ? logiqx_preamble() : software_list_header_start;
      try {
        if (!out_->temporary_path().empty() && holds_another_programs_file(out_->name(), ours)) {
          out_->keep_replaced_file(std::string(kept_file_suffix));
        } else if (!out_->temporary_path().empty()) {  // it replaces a file, if any
          earlier_.emplace(out_->name(), std::string(ours),
                           /*header_is_prefix=*/true, [this] { return view_.stop_requested(); });
          earlier_->follow(out_->reader());
        }
      } catch (const std::exception&) {
        earlier_.reset();
      }
      // Room for a block and the software that passes it, so that the
      // block never doubles (four lists are converted at once).
      pending_.reserve(write_size + write_size / 4);
      if (options_.xml) {
        // The XML data file's header names the list.
        append_xml_header(pending_, xml_escaped(result_.list_name),
                          xml_escaped(attribute_or_empty(attributes, "description")), "");
        return;
      }
      pending_ +=
          software_list_header(data_file_value(result_.list_name),
                               data_file_value(attribute_or_empty(attributes, "description")));
      return;
    }
    if (depth_ == 1 && name == "software") {
      in_software_ = true;
      software_name_ = attribute_or_empty(attributes, "name");
      clone_of_ = attribute_or_empty(attributes, "cloneof");
      description_.clear();
      year_.clear();
      publisher_.clear();
      roms_.clear();
      disks_.clear();
    } else if (in_software_ && depth_ == 2 &&
               (name == "description" ||
                (options_.xml && (name == "year" || name == "publisher")))) {
      capture_ = name == "description" ? &description_ : name == "year" ? &year_ : &publisher_;
      capture_->clear();
      capture_depth_ = depth_;
      stream_.want_text(true);
    } else if (in_software_ && name == "disk") {
      ++result_.disks;
      if (options_.xml)
        disks_.push_back(Disk{attribute_or_empty(attributes, "name"),
                              attribute_or_empty(attributes, "sha1"),
                              attribute_or_empty(attributes, "status")});
    } else if (in_software_ && name == "rom") {
      // A ROM without a name continues the one before it.
      if (const char* rom_name = attribute(attributes, "name"))
        roms_.push_back(Rom{
            rom_name, attribute_or_empty(attributes, "crc"), attribute_or_empty(attributes, "size"),
            attribute_or_empty(attributes, "sha1"), attribute_or_empty(attributes, "status")});
    }
  }

  void end() {
    if (capture_ && depth_ == capture_depth_) {
      capture_ = nullptr;
      stream_.want_text(false);
    }
    if (depth_ == 1 && in_software_) {
      in_software_ = false;
      append_rows();
    }
  }

  void append_rows() {
    if (options_.skip_clones && !clone_of_.empty()) {
      LeftOut& clones = result_.left_out[static_cast<std::size_t>(SelectionRule::clones)];
      ++clones.systems;
      clones.roms += static_cast<std::int64_t>(roms_.size());
      return;
    }
    if (options_.skip_nodump) {
      const auto never_dumped = [](const Rom& rom) {
        return rom.status == "nodump" || rom.crc.empty();
      };
      const auto kept = std::remove_if(roms_.begin(), roms_.end(), never_dumped);
      result_.left_out[static_cast<std::size_t>(SelectionRule::nodump)].roms += roms_.end() - kept;
      roms_.erase(kept, roms_.end());
    }
    if (options_.xml) return append_software();
    if (roms_.empty()) return;
    const std::string name = data_file_value(software_name_);
    const std::string parent = clone_of_.empty() ? name : data_file_value(clone_of_);
    const std::string description = data_file_value(description_);
    for (const Rom& rom : roms_) {
      std::string crc = data_file_value(rom.crc);
      for (char& c : crc)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      const std::string rom_name = data_file_value(rom.name);
      const std::string size = rom_size_field(rom.size);
      const std::string_view fields[] = {parent, description, name, description, rom_name,
                                         crc,    size,        {},   {}};
      pending_ += separator;
      for (const std::string_view field : fields) {
        pending_ += field;
        pending_ += separator;
      }
      pending_ += "\r\n";
      ++result_.rows;
      view_.software_row({list_name_, name, parent, description, rom_name, size, crc});
    }
    if (pending_.size() >= write_size) write_pending();
  }

  // The software as an XML <machine>: its ROMs, from its data areas, and
  // its disks, from its disk areas. Its rows are shown as a RomCenter 2
  // list's would be.
  void append_software() {
    pending_ += "\t<machine";
    xml_attribute(pending_, "name", software_name_);
    xml_attribute(pending_, "cloneof", clone_of_);
    pending_ += ">\n";
    xml_element(pending_, "description", description_);
    if (!year_.empty()) xml_element(pending_, "year", year_);
    if (!publisher_.empty()) xml_element(pending_, "manufacturer", publisher_);
    const std::string name = data_file_value(software_name_);
    const std::string parent = clone_of_.empty() ? name : data_file_value(clone_of_);
    const std::string description = data_file_value(description_);
    for (const Rom& rom : roms_) {
      const std::string size = rom_size_field(rom.size);
      append_xml_rom(pending_, {xml_escaped(rom.name), xml_escaped(size), xml_escaped(rom.crc),
                                xml_escaped(rom.sha1), "", xml_escaped(rom.status)});
      ++result_.rows;
      const std::string rom_name = data_file_value(rom.name);
      const std::string crc = data_file_value(rom.crc);
      view_.software_row({list_name_, name, parent, description, rom_name, size, crc});
    }
    for (const Disk& disk : disks_)
      append_xml_disk(
          pending_, {xml_escaped(disk.name), xml_escaped(disk.sha1), "", xml_escaped(disk.status)});
    pending_ += "\t</machine>\n";
    if (pending_.size() >= write_size) write_pending();
  }

  // Each block written is told to the comparison, which follows the file.
  void write_pending() {
    out_->write(pending_);
    bytes_written_ += pending_.size();
    pending_.clear();
    if (earlier_) earlier_->written(bytes_written_);
  }

  const OpenDataFile& open_;
  SoftwareListResult& result_;
  SoftwareListView& view_;
  const SoftwareListOptions& options_;
  std::string list_name_;  // as the rows hold it
  XmlStream stream_;
  std::exception_ptr failure_;
  std::unique_ptr<OutputFile> out_;
  std::optional<EarlierDataFile> earlier_;
  int depth_ = 0;
  std::string* capture_ = nullptr;  // the text being collected, if any
  int capture_depth_ = 0;
  bool in_software_ = false;
  std::string software_name_;
  std::string clone_of_;
  std::string description_;
  std::string year_;
  std::string publisher_;
  std::vector<Rom> roms_;
  std::vector<Disk> disks_;
  std::string pending_;
  std::uint64_t bytes_written_ = 0;
};

}  // namespace

std::string software_list_header(std::string_view name, std::string_view description) {
  std::string header = "[CREDITS]\r\nauthor=mess2rc\r\nversion=";
  header.append(name);
  header += "\r\ncomment=";
  header.append(description);
  header += "\r\n[DAT]\r\nversion=2.00\r\n[EMULATOR]\r\nrefname=";
  header.append(name);
  header += "\r\nversion=";
  header.append(description);
  header += "\r\n[GAMES]\r\n";
  return header;
}

std::string data_file_value(std::string_view utf8) {
  std::string value(utf8);
  utf8_to_windows_1252(value);
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == separator) c = '?';
  return value;
}

std::string rom_size_field(std::string_view size) {
  if (size.size() > 2 && size[0] == '0' && (size[1] == 'x' || size[1] == 'X')) {
    std::uint64_t value = 0;
    bool valid = true;
    for (const char c : size.substr(2)) {
      const int digit = hex_digit(c);
      if (digit < 0 || value > (UINT64_MAX >> 4)) {
        valid = false;
        break;
      }
      value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    if (valid) return std::to_string(value);
  }
  return data_file_value(size);
}

namespace {

SoftwareListResult read_software_list(const std::string& path, const OpenDataFile& open,
                                      SoftwareListView& view, const std::string& member,
                                      InputFile::Accept accept,
                                      const SoftwareListOptions& options) {
  SoftwareListResult result;
  ListConverter converter(open, result, view, options);
  InputFile in(path, "software list", accept);
  const std::uint64_t total = in.size_at_open();
  // A list compressed with gzip, xz or bzip2, or a member of a zip or 7z
  // archive, is read as it is decompressed; a file is read by position.
  std::optional<CompressedListing> compressed;
  if (in.is_regular_file()) {
    char head[compression_magic_size];
    const std::size_t got = in.read_full_at(0, head, sizeof head);
    const Compression kind = compression_of(std::string_view(head, got));
    if (kind != Compression::none)
      compressed.emplace(in, kind, "", member, InflationLimits{}, "software list",
                         /*checked=*/!member.empty());
  }
  std::uint64_t done = 0;
  // The parser looks through what it holds unparsed again with each block:
  // a block at least that large keeps the cost of a long tag linear.
  std::size_t want = block_size;
  converter.stream().want_text(false);
  for (;;) {
    if (view.stop_requested()) throw SoftwareListStopped("interrupted");
    std::size_t got = 0;
    if (compressed) {
      const std::span<const char> block = compressed->next();
      got = block.size();
      std::memcpy(converter.stream().buffer(std::max<std::size_t>(got, 1)), block.data(), got);
      done = compressed->compressed_bytes();
    } else {
      char* buffer = converter.stream().buffer(want);
      got = in.is_regular_file() ? in.read_at(done, buffer, want) : in.read(buffer, want);
      done += got;
    }
    const bool ok = converter.stream().parse_buffer(got, got == 0);
    converter.rethrow_failure();
    if (!ok) {
      const XmlSyntax& syntax = converter.stream().syntax();
      throw Error("not well-formed XML: " + syntax.reason + " (line " +
                  std::to_string(syntax.line) + ")");
    }
    // Never more than the bound lets the pending bytes hold, so that what
    // passes it is still pending, and refused, after the next block.
    const std::uint64_t pending = converter.stream().pending_bytes();
    if (pending >= max_value_bytes) throw Error(value_too_long(converter.stream().current_line()));
    want = std::min(std::max(block_size, static_cast<std::size_t>(pending)),
                    max_value_bytes - static_cast<std::size_t>(pending));
    view.list_bytes(done, total);
    if (got == 0 || converter.stream().stopped()) break;
  }
  if (view.stop_requested()) throw SoftwareListStopped("interrupted");
  if (compressed && !converter.stream().stopped()) compressed->finish();
  converter.finish();
  return result;
}

}  // namespace

SoftwareListResult convert_software_list(const std::string& path, const OpenDataFile& open,
                                         SoftwareListView& view, const std::string& member,
                                         InputFile::Accept accept,
                                         const SoftwareListOptions& options) {
  try {
    return read_software_list(path, open, view, member, accept, options);
  } catch (const SoftwareListStopped&) {
    throw;
  } catch (const NotAPlainFile&) {
    throw;
  } catch (const Error&) {
    // A wait that the interrupt ended (a FIFO with no one at the other end)
    // fails; it is the interrupt that stopped the list, whatever it was doing.
    if (view.stop_requested()) throw SoftwareListStopped("interrupted");
    throw;
  }
}

}  // namespace mess2rc
