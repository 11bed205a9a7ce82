// Splits a listing into lines while reading it in large blocks. A line ends at
// CR LF, a lone CR or a lone LF; the end is not part of the line; a last line
// without an end is still a line, and an end at the very end of the input
// starts no further line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "conversion/block_reader.h"

// MESS2RC_SCALAR_LINES forces the plain loop, for bench/vector_bench.sh.
#if defined(__SSE2__) && !defined(MESS2RC_SCALAR_LINES)
#define MESS2RC_SSE2_LINES 1
#include <emmintrin.h>
#endif

namespace mess2rc {
namespace line_source_detail {

inline constexpr std::size_t mask_width = 64;

// Bit i is set when data[i] is CR or LF; data must be readable for 64 bytes.
// A block's last bytes are copied out first (see LineSource::tail_mask): a view
// of a file has nothing readable after it.
inline std::uint64_t line_end_mask(const char* data) {
#ifdef MESS2RC_SSE2_LINES
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(hits)))
            << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < mask_width; ++i)
    mask |= static_cast<std::uint64_t>(data[i] == '\r' || data[i] == '\n') << i;
  return mask;
#endif
}

}  // namespace line_source_detail

// Small enough that a block the kernel has just copied is still in the
// processor's cache when the line splitter reads it: on the real listing,
// 256 KiB blocks cost a sixth less processor time than 1 MiB blocks.
inline constexpr std::size_t listing_block_size = std::size_t{256} << 10;

// The longest line kept whole. A listing's lines are short; one longer than
// this is kept only up to this length, given as soon as that much is read,
// and the rest is passed over as it is read, so that a damaged or hostile
// listing cannot take the memory a single endless line would need. The
// line's tag lies at its start, which is kept.
inline constexpr std::size_t listing_line_limit = std::size_t{4} << 20;

class LineSource {
 public:
  explicit LineSource(InputFile& input, std::size_t block_size = listing_block_size,
                      std::size_t line_limit = listing_line_limit);
  explicit LineSource(BlockSource& blocks, std::size_t line_limit = listing_line_limit);

  // The next line, valid until the next call; false at the end of the input.
  bool next(std::string_view& line) {
    // Most lines end inside the block, with nothing carried over from the
    // block before: those are taken here, inline, 64 bytes scanned at a time.
    using line_source_detail::mask_width;
    while (!carrying_ && !clear_carry_ && !pending_cr_ && !skipping_) {
      if (mask_ == 0) {
        if (end_ - mask_base_ < 2 * mask_width) break;  // the block's tail: see tail_mask
        mask_base_ += mask_width;
        mask_ = line_source_detail::line_end_mask(block_ + mask_base_);
        continue;
      }
      const std::size_t at = mask_base_ + static_cast<std::size_t>(__builtin_ctzll(mask_));
      if (at < pos_) {  // the LF of a CR LF taken with the chunk before
        mask_ &= mask_ - 1;
        continue;
      }
      if (at - pos_ > line_limit_ || (block_[at] == '\r' && at + 1 == end_)) break;
      line = std::string_view(block_ + pos_, at - pos_);
      cut_short_ = false;
      mask_ &= mask_ - 1;
      pos_ = at + 1;
      if (block_[at] == '\r' && block_[pos_] == '\n') {
        // The LF of a CR LF ends no line of its own.
        if (pos_ - mask_base_ < mask_width) mask_ &= mask_ - 1;
        ++pos_;
      }
      return true;
    }
    return next_slow(line);
  }

  // The line last returned was longer than the line limit and holds only its
  // first line_limit bytes.
  bool cut_short() const { return cut_short_; }
  // Called before each block is read, however long a line runs: a stop
  // thrown from it is seen within a block, not only between lines.
  void on_block(std::function<void()> hook) { on_block_ = std::move(hook); }

  std::uint64_t bytes_read() const { return bytes_read_; }
  // The bytes of the input up to the end of the line last returned, its line
  // end included. A CR that ends a block is taken to have its LF after it,
  // which the next block tells: the position may run one byte ahead.
  std::uint64_t position() const { return bytes_read_ - (end_ - pos_) + (pending_cr_ ? 1 : 0); }

 private:
  bool next_slow(std::string_view& line);
  // Moves past the line end (CR or LF) at `at`, and the LF of a CR LF.
  void pass_line_end(std::size_t at);
  bool refill();
  std::size_t next_line_end();
  std::uint64_t tail_mask(std::size_t base) const;
  void keep(const char* data, std::size_t size);

  std::unique_ptr<BlockReader> reader_;  // when made from an InputFile
  BlockSource& blocks_;
  const char* block_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // Line ends (CR or LF) of the 64 bytes from mask_base_, one bit each: a
  // listing's lines are short, so finding ends 64 bytes at a time costs far
  // less than one search call per line.
  std::uint64_t mask_ = 0;
  std::size_t mask_base_ = 0;
  std::size_t line_limit_;
  std::string carry_;  // the start of a line that runs past its block
  bool cut_short_ = false;
  bool carry_cut_short_ = false;
  bool carrying_ = false;
  bool clear_carry_ = false;
  bool pending_cr_ = false;  // the last block ended in CR: skip an LF that follows
  bool skipping_ = false;    // passing over the rest of a line given cut short
  std::function<void()> on_block_;
  bool at_end_ = false;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace mess2rc
