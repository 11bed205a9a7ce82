#include "conversion/mapped_blocks.h"

#include <algorithm>

namespace mess2rc {

MappedBlocks::MappedBlocks(InputFile& file, std::size_t window, std::size_t read_size)
    : file_(file), window_(file), window_size_(window), read_size_(read_size) {}

void MappedBlocks::rewind(bool view) {
  window_.unmap();
  offset_ = 0;
  view_ = view;
}

std::span<const char> MappedBlocks::next() {
  const std::uint64_t size = file_.size_at_open();
  if (!changed_ && (window_.lost_pages() || file_.current_size() != size)) changed_ = true;
  if (changed_ || offset_ >= size) {
    window_.unmap();
    return {};
  }
  const std::uint64_t at = offset_;
  if (view_ && can_view_) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(window_size_, size - at));
    if (const char* view = window_.map(at, n)) {
      offset_ += n;
      viewed_ = true;
      return {view, n};
    }
    can_view_ = false;
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(read_size_, size - at));
  offset_ += n;
  return read_block(at, n);
}

std::span<const char> MappedBlocks::read_block(std::uint64_t offset, std::size_t size) {
  buffer_.resize(read_size_);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = file_.read_at(offset + got, buffer_.data() + got, size - got);
    if (n == 0) break;
    got += n;
  }
  if (got < size) changed_ = true;  // cut short since the size was taken
  return {buffer_.data(), got};
}

}  // namespace mess2rc
