// Splits a listing into lines while reading it in large blocks. A line ends at
// CR LF, a lone CR or a lone LF; the end is not part of the line; a last line
// without an end is still a line, and an end at the very end of the input
// starts no further line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "conversion/block_reader.h"

namespace mess2rc {

// Small enough that a block the kernel has just copied is still in the
// processor's cache when the line splitter reads it: on the real listing,
// 256 KiB blocks cost a sixth less processor time than 1 MiB blocks.
inline constexpr std::size_t listing_block_size = std::size_t{256} << 10;

// The longest line kept whole. A listing's lines are short; one longer than
// this is kept only up to this length and the rest is passed over as it is
// read, so that a damaged or hostile listing cannot take the memory a single
// endless line would need. The line's tag lies at its start, which is kept.
inline constexpr std::size_t listing_line_limit = std::size_t{4} << 20;

class LineSource {
 public:
  explicit LineSource(InputFile& input, std::size_t block_size = listing_block_size,
                      std::size_t line_limit = listing_line_limit);
  explicit LineSource(BlockSource& blocks, std::size_t line_limit = listing_line_limit);

  // The next line, valid until the next call; false at the end of the input.
  bool next(std::string_view& line);

  // The line last returned was longer than the line limit and holds only its
  // first line_limit bytes.
  bool cut_short() const { return cut_short_; }

  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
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
  bool at_end_ = false;
  std::uint64_t bytes_read_ = 0;
};

struct LineCount {
  std::int64_t lines = 0;
  std::uint64_t bytes = 0;
};

// Counts the lines of the input with the same rule as LineSource.
LineCount count_input_lines(InputFile& input, std::size_t block_size = listing_block_size);
LineCount count_block_lines(BlockSource& blocks);

}  // namespace mess2rc
