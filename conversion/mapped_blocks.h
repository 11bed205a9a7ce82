// A regular file's blocks, swept from the start (again after a rewind): the
// conversion pass sweeps the listing once its lines are counted. A sweep
// either views the file in place (the system's cached pages, no copy), a
// window at a time, or reads it into small buffers, one block ahead on a
// second thread so that the system's copy overlaps with the work on the block
// before; the memory the pass holds stays the same at any size of file.
//
// Before each block the file's size is taken again: a file that grew or
// shrank since it was opened, or lost pages under a window (cut short while
// read), ends the blocks early and reads as changed(). Where the system will
// not give a view, the window is read instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/file_io.h"
#include "base/file_window.h"
#include "conversion/block_reader.h"
#include "conversion/line_source.h"

namespace mess2rc {

// Large enough that viewing a window costs next to nothing per byte; the
// whole of it counts in the program's memory while it is viewed.
inline constexpr std::size_t listing_window_size = std::size_t{4} << 20;

class MappedBlocks final : public BlockSource {
 public:
  // window must be a multiple of FileWindow::granularity(); read_size is the
  // block of a sweep that reads.
  explicit MappedBlocks(InputFile& file, std::size_t window = listing_window_size,
                        std::size_t read_size = listing_block_size);

  std::span<const char> next() override;
  // Back to the start of the file, for a sweep that views the file or reads it.
  void rewind(bool view);
  // The file is no longer what was opened; sticks once seen.
  bool changed() const { return changed_; }
  // Some block came from a view of the file.
  bool viewed() const { return viewed_; }

 private:
  InputFile& file_;
  FileWindow window_;
  std::optional<BlockReader> reader_;  // while a sweep reads
  std::size_t window_size_;
  std::size_t read_size_;
  std::uint64_t offset_ = 0;
  bool view_ = false;     // this sweep views the file
  bool can_view_ = true;  // false once the system refused a view
  bool viewed_ = false;
  bool changed_ = false;
};

}  // namespace mess2rc
