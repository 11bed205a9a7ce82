#include "conversion/conversion_pass.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "base/folder_lock.h"
#include "base/path.h"
#include "base/run_files.h"
#include "conversion/block_reader.h"
#include "conversion/compressed_listing.h"
#include "conversion/data_file.h"
#include "conversion/line_source.h"
#include "conversion/listing_end.h"
#include "conversion/listing_reader.h"
#include "conversion/logiqx_file.h"

namespace mess2rc {
namespace {

// Rows are gathered and written in blocks of about this size.
constexpr std::size_t output_block_size = std::size_t{1} << 20;

[[noreturn]] void throw_stopped() {
  throw Error("the conversion was stopped; the data file was not changed");
}

RomListRow list_row_of(const ListingEntry& e, LineKind kind) {
  return RomListRow{
      e.machine_name, kind == LineKind::rom_with_merge ? std::string_view(e.merge_name) : "NA",
      e.description,  e.rom_name,
      e.rom_size,     e.rom_crc};
}

std::string output_path_of(const ConversionOptions& options) {
  if (!options.romcenter_dir) return options.output;
  return check_romcenter_folder(*options.romcenter_dir, options.format);
}

}  // namespace

std::string disks_left_out(std::int64_t disks) {
  if (disks <= 0) return {};
  return std::to_string(disks) + (disks == 1 ? " disk (a CHD image)" : " disks (CHD images)") +
         " left out: a RomCenter 2 data file lists ROM images only";
}

void check_run_files(const ConversionOptions& options) {
  RunFiles files;
  files.add_input("emulator", options.emulator);
  files.add_input("listing", options.listing);
  files.add_output("data file", output_path_of(options));
  files.add_output("list of changes", options.changes_file);
}

namespace {

bool is_datas_name(std::string_view name) {
  if (name.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    const char c =
        name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != "datas"[i]) return false;
  }
  return true;
}

// The path's last part and the folder before it, as the user typed them
// ("C:\RC\datas\" gives "datas" and "C:\RC").
std::pair<std::string, std::string> split_last(const std::string& path) {
#ifdef _WIN32
  const char* const separators = "/\\";
#else
  const char* const separators = "/";
#endif
  std::size_t end = path.find_last_not_of(separators);
  if (end == std::string::npos) return {};
  const std::size_t slash = path.find_last_of(separators, end);
  if (slash == std::string::npos) return {path.substr(0, end + 1), "."};
  std::string parent = path.substr(0, slash);
  // The root keeps its separator ("/", "C:\").
  if (parent.empty() || parent.back() == ':') parent = path.substr(0, slash + 1);
  return {path.substr(slash + 1, end - slash), parent};
}

#ifndef _WIN32
std::filesystem::path fs_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#endif

// On a system that tells letter cases apart, the folders of dir named
// "datas" in any case, sorted.
std::vector<std::string> datas_folders_in_any_case(const std::string& dir) {
  std::vector<std::string> found;
#ifndef _WIN32
  std::error_code error;
  std::filesystem::directory_iterator it(fs_path(dir), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = utf8_of(it->path().filename());
    std::error_code type_error;
    if (is_datas_name(name) && it->is_directory(type_error)) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
#else
  (void)dir;  // Windows finds "Datas" as "datas" itself
#endif
  return found;
}

}  // namespace

std::string find_datas_folder(const std::string& dir) {
  const std::string datas = datas_folder_path(dir);
  if (is_directory(datas)) return datas;
  const std::string what_to_give = ": give the folder RomCenter is installed in";
  if (dir.empty() || !path_exists(dir))
    throw Error("the RomCenter folder " + dir + " does not exist" + what_to_give);
  const auto [name, parent] = split_last(dir);
  if (!is_directory(dir)) {
    std::string message = "the RomCenter folder " + dir + " is a file, not a folder" + what_to_give;
    if (is_directory(datas_folder_path(parent))) message += ", such as " + parent;
    throw Error(message);
  }
  const std::vector<std::string> any_case = datas_folders_in_any_case(dir);
  if (any_case.size() == 1) return join_path(dir, any_case.front());
  if (any_case.size() > 1) {
    std::string names;
    for (const std::string& folder : any_case) names += (names.empty() ? "" : ", ") + folder;
    throw Error("the RomCenter folder " + dir + " holds several datas folders that differ only " +
                "in letter case (" + names +
                "): keep the one RomCenter uses and rename the others");
  }
  std::string message = "the RomCenter folder " + dir + " has no datas folder (" + datas + ")";
  if (is_datas_name(name))
    throw Error(message + ": it is itself the datas folder; give the folder it is in, " + parent);
  throw Error(message + what_to_give);
}

std::string check_romcenter_folder(const std::string& dir, DataFileFormat format) {
  return join_path(find_datas_folder(dir),
                   format == DataFileFormat::logiqx ? logiqx_file_name : data_file_name);
}

namespace {

// Lines longer than the limit reach the pass cut short. One the reader
// ignores loses nothing by it; a machine, description or ROM line would lose
// its values and the data file would be wrong without a word, so the run stops.
void refuse_cut_value_line(std::string_view start, const std::string& listing,
                           std::int64_t line_number) {
  ListingEntry scratch;
  if (read_listing_line(start, scratch) == LineKind::ignored) return;
  throw Error("line " + std::to_string(line_number) + " of the listing " + listing +
              " is a machine, description or ROM line longer than " +
              std::to_string(listing_line_limit >> 20) +
              " MiB, which no emulator writes: the listing is damaged; capture it again");
}

// A software list (or the emulator's -listsoftware, every list in one) reads
// as lines too, and would give rows without a system's name.
void refuse_software_list_root(const std::string& root, const std::string& listing) {
  // Other documents that read as lines: a data file of a ROM manager (whose
  // rom lines would give rows without systems), a web page.
  const struct {
    const char* root;
    const char* what;
  } others[] = {
      {"datafile", "a ROM manager's data file"},
      {"html", "a web page"},
      {"svg", "a picture"},
  };
  for (const auto& other : others)
    if (root == other.root)
      throw Error("the listing " + listing + " is " + other.what + " (its root element is " + root +
                  "), not an emulator's -listxml listing: the data file was not changed; give "
                  "the listing that the emulator writes with -listxml");
  if (root == "softwarelist")
    throw SoftwareListGiven("the listing " + listing +
                                " is a software list (its root element is softwarelist), not an "
                                "emulator's -listxml listing: the data file was not changed",
                            false);
  if (root == "softwarelists")
    throw SoftwareListGiven("the listing " + listing +
                                " holds software lists (its root element is softwarelists), not an "
                                "emulator's -listxml listing: the data file was not changed",
                            true);
}

// What the pass does with each line: refuses what it must, follows the end tag, reads the values,
// and appends a ROM line's row. Inline: it runs for every line of the listing.
class LineConverter {
 public:
  LineConverter(const ConversionOptions& options, const std::string& listing, ListingEnd& end)
      : writer_(options.links, options.text), selection_(options.selection), end_(end) {
    if (options.format == DataFileFormat::logiqx) xml_.emplace(listing);
  }

