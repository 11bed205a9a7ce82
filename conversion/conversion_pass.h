// The conversion pass: reads the listing once, line by line, writing one game
// row per ROM line into the data file and reporting each one to the view.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "conversion/conversion_view.h"
#include "conversion/data_file_changes.h"
#include "conversion/selection.h"
#include "conversion/text_encoding.h"

namespace mess2rc {

// What the data file is: RomCenter 2's own, or the XML of the Logiqx DTD
// that every ROM manager reads (see logiqx_file.h).
enum class DataFileFormat { romcenter, logiqx };

struct ConversionResult {
  std::int64_t lines_read = 0;
  // The ROM images written: a row each in a RomCenter 2 data file.
  std::int64_t rows_written = 0;
  DataFileFormat format = DataFileFormat::romcenter;
  // In an XML data file: its systems and disks.
  std::int64_t systems_written = 0;
  std::int64_t disks_written = 0;
  // The listing's disks (CHD images), which a RomCenter 2 data file cannot
  // list: they have no row.
  std::int64_t disks = 0;
  std::string data_file;  // where the data file went ("-" for standard output)
  // Values that lost characters to '?' in the Windows-1252 text, and the
  // listing line of the first (0 when none did).
  std::int64_t lossy_values = 0;
  std::int64_t first_lossy_line = 0;
  // Rows that a reader of the data file will split wrongly, a value holding
  // the separator byte or a line end, and the listing line of the first.
  std::int64_t split_rows = 0;
  std::int64_t first_split_line = 0;
  // What changed since the data file this one replaced (no_earlier_file when
  // there was none, or the data file went to a device or a pipe).
  DataFileChanges changes;
  // The list of changes is in place: the comparison was made. When it was
  // not, changes.outcome says why, and a list given earlier is left as it was.
  bool changes_written = false;
  // The file that another program had written at the data file's name, kept
  // under this name beside it; empty when there was none.
  std::string kept_file;
  // What each rule of the selection left out.
  LeftOutCounts left_out{};
};

// Whoever writes the listing while the pass reads it: the emulator started
// by the capture.
class ListingWriter {
 public:
  virtual ~ListingWriter() = default;
  // Waits at most `limit` for the writer to end (it may tell a front end how
  // far the writer has got meanwhile). True once it has ended with the
  // listing written; throws Error when it failed, each time it is called.
  virtual bool wait_for_end(std::chrono::milliseconds limit) = 0;
  // The pass has read a whole listing, its end tag last, at the end of
  // what is written so far: whatever the writer left running need not be
  // awaited once the writer itself has ended.
  virtual void listing_read_whole() {}
};

struct ConversionOptions {
  // The listing to read, or "-" for standard input (the progress maximum is
  // then never set: a pipe's size is not known).
  std::string listing;
  // The data file to write, or "-" for standard output. A regular file (or a
  // new one) is written to a temporary file beside it and moved over it only
  // once complete; a device or pipe is written in place.
  std::string output;
  // The member of a zip or 7z listing to read; empty for its one ".xml"
  // member. A listing compressed with gzip, xz or bzip2, or in such an
  // archive, is recognised by its first bytes and read as it is
  // decompressed.
  std::string member;
  // When set, the output is data_file_path(romcenter_dir), and a missing
  // datas folder is explained in the error.
  std::optional<std::string> romcenter_dir;
  // Whoever writes the listing (the emulator started by the capture), when
  // it is still being written: the pass reads the listing as the
  // writer writes it, and takes its end for the listing's end only once the
  // writer has ended. The extraction mark and the progress maximum then come
  // with the writer's end. A listing that cannot be followed (compressed,
  // not a regular file) is read once the writer has ended. When the pass
  // fails before that, the writer is awaited and its own failure told
  // rather than the pass's.
  ListingWriter* listing_writer = nullptr;
  // Where the list of what changed goes (see changes_list), or "-" for
  // standard output; empty for none. Made as the data file is, and put in
  // place only when a comparison with the earlier data file was made (see
  // ConversionResult::changes_written).
  std::string changes_file;
  // The emulator program that writes the listing: no output may replace it.
  std::string emulator;
  // Rows name the system's parent and BIOS in fields 1 and 8.
  bool links = false;
  // How the listing's values are written.
  TextEncoding text = TextEncoding::as_listed;
  // The systems and ROM images left out.
  Selection selection;
  // With romcenter_dir, the data file is "Mess bios v0.88.xml" for the XML
  // format. The XML keeps the listing's text: links and text apply to the
  // RomCenter 2 format alone.
  DataFileFormat format = DataFileFormat::romcenter;
};

// The listing is a software list (or several), which has no systems' ROMs
// in the form the pass reads; the software lists have a conversion of their
// own.
class SoftwareListGiven : public Error {
 public:
  SoftwareListGiven(const std::string& message, bool several) : Error(message), several_(several) {}
  // Several lists in one file (the emulator's -listsoftware), which no
  // conversion reads, rather than one.
  bool several() const { return several_; }

 private:
  bool several_;
};

// What the last lines say of the listing's disks, without an end ("1273
// disks (CHD images) left out: ..."); empty for none.
std::string disks_left_out(std::int64_t disks);

// Refuses, before anything is written, outputs that are the same file as
// the listing, the emulator or each other (see RunFiles). Throws Error.
void check_run_files(const ConversionOptions& options);

// Runs the pass; throws Error naming the file and the reason when the listing
// cannot be read or the data file cannot be written. The earlier data file is
// then left as it was.
ConversionResult convert_listing(ConversionView& view, const ConversionOptions& options);

// The pass of the wizard: program_dir's "GameList.xml" into romcenter_dir's
// "datas" folder, as `writer` (when given) writes it.
ConversionResult save_datafile(ConversionView& view, std::string_view romcenter_dir,
                               std::string_view program_dir, ListingWriter* writer = nullptr);

// The datas folder of romcenter_dir: its "datas", or, on a system that tells
// letter cases apart, its one folder named so in any case ("Datas", as a
// folder copied from Windows may have it). Throws Error saying what to give
// instead when there is none: a folder that does not exist or is a file,
// the datas folder itself (its parent is proposed), several in different
// cases.
std::string find_datas_folder(const std::string& romcenter_dir);

// The data file's path in find_datas_folder(romcenter_dir). Checked before
// the emulator runs, so that a wrong folder is reported at once rather than
// after the whole listing.
std::string check_romcenter_folder(const std::string& romcenter_dir,
                                   DataFileFormat format = DataFileFormat::romcenter);

}  // namespace mess2rc
