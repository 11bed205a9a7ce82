// A regular file's blocks as views of the file itself (the system's cached
// pages, no copy), a window of it at a time, so that the memory the pass
// holds stays the same at any size of file. Read from the start once to count
// and once more to convert, the file is brought in from the disk once.
//
// Before each window the file's size is taken again: a file that grew or
// shrank since it was opened, or lost pages under a window (cut short while
// read), ends the blocks early and reads as changed(). Where the system will
// not give a view, the window is read into a buffer instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/file_io.h"
#include "base/file_window.h"
#include "conversion/block_reader.h"

namespace mess2rc {

// Large enough that mapping a window costs next to nothing per byte; the
// whole of it counts in the program's memory while it is viewed.
inline constexpr std::size_t listing_window_size = std::size_t{4} << 20;

class MappedBlocks final : public BlockSource {
 public:
  // window must be a multiple of FileWindow::granularity().
  explicit MappedBlocks(InputFile& file, std::size_t window = listing_window_size);

  std::span<const char> next() override;
  // Back to the start of the file.
  void rewind();
  // The file is no longer what was opened; sticks once seen.
  bool changed() const { return changed_; }
  // Blocks came from views of the file rather than reads.
  bool viewed() const { return viewed_; }

 private:
  std::span<const char> read_window(std::uint64_t offset, std::size_t size);

  InputFile& file_;
  FileWindow window_;
  std::size_t window_size_;
  std::uint64_t offset_ = 0;
  std::vector<char> buffer_;  // only when the file cannot be viewed
  bool reading_ = false;
  bool viewed_ = false;
  bool changed_ = false;
};

}  // namespace mess2rc
