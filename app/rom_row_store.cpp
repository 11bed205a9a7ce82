#include "app/rom_row_store.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mess2rc {

char* RomRowStore::allocate(std::size_t size) {
  if (size > kBlockSize / 4) {
    // A row that long gets a block of its own rather than wasting the rest
    // of the current one.
    oversized_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return oversized_.back().get();
  }
  if (block_used_ + size > kBlockSize) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  block_used_ += size;
  return at;
}

void RomRowStore::insert(std::int64_t position, const RomListRow& row) {
  const std::string_view texts[kColumns] = {row.machine_name, row.clone_of, row.description,
                                            row.rom_name,     row.rom_size, row.rom_crc};
  std::size_t size = 0;
  for (std::string_view text : texts) size += text.size() + 1;

  std::lock_guard lock(mutex_);
  char* packed = allocate(size);
  char* at = packed;
  for (std::string_view text : texts) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    *at++ = '\0';
  }
  auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(position - 1, 0, static_cast<std::int64_t>(rows_.size())));
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), packed);
}

std::size_t RomRowStore::size() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

const char* RomRowStore::text(std::size_t row, int column) const {
  const char* at;
  {
    std::lock_guard lock(mutex_);
    if (row >= rows_.size() || column < 0 || column >= kColumns) return "";
    at = rows_[row];
  }
  for (int i = 0; i < column; ++i) at += std::strlen(at) + 1;
  return at;
}

void RomRowStore::clear() {
  std::lock_guard lock(mutex_);
  rows_.clear();
  rows_.shrink_to_fit();
  blocks_.clear();
  oversized_.clear();
  block_used_ = kBlockSize;
}

}  // namespace mess2rc
