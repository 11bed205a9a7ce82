#include "conversion/listing_parts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "conversion/block_reader.h"
#include "conversion/data_file.h"
#include "conversion/line_source.h"
#include "conversion/listing_reader.h"

namespace mess2rc {
namespace {

// How much of the listing a search for a part's start reads at a time: a
// system and its description line are far shorter.
constexpr std::size_t search_window = std::size_t{8} << 10;

// The blocks a part is read in: a few threads read at once, and a part is
// small.
constexpr std::size_t part_block_size = std::size_t{64} << 10;

// The end of the line that starts at `from` in `text` (its CR or LF), or npos
// when the text ends first.
std::size_t line_end(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') return i;
  return std::string_view::npos;
}

// The first place at or after `from` (and before `limit`) where a line that
// follows an LF is a system's, and the next line its description.
std::optional<std::uint64_t> next_part_start(InputFile& listing, std::uint64_t from,
                                             std::uint64_t size, std::uint64_t limit) {
  std::vector<char> buffer(search_window);
  ListingEntry scratch;
  std::uint64_t at = from;  // the earliest start still possible
  while (at < std::min(size, limit)) {
    // From the byte before: a start follows an LF.
    const std::uint64_t base = at - 1;
    const std::size_t n = listing.read_full_at(
        base, buffer.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(search_window, size - base)));
    if (n < 2) return std::nullopt;
    const std::string_view text(buffer.data(), n);
    std::uint64_t next_at = base + n;  // nothing found whole: the next window
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
         lf = text.find('\n', lf + 1)) {
      const std::size_t start = lf + 1;
      const std::size_t end = line_end(text, start);
      std::size_t next = end == std::string_view::npos ? end : end + 1;
      if (next != std::string_view::npos && text[end] == '\r' && next < n && text[next] == '\n')
        ++next;
      // Only a line end that is whole tells where the next line starts.
      const std::size_t next_end = next == std::string_view::npos || next >= n
                                       ? std::string_view::npos
                                       : line_end(text, next);
      if (next_end == std::string_view::npos) {
        // The lines run past the window: looked at again from their start,
        // unless they fill it (then they are too long to start a part).
        if (lf > 0) next_at = base + start;
        break;
      }
      if (read_listing_line(text.substr(start, end - start), scratch) == LineKind::machine &&
          read_listing_line(text.substr(next, next_end - next), scratch) == LineKind::description)
        return base + start;
    }
    at = next_at;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ListingParts> plan_listing_parts(InputFile& listing, std::size_t part_size) {
  const std::uint64_t size = listing.size_at_open();
  ListingParts parts;
  parts.starts.push_back(0);
  for (;;) {
    const std::uint64_t last = parts.starts.back();
    const std::uint64_t from = last + std::max<std::size_t>(part_size, 1);
    if (from >= size) break;
    const auto start = next_part_start(listing, from, size, last + longest_listing_part);
    if (!start) {
      if (size - last > longest_listing_part) return std::nullopt;
      break;
    }
    // A start found in the window that reaches past the limit.
    if (*start - last > longest_listing_part) return std::nullopt;
    parts.starts.push_back(*start);
  }
  if (parts.starts.size() < 2) return std::nullopt;
  // The root as the whole pass finds it: the first part's lines fed in turn.
  BlockReader blocks(listing, listing_block_size, 0, parts.starts[1], /*ahead=*/false);
  LineSource lines(blocks);
  ListingEnd head;
  std::string_view line;
  while (head.root().empty() && lines.next(line)) head.feed(line, lines.cut_short());
  if (head.root().empty()) return std::nullopt;
  parts.root = head.root();
  return parts;
}

void convert_listing_part(InputFile& listing, std::uint64_t start, std::uint64_t end,
                          const ListingParts& parts, const PartOptions& options,
                          std::int64_t first_line, const std::atomic<bool>& stop,
                          ListingPart& part) {
  const bool first = start == 0;
  part.end = first ? ListingEnd() : ListingEnd::after_root(parts.root);
  BlockReader blocks(listing, part_block_size, start, end, /*ahead=*/false);
  // A listing's rows are about a fifth of its bytes.
  part.rows.reserve(static_cast<std::size_t>((end - start) / 4));
  LineSource lines(blocks);
  LineConverter converter(options.links, options.text, part.end, !first);
  std::string_view line;
  std::int64_t line_number = first_line;
  const auto tell = [&](std::int64_t at) {
    options.tell_separator ? (*options.tell_separator)(at) : part.separator_lines.push_back(at);
  };
  while (lines.next(line)) {
    ++line_number;
    if ((line_number & 0xfff) == 0 && stop.load(std::memory_order_relaxed)) break;
    if (!converter.take(line, lines.cut_short(), line_number, listing.name(), part.rows,
                        options.find_separators, tell))
      continue;
    ++part.rows_written;
    if (part.rows.size() < most_part_rows) continue;
    if (!options.take_rows) {
      part.too_large = true;
      return;
    }
    (*options.take_rows)(part.rows);
    part.rows.clear();
  }
  part.lines = line_number - first_line;
  part.bytes_read = lines.bytes_read();
  part.lossy_values = converter.writer().lossy_values();
  part.disks = converter.disks();
  part.first_lossy_line = converter.writer().first_lossy_line();
}

}  // namespace mess2rc
