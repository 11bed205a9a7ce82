// One software list (a "softwarelist" XML document: cartridges, disks or
// tapes of a system) as a RomCenter 2 data file: a ten-line header naming the
// list, then one row for every named ROM of every software, in document
// order. Lines end in CR LF; text is written in Windows-1252.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_io.h"
#include "conversion/data_file_changes.h"
#include "conversion/logiqx_file.h"
#include "conversion/selection.h"

namespace mess2rc {

// One row of a list's data file, its fields as written (Windows-1252), for
// a view that shows the rows. Valid only during the call that receives it.
struct SoftwareRow {
  std::string_view list_name;
  std::string_view software;
  std::string_view parent;  // the software's parent, or the software itself
  std::string_view description;
  std::string_view rom_name;
  std::string_view size;
  std::string_view crc;
};

// What converting a list shows, and how it is stopped. The command line
// implements it on its terminal (cli/softlist_command.cpp), the wizard in
// its window; tests record it.
class SoftwareListView {
 public:
  virtual ~SoftwareListView() = default;
  // Each row as it is added to the data file (which is written only if the
  // whole list converts).
  virtual void software_row(const SoftwareRow& row) { (void)row; }
  // Bytes of the current list read so far, of total (its size when opened).
  virtual void list_bytes(std::uint64_t done, std::uint64_t total) {
    (void)done;
    (void)total;
  }
  // Asked between blocks; true stops the list with SoftwareListStopped, its
  // data file left as it was.
  virtual bool stop_requested() const { return false; }
  // As ConversionView::waiting_for_other_run.
  virtual void waiting_for_other_run(const std::string& folder) { (void)folder; }
};

class SoftwareListStopped : public Error {
 public:
  using Error::Error;
  // The data files a folder run had written when it stopped.
  std::int64_t data_files_written = 0;
};

// The data file of a list, opened once the list's name is known. Throws Error
// to refuse the list (a name no file can have, a list met twice).
using OpenDataFile = std::function<std::unique_ptr<OutputFile>(std::string_view list_name)>;

// How a list is written: which format, and what is left out.
struct SoftwareListOptions {
  bool xml = false;          // the Logiqx XML data file (see logiqx_file.h)
  bool skip_clones = false;  // software with a parent
  bool skip_nodump = false;  // ROMs with status "nodump" or no CRC
};

struct SoftwareListResult {
  bool is_software_list = false;
  std::string root;       // the root element's name
  std::string list_name;  // as the list gives it (UTF-8)
  std::int64_t rows = 0;
  // Its disks (CHD images), which a RomCenter 2 data file cannot list. A
  // list of disks and no ROM gets no data file (the earlier one stays).
  std::int64_t disks = 0;
  bool only_disks = false;
  // What the options left out: clones (and their ROMs), ROMs never dumped.
  LeftOutCounts left_out{};
  // What changed since the data file this one replaced.
  DataFileChanges changes;
  // Another program's file that was at the data file's name, kept aside.
  std::string kept_file;
  std::string data_file;  // the data file's path, once written
};

// Converts the list at path and commits its data file. A document whose root
// is not "softwarelist" opens no data file and gives is_software_list false.
// Throws Error with the reason (the caller names the list): the parser's, with
// the line, for a document that is not well-formed.
// A list compressed with gzip, xz or bzip2 is read as it is decompressed;
// a zip or 7z archive's `member` (or its one ".xml" member) likewise.
// With InputFile::Accept::plain_file, anything else at path (a folder, a
// FIFO, a device) throws NotAPlainFile before it is read.
SoftwareListResult convert_software_list(const std::string& path, const OpenDataFile& open,
                                         SoftwareListView& view, const std::string& member = {},
                                         InputFile::Accept accept = InputFile::Accept::anything,
                                         const SoftwareListOptions& options = {});

// How every list's data file starts, whatever its list: an earlier file that
// does not is none of ours.
inline constexpr std::string_view software_list_header_start = "[CREDITS]\r\nauthor=mess2rc\r\n";

// The ten header lines for a list, each ending in CR LF (values as written).
std::string software_list_header(std::string_view name, std::string_view description);

// A value as the data file holds it: Windows-1252, '?' for what that lacks
// and for CR, LF and the separator 0xAC, which would break the row.
std::string data_file_value(std::string_view utf8);

// A ROM's size as written in the data file: "0x..." converted to decimal.
std::string rom_size_field(std::string_view size);

}  // namespace mess2rc
