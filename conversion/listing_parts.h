// A large listing file converted in parts side by side. A part begins at a
// system's line whose next line is its description: every value a row takes
// (the system's name, parent, BIOS and description, the ROM's own) is then
// set again inside the part, so that it converts alone into the rows the
// whole pass would write there. The parts are converted on a few threads and
// taken in listing order; what depends on the lines before a part (line
// numbers, the end tag's place) is set right as they are taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "conversion/data_file.h"
#include "conversion/listing_end.h"
#include "conversion/listing_reader.h"
#include "conversion/text_encoding.h"

namespace mess2rc {

// What the pass refuses in a line, the whole pass and its parts alike: a
// machine, description or ROM line longer than the line limit (its values
// would be lost), and a software list's root element.
void refuse_cut_value_line(std::string_view start, const std::string& listing,
                           std::int64_t line_number);
void refuse_software_list_root(const std::string& root, const std::string& listing);

// What the pass does with each line, the whole pass and its parts alike:
// refuses what it must, follows the end tag, reads the values, and appends
// a ROM line's row. Inline: it runs for every line of the listing.
class LineConverter {
 public:
  // root_checked: the lines come after the root's start tag (a later part).
  LineConverter(bool links, TextEncoding text, ListingEnd& end, bool root_checked)
      : writer_(links, text), end_(end), root_checked_(root_checked) {}

  // True when the line was a ROM line, its row appended to rows. tell(line
  // number) is called for a row that a reader would split (find_separators).
  template <typename Tell>
  bool take(std::string_view line, bool cut_short, std::int64_t line_number,
            const std::string& listing, std::string& rows, bool find_separators, Tell&& tell) {
    if (cut_short) refuse_cut_value_line(line, listing, line_number);
    end_.feed(line, cut_short);
    if (!root_checked_ && !end_.root().empty()) {
      root_checked_ = true;
      refuse_software_list_root(end_.root(), listing);
    }
    bool disk = false;
    if (surely_ignored(line, disk)) {
      disks_ += disk;
      return false;
    }
    kind_ = read_listing_line(line, entry_);
    if (kind_ == LineKind::ignored) return false;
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
    if (find_separators &&
        (separator_in_line || separator_in_system_ || separator_in_description_) &&
        row_splits(std::string_view(rows).substr(row_start)))
      tell(line_number);
    return true;
  }

  // The values of the line last taken, and its kind.
  const ListingEntry& entry() const { return entry_; }
  LineKind kind() const { return kind_; }
  const GameRowWriter& writer() const { return writer_; }
  // The disk lines taken, which give no row.
  std::int64_t disks() const { return disks_; }

 private:
  ListingEntry entry_;
  LineKind kind_ = LineKind::ignored;
  GameRowWriter writer_;
  ListingEnd& end_;
  bool root_checked_;
  std::int64_t disks_ = 0;
  bool separator_in_system_ = false;
  bool separator_in_description_ = false;
};

// The parts of a listing: each starts where the one before ends, the last
// ends at the file's end.
struct ListingParts {
  std::vector<std::uint64_t> starts;  // the first is 0
  std::string root;                   // the root element, named in the first part
};

// How large a part is at least, and at most (a larger one, or a listing that
// cannot be cut, is converted in one pass).
inline constexpr std::size_t listing_part_size = std::size_t{512} << 10;
inline constexpr std::uint64_t longest_listing_part = std::uint64_t{8} << 20;

// The parts of the regular file `listing` (of size_at_open() bytes), each of
// part_size bytes or a little more; nothing when it has fewer than two, when
// one would be longer than longest_listing_part, or when the first holds no
// root element.
std::optional<ListingParts> plan_listing_parts(InputFile& listing,
                                               std::size_t part_size = listing_part_size);

// What one part gave; line numbers count from the part's first line (1).
struct ListingPart {
  std::string rows;
  std::int64_t lines = 0;
  std::int64_t rows_written = 0;
  std::int64_t lossy_values = 0;
  std::int64_t disks = 0;
  std::int64_t first_lossy_line = 0;
  std::vector<std::int64_t> separator_lines;  // ROM lines whose row a reader would split
  std::uint64_t bytes_read = 0;
  ListingEnd end;
  std::exception_ptr failure;
  // Its rows passed most_part_rows on a thread of its own (a system's long
  // description repeated in each of its rows): it is converted again on the
  // caller's thread, which writes them as they come.
  bool too_large = false;
};

// The most rows a part holds before they are written: a listing may repeat a
// description of megabytes in each ROM's row.
inline constexpr std::size_t most_part_rows = std::size_t{4} << 20;

struct PartOptions {
  bool links = false;
  TextEncoding text = TextEncoding::as_listed;
  bool find_separators = false;  // fill separator_lines
  // When set, told each such line at once instead (the part is converted on
  // the caller's thread).
  const std::function<void(std::int64_t line_number)>* tell_separator = nullptr;
  // When set (the caller's thread), handed the rows whenever they pass
  // most_part_rows; when not, the part stops there, too_large.
  const std::function<void(std::string& rows)>* take_rows = nullptr;
};

// Converts the bytes [start, end) of the listing, the first part when start
// is 0 (its lines are then checked for the root's start tag). Lines are
// numbered from first_line + 1 in what it throws, and in what it gives from
// first_line + 1 too. Throws Error as the whole pass would at the same line;
// stops (returning what it has) once `stop` is set.
void convert_listing_part(InputFile& listing, std::uint64_t start, std::uint64_t end,
                          const ListingParts& parts, const PartOptions& options,
                          std::int64_t first_line, const std::atomic<bool>& stop,
                          ListingPart& part);

}  // namespace mess2rc
