// Splits a listing into lines while reading it in large blocks. A line ends at
// CR LF, a lone CR or a lone LF; the end is not part of the line; a last line
// without an end is still a line, and an end at the very end of the input
// starts no further line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/file_io.h"

namespace mess2rc {

inline constexpr std::size_t listing_block_size = std::size_t{1} << 20;

class LineSource {
 public:
  explicit LineSource(InputFile& input, std::size_t block_size = listing_block_size);

  // The next line, valid until the next call; false at the end of the input.
  bool next(std::string_view& line);

  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  bool refill();
  std::size_t next_line_end();

  InputFile& input_;
  std::vector<char> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // Line ends (CR or LF) of the 64 bytes from mask_base_, one bit each: a
  // listing's lines are short, so finding ends 64 bytes at a time costs far
  // less than one search call per line.
  std::uint64_t mask_ = 0;
  std::size_t mask_base_ = 0;
  std::string carry_;  // the start of a line that runs past its block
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

}  // namespace mess2rc