  // True when the line was a ROM line written, its row appended to rows (in
  // the XML format, its element). tell(line number) is called for a row
  // that a reader would split.
  template <typename Tell>
  bool take(std::string_view line, bool cut_short, std::int64_t line_number,
            const std::string& listing, std::string& rows, Tell&& tell) {
    if (cut_short) refuse_cut_value_line(line, listing, line_number);
    end_.feed(line, cut_short);
    // Known now, not once the rest of it is read (an endless file's never).
    if (end_.never_complete()) throw Error(incomplete_listing_message(listing, end_.reason()));
    if (!root_checked_ && !end_.root().empty()) {
      root_checked_ = true;
      refuse_software_list_root(end_.root(), listing);
      if (xml_) xml_->begin(rows, end_.root(), attribute_value(line, "build"), line_number);
    }
    // Most lines go unread; a RomCenter 2 row needs fewer than the XML.
    bool disk = false;
    if (xml_ ? surely_ignored(line) : ignored_for_rows(line, disk)) {
      disks_ += disk && left_out_by_ == SelectionRule::count;
      return false;
    }
    kind_ = read_listing_line(line, entry_, xml_ ? ListingValues::all : ListingValues::rows);
    if (kind_ == LineKind::ignored) return false;
    if (kind_ == LineKind::machine) {
      left_out_by_ = rule_leaving_out(selection_, entry_);
      if (left_out_by_ != SelectionRule::count)
        ++left_out_[static_cast<std::size_t>(left_out_by_)].systems;
    }
    const bool system_kept = left_out_by_ == SelectionRule::count;
    // A system left out gives no row; nor, with --skip nodump, a ROM never
    // dumped.
    if (is_rom_line(kind_)) {
      SelectionRule rule = left_out_by_;
      if (system_kept && selection_.skips(SelectionRule::nodump) && never_dumped(entry_))
        rule = SelectionRule::nodump;
      if (rule != SelectionRule::count) {
        ++left_out_[static_cast<std::size_t>(rule)].roms;
        return false;
      }
    }
    if (xml_) {
      if (!system_kept) return false;
      xml_->take(rows, kind_, entry_, line_number);
      return is_rom_line(kind_);
    }
    if (kind_ == LineKind::disk) {
      disks_ += system_kept;
      return false;
    }
    if (kind_ != LineKind::machine && kind_ != LineKind::description && !is_rom_line(kind_))
      return false;
    writer_.take_line(kind_, entry_, line_number);
    // A value can hold the separator only where its line holds the byte
    // (raw, or as the second byte of its UTF-8 form): only then is the row
    // looked at.
    const bool separator_in_line = std::memchr(line.data(), field_separator, line.size());
    if (kind_ == LineKind::machine) separator_in_system_ = separator_in_line;
    if (kind_ == LineKind::description) separator_in_description_ = separator_in_line;
    if (!is_rom_line(kind_)) return false;
    const std::size_t row_start = rows.size();
    writer_.append_row(rows, entry_, kind_);
    if ((separator_in_line || separator_in_system_ || separator_in_description_) &&
        row_splits(std::string_view(rows).substr(row_start)))
      tell(line_number);
    return true;
  }

