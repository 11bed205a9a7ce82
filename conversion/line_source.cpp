/*
 * Splits input blocks into lines for the cases the inline LineSource::next leaves to next_slow,
 * and counts lines without building them. In next_slow, refill fetches a block, next_line_end
 * walks its line ends through 64-bit masks, and keep gathers a line that runs over a block border.
 * Counting instead adds up LFs and the CRs that no LF follows, then corrects for a CR LF split
 * between two blocks or between the two halves that count_file_lines counts on separate threads.
 */
#include "conversion/line_source.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace mess2rc {
namespace {

using line_source_detail::line_end_mask;
using line_source_detail::mask_width;

std::size_t find_from(const char* data, std::size_t from, std::size_t end, char c) {
  if (from >= end) return end;
  const void* hit = std::memchr(data + from, c, end - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : end;
}

#ifndef MESS2RC_SSE2_LINES
// Written so that the compiler vectorises it: counting is the whole first pass.
std::size_t count_byte(const char* data, std::size_t size, char c) {
  std::size_t total = 0;
  while (size > 0) {
    // A lane is one byte wide and gains at most 1 per 16 bytes, so 255 rounds (4080 bytes) are the
    // most it can take before wrapping to 0.
    const std::size_t chunk = std::min<std::size_t>(size, 255 * 16);
    unsigned char lanes[16] = {};
    std::size_t i = 0;
    for (; i + 16 <= chunk; i += 16)
      for (int k = 0; k < 16; ++k)
        lanes[k] = static_cast<unsigned char>(lanes[k] + (data[i + k] == c));
    for (int k = 0; k < 16; ++k) total += lanes[k];
    for (; i < chunk; ++i) total += data[i] == c;
    data += chunk;
    size -= chunk;
  }
  return total;
}
#endif

// The LFs of data, and whether it holds any CR: one sweep over the bytes,
// which is the whole of the counting pass.
std::size_t count_line_feeds(const char* data, std::size_t size, bool& any_cr) {
#ifdef MESS2RC_SSE2_LINES
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  __m128i crs = _mm_setzero_si128();
  std::size_t total = 0;
  std::size_t i = 0;
  while (size - i >= 16) {
    // Each byte lane counts to at most 255 before the lanes are summed.
    const std::size_t stop = i + std::min<std::size_t>((size - i) / 16, 255) * 16;
    __m128i lanes = _mm_setzero_si128();
    for (; i < stop; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      // A matching byte compares as 0xFF, which is -1, so subtracting it adds 1 to its lane.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lf));
      crs = _mm_or_si128(crs, _mm_cmpeq_epi8(bytes, cr));
    }
    // Sums each half's eight lanes into a 64-bit value; at most 8 * 255 = 2040, so reading the low
    // 32 bits loses nothing.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  any_cr = _mm_movemask_epi8(crs) != 0;
  for (; i < size; ++i) {
    total += data[i] == '\n';
    any_cr = any_cr || data[i] == '\r';
  }
  return total;
#else
  any_cr = std::memchr(data, '\r', size) != nullptr;
  return count_byte(data, size, '\n');
#endif
}

// The mask must not be 0, for which the builtin's result is undefined.
int lowest_bit(std::uint64_t mask) { return __builtin_ctzll(mask); }

}  // namespace

LineSource::LineSource(InputFile& input, std::size_t block_size, std::size_t line_limit)
    : reader_(std::make_unique<BlockReader>(input, block_size)),
      blocks_(*reader_),
      line_limit_(line_limit) {}

LineSource::LineSource(BlockSource& blocks, std::size_t line_limit)
    : blocks_(blocks), line_limit_(line_limit) {}

// Fewer than mask_width bytes may remain from base, or the copy would overrun tail; both callers
// check this first.
std::uint64_t LineSource::tail_mask(std::size_t base) const {
  // The block's last bytes, followed by bytes that hold no line end.
  char tail[mask_width] = {};
  std::memcpy(tail, block_ + base, end_ - base);
  return line_end_mask(tail);
}

// Appends to carry_ up to line_limit_ and drops the rest. As carry_ never grows past the limit,
// room cannot wrap. With a limit of 10 and 8 bytes held, 5 more bytes add 2 and set
// carry_cut_short_.
void LineSource::keep(const char* data, std::size_t size) {
  const std::size_t room = line_limit_ - carry_.size();
  if (size > room) {
    size = room;
    carry_cut_short_ = true;
  }
  carry_.append(data, size);
}

bool LineSource::refill() {
  const std::span<const char> block = blocks_.next();
  const std::size_t n = block.size();
  block_ = block.data();
  bytes_read_ += n;
  pos_ = 0;
  end_ = n;
  mask_base_ = 0;
  mask_ = 0;
  if (n == 0) return false;
  mask_ = n >= mask_width ? line_end_mask(block_) : tail_mask(0);
  return true;
}

// Returns the index in the block of the next CR or LF at or after pos_, or end_ when there is
// none. Each bit is cleared as it is taken, so a later call goes on from there.
std::size_t LineSource::next_line_end() {
  for (;;) {
    while (mask_ != 0) {
      const std::size_t at = mask_base_ + static_cast<std::size_t>(lowest_bit(mask_));
      mask_ &= mask_ - 1;
      if (at >= pos_) return at;  // an LF already taken as part of CR LF is passed over
    }
    mask_base_ += mask_width;
    if (mask_base_ >= end_) {
      // Held at end_ so that the unsigned end_ - mask_base_ cannot wrap.
      mask_base_ = end_;
      return end_;
    }
    mask_ = end_ - mask_base_ >= mask_width ? line_end_mask(block_ + mask_base_)
                                            : tail_mask(mask_base_);
  }
}

bool LineSource::next_slow(std::string_view& line) {
  // The line returned last may be a view of carry_, so emptying it waits until the next call.
  if (clear_carry_) {
    carry_.clear();
    clear_carry_ = false;
  }
  for (;;) {
    if (pos_ == end_) {
      if (!at_end_ && refill()) continue;
      at_end_ = true;
      // Input that ends without a line end still yields the carried text, once; the call after
      // that returns false.
      if (!carrying_) return false;
      carrying_ = false;
      clear_carry_ = true;
      line = carry_;
      cut_short_ = carry_cut_short_;
      carry_cut_short_ = false;
      return true;
    }
    const char* data = block_;
    if (pending_cr_) {
      pending_cr_ = false;
      // The LF may be the whole block, so the loop starts again to test pos_ against end_ before
      // reading on.
      if (data[pos_] == '\n') ++pos_;
      continue;
    }
    const std::size_t e = next_line_end();
    if (e == end_) {
      // The rest of the block is copied because the next refill replaces block_.
      keep(data + pos_, end_ - pos_);
      carrying_ = true;
      pos_ = end_;
      continue;
    }
    // Blocks "ab" and "c\nd" give "abc" here; if the end is the block's first byte, nothing is
    // added and the carried text is the line.
    if (carrying_) {
      keep(data + pos_, e - pos_);
      carrying_ = false;
      clear_carry_ = true;
      line = carry_;
      cut_short_ = carry_cut_short_;
      carry_cut_short_ = false;
    } else {
      const std::size_t length = e - pos_;
      // A line of exactly line_limit_ bytes is whole; one byte more and it is cut.
      cut_short_ = length > line_limit_;
      line = std::string_view(data + pos_, cut_short_ ? line_limit_ : length);
    }
    pos_ = e + 1;
    if (data[e] == '\r') {
      if (pos_ < end_) {
        if (data[pos_] == '\n') ++pos_;
      } else {
        pending_cr_ = true;
      }
    }
    return true;
  }
}

LineCount count_input_lines(InputFile& input, std::size_t block_size) {
  BlockReader reader(input, block_size);
  return count_block_lines(reader);
}

namespace {

// The line ends of a stretch of input, with what joining two stretches needs.
struct LineEnds {
  std::uint64_t ends = 0;  // LFs, and CRs that no LF follows within the stretch
  std::uint64_t bytes = 0;
  char first = '\n';
  // An empty stretch keeps this LF, so line_count_of sees no open last line and gives 0.
  char last = '\n';
};

LineEnds count_line_ends(BlockSource& reader) {
  LineEnds count;
  bool previous_cr = false;  // the last block ended in CR
  for (;;) {
    const std::span<const char> block = reader.next();
    const std::size_t n = block.size();
    if (n == 0) break;
    const char* data = block.data();
    if (count.bytes == 0) count.first = data[0];
    count.bytes += n;
    bool any_cr = false;
    count.ends += count_line_feeds(data, n, any_cr);
    // A CR ends a line unless an LF follows it, which ends that line instead.
    if (any_cr)
      for (std::size_t cr = find_from(data, 0, n, '\r'); cr < n;
           cr = find_from(data, cr + 1, n, '\r'))
        if (cr + 1 == n || data[cr + 1] != '\n') ++count.ends;
    // The CR was counted as the last byte of its block and this LF again in its own: "a\r" then
    // "\nb" gives 1 + 1 - 1 = 1.
    if (previous_cr && data[0] == '\n') --count.ends;
    previous_cr = data[n - 1] == '\r';
    count.last = data[n - 1];
  }
  return count;
}

// An empty side is passed over, since its first and last are only defaults and could hide a CR LF
// split around it.
LineEnds joined(const LineEnds& a, const LineEnds& b) {
  if (a.bytes == 0) return b;
  if (b.bytes == 0) return a;
  LineEnds both{a.ends + b.ends, a.bytes + b.bytes, a.first, b.last};
  if (a.last == '\r' && b.first == '\n') --both.ends;  // one CR LF, split between them
  return both;
}

LineCount line_count_of(const LineEnds& ends) {
  // "a\nb" has one line end but two lines; "a\n" has one of each.
  const bool open_last_line = ends.last != '\n' && ends.last != '\r';
  return {static_cast<std::int64_t>(ends.ends) + (open_last_line ? 1 : 0), ends.bytes};
}

LineEnds count_stretch(InputFile& input, std::size_t block_size, std::uint64_t start,
                       std::uint64_t end) {
  BlockReader reader(input, block_size, start, end, /*ahead=*/false);
  return count_line_ends(reader);
}

}  // namespace

LineCount count_block_lines(BlockSource& reader) { return line_count_of(count_line_ends(reader)); }

LineCount count_file_lines(InputFile& input, std::size_t block_size, std::uint64_t split_from) {
  const std::uint64_t size = input.size_at_open();
  if (size < split_from) return line_count_of(count_stretch(input, block_size, 0, size));
  // The middle may fall inside a line or a CR LF: only line ends are counted per half, and joined
  // takes off the one counted twice.
  const std::uint64_t middle = size / 2;
  LineEnds second;
  std::exception_ptr failure;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        second = count_stretch(input, block_size, middle, size);
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is carried over
        // and rethrown after the join.
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: one sweep, only without the second processor.
    return line_count_of(count_stretch(input, block_size, 0, size));
  }
  LineEnds first;
  try {
    first = count_stretch(input, block_size, 0, middle);
  } catch (...) {
    // The helper writes to this function's locals, and destroying a thread not yet joined would
    // end the program, so it is joined before the exception goes on.
    helper.join();
    throw;
  }
  // second and failure may be read only after this join.
  helper.join();
  if (failure) std::rethrow_exception(failure);
  return line_count_of(joined(first, second));
}

}  // namespace mess2rc
