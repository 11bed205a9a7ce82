/*
 * Hands out a file's bytes in order from one offset that views and reads both advance, so a sweep
 * can turn from viewing to reading midway without a gap.
 */
#include "conversion/mapped_blocks.h"

#include <algorithm>

namespace mess2rc {

MappedBlocks::MappedBlocks(InputFile& file, std::size_t window, std::size_t read_size)
    : file_(file), window_(file), window_size_(window), read_size_(read_size) {}

// Keeps changed_ and can_view_, so once a change is seen later sweeps end at once.
void MappedBlocks::rewind(bool view) {
  window_.unmap();
  reader_.reset();
  offset_ = 0;
  view_ = view;
}

std::span<const char> MappedBlocks::next() {
  const std::uint64_t size = file_.size_at_open();
  if (!changed_ && (window_.lost_pages() || file_.current_size() != size)) changed_ = true;
  if (changed_ || offset_ >= size) {
    window_.unmap();
    reader_.reset();
    return {};
  }
  const std::uint64_t at = offset_;
  if (view_ && can_view_) {
    // 10 MiB in 4 MiB windows gives 4, 4 and 2: each view starts at a multiple of the window.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(window_size_, size - at));
    if (const char* view = window_.map(at, n)) {
      offset_ += n;
      viewed_ = true;
      return {view, n};
    }
    // Not retried, even after a rewind; reading takes over at the same offset.
    can_view_ = false;
  }
  if (!reader_) reader_.emplace(file_, read_size_, at, size, /*ahead=*/true);
  const std::span<const char> block = reader_->next();
  offset_ += block.size();
  if (block.empty()) changed_ = true;  // cut short since the size was taken
  return block;
}

}  // namespace mess2rc