  // Closes the XML data file (the RomCenter 2 one needs no end).
  void finish(std::string& rows) {
    if (!xml_) return;
    if (!xml_->begun()) xml_->begin(rows, "listing", "", 1);
    xml_->end(rows);
  }

  // The values of the line last taken, and its kind.
  const ListingEntry& entry() const { return entry_; }
  LineKind kind() const { return kind_; }
  const GameRowWriter& writer() const { return writer_; }
  const LogiqxWriter* xml() const { return xml_ ? &*xml_ : nullptr; }
  // The disks of the systems kept, which give no row.
  std::int64_t disks() const { return disks_; }
  const LeftOutCounts& left_out() const { return left_out_; }

 private:
  ListingEntry entry_;
  LineKind kind_ = LineKind::ignored;
  GameRowWriter writer_;
  std::optional<LogiqxWriter> xml_;
  const Selection& selection_;
  // The rule that left out the system being read; count: none did.
  SelectionRule left_out_by_ = SelectionRule::count;
  LeftOutCounts left_out_{};
  ListingEnd& end_;
  bool root_checked_ = false;
  std::int64_t disks_ = 0;
  bool separator_in_system_ = false;
  bool separator_in_description_ = false;
};

ConversionResult convert(ConversionView& view, const ConversionOptions& options);

// A pipe's first bytes, read to tell what it holds, then the rest of it.
class HeadThenRest final : public BlockSource {
 public:
  HeadThenRest(InputFile& input, std::string head)
      : head_(std::move(head)), rest_(input, listing_block_size) {}
  std::span<const char> next() override {
    if (!head_given_) {
      head_given_ = true;
      if (!head_.empty()) return head_;
    }
    return rest_.next();
  }

 private:
  std::string head_;
  bool head_given_ = false;
  BlockReader rest_;
};

// A regular file's blocks up to its size when it was opened, read one block
// ahead from the first block asked for (no thread runs before: the pass may
// still wait on another run). Before each block the size is taken again: a
// file that grew or shrank since it was opened ends the blocks early and
// reads as changed().
class FileBlocks final : public BlockSource {
 public:
  explicit FileBlocks(InputFile& file) : file_(file) {}
  std::span<const char> next() override {
    const std::uint64_t size = file_.size_at_open();
    if (!changed_ && file_.current_size() != size) changed_ = true;
    if (changed_ || offset_ >= size) return {};
    if (!reader_) reader_.emplace(file_, listing_block_size, 0, size, /*ahead=*/true);
    const std::span<const char> block = reader_->next();
    offset_ += block.size();
    if (block.empty()) changed_ = true;  // cut short since the size was taken
    return block;
  }
  // The file is no longer what was opened; sticks once seen.
  bool changed() const { return changed_; }

 private:
  InputFile& file_;
  std::optional<BlockReader> reader_;
  std::uint64_t offset_ = 0;
  bool changed_ = false;
};

// The first bytes of the listing, enough to tell a compressed one: by
// position from a regular file (which is then read from its start), or read
// from a pipe (to be handed on first). At the file's end, wait_for_more (when
// given) says whether more may come: false when its writer has ended.
std::string listing_head(InputFile& listing, const std::function<bool()>& wait_for_more = {}) {
  std::string head(compression_magic_size, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const std::size_t n = listing.is_regular_file()
                              ? listing.read_at(got, head.data() + got, head.size() - got)
                              : listing.read(head.data() + got, head.size() - got);
    got += n;
    if (n == 0 && !(wait_for_more && wait_for_more())) break;
  }
  head.resize(got);
  return head;
}

// How long a look at a listing's end waits for the writer before it looks
// again: the emulator writes tens of megabytes a second.
constexpr std::chrono::milliseconds writer_look{20};

// Waits until the writer has ended; throws its Error when it failed.
void wait_until_written(ListingWriter& writer) {
  while (!writer.wait_for_end(std::chrono::milliseconds(200))) {
  }
}

// The listing as its writer writes it, opened once there is one, or nothing
// when it can only be read whole: the writer ended before it could be
// opened, or it is compressed (it is then read once complete, as any other
// compressed listing).
std::unique_ptr<InputFile> open_while_written(const std::string& path, ListingWriter& writer,
                                              const ConversionView& view) {
  std::unique_ptr<InputFile> listing;
  while (!listing) {
    // Until the emulator's shell has made it, there is nothing to open; a
    // system that will not share a file being written gives it whole later.
    if (path_exists(path)) {
      try {
        listing = std::make_unique<InputFile>(path);
      } catch (const Error&) {
      }
    }
    if (listing) break;
    if (view.stop_requested()) throw_stopped();
    if (writer.wait_for_end(writer_look)) return nullptr;
  }
  if (!listing->is_regular_file()) return nullptr;
  const std::string head = listing_head(*listing, [&] {
    if (view.stop_requested()) throw_stopped();
    return !writer.wait_for_end(writer_look);
  });
  if (compression_of(head) != Compression::none) return nullptr;
  return listing;
}

// Blocks of a listing while its writer writes it: at the file's current end
// the writer is waited for, and that end is the listing's end only once the
// writer has ended (completed() is then called with the file's size). At
// the current end, a listing whose lines so far make a whole one (whole()) is
// told to the writer, whose leftovers need then not be awaited.
class GrowingListing final : public BlockSource {
 public:
  GrowingListing(InputFile& listing, ListingWriter& writer, const ConversionView& view,
                 std::function<void(std::uint64_t size)> completed, std::function<bool()> whole)
      : listing_(listing),
        writer_(writer),
        view_(view),
        completed_(std::move(completed)),
        whole_(std::move(whole)),
        blocks_([this](char* buffer, std::size_t size) { return read(buffer, size); },
                listing_block_size, /*ahead=*/false) {}
  std::span<const char> next() override { return blocks_.next(); }

 private:
  std::size_t read(char* buffer, std::size_t size) {
    for (;;) {
      const std::size_t n = listing_.read_at(position_, buffer, size);
      position_ += n;
      if (n > 0 || written_) return n;
      if (view_.stop_requested()) throw_stopped();
      // Every line before this end has been taken by now.
      if (!told_whole_ && whole_()) {
        told_whole_ = true;
        writer_.listing_read_whole();
      }
      if (writer_.wait_for_end(writer_look)) {
        // What the writer wrote is all in the file now: read to its end.
        written_ = true;
        completed_(listing_.current_size());
      }
    }
  }

  InputFile& listing_;
  ListingWriter& writer_;
  const ConversionView& view_;
  std::function<void(std::uint64_t)> completed_;
  std::function<bool()> whole_;
  std::uint64_t position_ = 0;
  bool written_ = false;
  bool told_whole_ = false;
  BlockReader blocks_;  // last: its reads use the members above
};

}  // namespace

ConversionResult convert_listing(ConversionView& view, const ConversionOptions& options) {
  // Memory or a thread the system will not give is a failure like any other:
  // a message, and the earlier data file as it was.
  try {
    return convert(view, options);
  } catch (const std::bad_alloc&) {
    throw Error("not enough memory to convert the listing " + options.listing +
                ": the data file was not changed");
  } catch (const std::system_error& e) {
    throw Error("cannot convert the listing " + options.listing + ": " + e.what() +
                "; the data file was not changed");
  }
}

namespace {

ConversionResult convert_now(ConversionView& view, const ConversionOptions& options);

ConversionResult convert(ConversionView& view, const ConversionOptions& options) {
  if (!options.listing_writer) return convert_now(view, options);
  try {
    return convert_now(view, options);
  } catch (const Error&) {
    // What the pass found wrong in a listing still being written may be the
    // writer's failure: that is then the reason told.
    wait_until_written(*options.listing_writer);
    throw;
  }
}

ConversionResult convert_now(ConversionView& view, const ConversionOptions& options) {
  const bool xml = options.format == DataFileFormat::logiqx;
  // What starts every data file of ours: the RomCenter 2 one's header
  // lines, the XML one's preamble (its header follows the root element).
  const std::string_view header = xml ? logiqx_preamble() : data_file_header();

  view.enable_rom_list();
  view.set_progress_min(0);
  // A listing still being written is read as it grows; any other, once it
  // is complete.
  std::unique_ptr<InputFile> growing_file;
  if (options.listing_writer && options.member.empty())
    growing_file = open_while_written(options.listing, *options.listing_writer, view);
  const bool growing = growing_file != nullptr;
  if (!growing) {
    if (options.listing_writer) wait_until_written(*options.listing_writer);
    // The mark says the extraction is done: the listing is complete.
    view.show_extract_mark();
  }

  // Every listing is read once. A regular file's progress runs over its
  // bytes, which its size bounds; a pipe's counts its lines, with no bound.
  const std::unique_ptr<InputFile> listing_file =
      growing ? std::move(growing_file) : std::make_unique<InputFile>(options.listing);
  InputFile& listing = *listing_file;
  std::optional<FileBlocks> whole_file;
  std::optional<HeadThenRest> streamed;
  std::optional<CompressedListing> compressed;
  std::optional<GrowingListing> following;
  ListingEnd end;
  // The progress values of a file's bytes stop at its size: a CR that ends
  // it may count as CR LF, one byte past it.
  std::uint64_t progress_cap = listing.size_at_open();
  std::string head = growing ? std::string() : listing_head(listing);
  const Compression compression = compression_of(head);
  if (const std::string_view form = unread_form_of(head); !form.empty())
    throw Error("the listing " + listing.name() + " is " + std::string(form) +
                ", which mess2rc does not read: unpack it first (7-Zip, for one, opens it) and "
                "give the .xml file it holds; the data file was not changed");
  if (compression == Compression::none && !options.member.empty())
    throw Error("the listing " + listing.name() + " is not a zip or 7z archive: it has no member " +
                options.member + "; leave out --member");
  if (growing) {
    // The bar's maximum, the listing's size, is known when the writer ends;
    // till then the front end shows the writer at work.
    view.set_progress_unit(ProgressUnit::listing_bytes);
    progress_cap = UINT64_MAX;
    following.emplace(
        listing, *options.listing_writer, view,
        [&](std::uint64_t size) {
          progress_cap = size;
          view.show_extract_mark();
          view.set_progress_max(static_cast<std::int64_t>(size));
          view.repaint_window();
        },
        [&] { return end.complete(); });
  } else if (compression != Compression::none) {
    compressed.emplace(listing, compression, listing.is_regular_file() ? std::string() : head,
                       options.member);
    view.set_progress_unit(ProgressUnit::compressed_bytes);
    if (listing.is_regular_file()) {
      view.set_progress_max(static_cast<std::int64_t>(listing.size_at_open()));
      view.repaint_window();
    }
  } else if (listing.is_regular_file()) {
    if (listing.size_at_open() == 0)
      throw ListingIncomplete(incomplete_listing_message(options.listing, ListingEnd().reason()));
    whole_file.emplace(listing);
    view.set_progress_unit(ProgressUnit::listing_bytes);
    view.set_progress_max(static_cast<std::int64_t>(listing.size_at_open()));
    view.repaint_window();
  } else {
    streamed.emplace(listing, std::move(head));
  }

  const std::string output_path = output_path_of(options);
  // Held until the data file is in place: what it replaces is then the last
  // run's whole file, and no other run replaces this one's half way.
  check_run_files(options);
  const FolderLock folder_lock(
      output_path, [&] { view.waiting_for_other_run(folder_of(output_path)); },
      [&] { return view.stop_requested(); });
  // The data file it replaces is read while the new one is written, for
  // what changed; whatever it holds, the conversion goes on.
  // Another program's file at our name is kept, not compared.
  const bool keep_earlier = holds_another_programs_file(output_path, header);
  std::optional<EarlierDataFile> earlier;
  try {
    if (!keep_earlier)
      earlier.emplace(output_path, std::string(header), /*header_is_prefix=*/xml,
                      [&view] { return view.stop_requested(); });
  } catch (const std::exception&) {
    earlier.reset();
  }
  OutputFile data_file(output_path);
  if (keep_earlier) data_file.keep_replaced_file(std::string(kept_file_suffix));
  std::optional<OutputFile> changes_file;
  if (!options.changes_file.empty()) changes_file.emplace(options.changes_file, "list of changes");
  if (earlier) earlier->follow(data_file.reader());
  view.repaint_window();

  ConversionResult result;
  // The header goes out with the first rows: a listing refused at its root
  // element has then written nothing, even to standard output.
  std::string rows(xml ? std::string_view() : header);
  rows.reserve(output_block_size + 4096);
  // Each block written is told to the comparison, which follows the file.
  std::uint64_t bytes_written = 0;
  const auto write_rows = [&] {
    data_file.write(rows);
    bytes_written += rows.size();
    if (earlier) earlier->written(bytes_written);
    rows.clear();
  };
  std::int64_t line_number = 0;
  std::int64_t row_number = 1;
  // The blocks end early at a file that grew or shrank since it
  // was opened: what was read is then short of its size, or marked changed.
  // A file rewritten in place to its size moves its times.
  const auto file_changed = [&] {
    return whole_file && (whole_file->changed() || !listing.change_since_open().empty());
  };
  const auto throw_if_changed = [&](std::uint64_t read) {
    const std::uint64_t size = listing.size_at_open();
    if (!whole_file || (!file_changed() && read == size)) return;
    const std::string how = listing.change_since_open();
    throw Error("the listing " + listing.name() + " changed while it was read (" +
                (!how.empty() ? how
                              : std::to_string(size) + " bytes when opened, " +
                                    std::to_string(read) + " read") +
                "): run the conversion again");
  };
  LineSource lines(whole_file   ? static_cast<BlockSource&>(*whole_file)
                   : compressed ? static_cast<BlockSource&>(*compressed)
                   : following  ? static_cast<BlockSource&>(*following)
                                : *streamed);
  // A stop is seen between blocks, even within a line that never ends.
  lines.on_block([&] {
    if (view.stop_requested()) throw_stopped();
  });
  LineConverter converter(options, listing.name(), end);
  std::string_view line;
  const auto split_row = [&](std::int64_t at_line) {
    if (result.split_rows++ == 0) result.first_split_line = at_line;
  };
  try {
    while (lines.next(line)) {
      ++line_number;
      if (whole_file || following)
        view.set_progress_value(
            static_cast<std::int64_t>(std::min(lines.position(), progress_cap)));
      else
        view.set_progress_value(
            compressed ? static_cast<std::int64_t>(compressed->compressed_bytes()) : line_number);
      if (!converter.take(line, lines.cut_short(), line_number, listing.name(), rows, split_row))
        continue;
      if (rows.size() >= output_block_size) write_rows();
      view.add_rom_row(row_number, list_row_of(converter.entry(), converter.kind()));
      ++row_number;
    }
  } catch (const Error&) {
    // What was read of a file that changed under the pass is no listing's:
    // that, rather than what it made the pass find, is the reason.
    if (file_changed()) throw_if_changed(lines.bytes_read());
    throw;
  }
  throw_if_changed(lines.bytes_read());
  if (compressed) compressed->finish();
  // A listing cut short (an emulator that crashed, a pipe that broke) still
  // reads as lines; its data file would lack every system after the cut.
  if (end.end_within_line())
    throw Error("the listing " + listing.name() +
                " is not written one element a line, as the emulator writes it (its end tag </" +
                end.root() +
                "> shares a line with other text): the data file was not changed; give the "
                "emulator's own -listxml output, not one reformatted");
  if (!end.complete()) {
    std::string reason = end.reason();
#ifdef _WIN32
    // Wine opens a FIFO without waiting for its writer, and reads nothing
    // from one whose writer has not started.
    if (!listing.is_regular_file() && lines.bytes_read() == 0)
      reason += "; under Wine a FIFO reads as empty until its writer starts: start it first";
#endif
    throw ListingIncomplete(incomplete_listing_message(listing.name(), reason));
  }
  // A listing of no ROM image would leave RomCenter with nothing to check.
  std::int64_t left_out_roms = 0;
  for (const LeftOut& out : converter.left_out()) left_out_roms += out.roms;
  if (row_number == 1 && left_out_roms > 0)
    throw Error("every ROM image of the listing " + listing.name() + " (" +
                std::to_string(left_out_roms) +
                ") was left out by --skip and --systems: the data file was not changed; keep "
                "more of its systems");
  const bool no_disk = !converter.xml() || converter.xml()->disks() == 0;
  if (row_number == 1 && no_disk)
    throw Error("the listing " + listing.name() +
                " holds no ROM image (no line of a rom element): the data file was not changed; "
                "give the whole listing that the emulator writes with -listxml");
  converter.finish(rows);
  write_rows();
  // Compared while the new file is still the temporary one: its reader is
  // done with it before it takes the data file's place.
  if (earlier) {
    try {
      result.changes = earlier->compare_with(data_file.temporary_path());
    } catch (const std::exception& e) {
      result.changes.outcome = DataFileChanges::Outcome::not_compared;
      result.changes.reason = e.what();
      result.changes.clear_systems();
    }
  }
  if (view.stop_requested()) throw_stopped();
  data_file.commit();
  result.kept_file = data_file.kept_file();
  if (changes_file && result.changes.outcome == DataFileChanges::Outcome::compared) {
    try {
      changes_file->write(changes_file_text(changes_list(result.changes)));
      changes_file->commit();
    } catch (const Error& e) {
      throw Error(std::string(e.what()) + "; the data file " + output_path +
                  " is in place, the list of changes is not");
    }
    result.changes_written = true;
  }

  view.show_save_mark();
  view.enable_rom_list();

  result.lines_read = line_number;
  result.rows_written = row_number - 1;
  result.lossy_values = converter.writer().lossy_values();
  result.disks = converter.disks();
  result.left_out = converter.left_out();
  result.format = options.format;
  if (const LogiqxWriter* written = converter.xml()) {
    result.systems_written = written->systems();
    result.disks_written = written->disks();
  }
  result.first_lossy_line = converter.writer().first_lossy_line();
  result.data_file = data_file.name() == "standard output" ? "-" : data_file.name();
  return result;
}

}  // namespace

ConversionResult save_datafile(ConversionView& view, std::string_view romcenter_dir,
                               std::string_view program_dir, ListingWriter* writer) {
  ConversionOptions options;
  options.listing = listing_path(program_dir);
  options.romcenter_dir = std::string(romcenter_dir);
  options.listing_writer = writer;
  return convert_listing(view, options);
}

}  // namespace mess2rc
