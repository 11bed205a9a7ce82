/*
 * Keeps list rows as packed bytes in large blocks, with rows_ holding a pointer to each in display
 * order. Inserting in the middle therefore shifts pointers, not texts, and a view from text()
 * stays valid until clear(). The mutex guards the pointers and the block bookkeeping; a row's
 * bytes do not change once it is in rows_, so text() reads them after releasing the lock.
 */
#include "app/rom_row_store.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "app/listing_text.h"

namespace mess2rc {

namespace {
// A packed row: the six lengths, then the six texts one after another.
using Length = std::uint32_t;
constexpr std::size_t kHeader = sizeof(Length) * RomRowStore::kColumns;
}  // namespace

// The caller must hold mutex_. The returned address has no particular alignment, which is why
// lengths are copied with memcpy and not read through a pointer.
char* RomRowStore::allocate(std::size_t size) {
  if (size > kBlockSize / 4) {
    // A row that long gets a block of its own rather than wasting the rest
    // of the current one.
    oversized_.push_back(std::make_unique_for_overwrite<char[]>(size));
    return oversized_.back().get();
  }
  // A full block_used_ also stands for "no block yet", the state clear() leaves, so the next row
  // opens a block before blocks_.back() is used.
  if (block_used_ + size > kBlockSize) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  block_used_ += size;
  return at;
}

void RomRowStore::insert(std::int64_t position, const RomListRow& row) {
  std::string_view texts[kColumns] = {row.machine_name, row.clone_of, row.description,
                                      row.rom_name,     row.rom_size, row.rom_crc};
  std::size_t size = kHeader;
  for (std::string_view& text : texts) {
    // The reader caps the lines it keeps far below this; a list cell has no
    // use for more.
    text = text.substr(0, std::min<std::size_t>(text.size(), UINT32_MAX));
    size += text.size();
  }

  std::lock_guard lock(mutex_);
  char* packed = allocate(size);
  char* at = packed + kHeader;
  for (int column = 0; column < kColumns; ++column) {
    const auto length = static_cast<Length>(texts[column].size());
    std::memcpy(packed + column * sizeof(Length), &length, sizeof length);
    std::memcpy(at, texts[column].data(), length);
    at += length;
  }
  // position counts from 1 and is clamped: with three rows, 2 becomes index 1, 0 goes to the front
  // and 9 is appended at index 3.
  auto index = static_cast<std::size_t>(
      std::clamp<std::int64_t>(position - 1, 0, static_cast<std::int64_t>(rows_.size())));
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), packed);
}

std::size_t RomRowStore::size() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

std::string_view RomRowStore::text(std::size_t row, int column) const {
  const char* packed;
  {
    std::lock_guard lock(mutex_);
    if (row >= rows_.size() || column < 0 || column >= kColumns) return {};
    packed = rows_[row];
  }
  Length lengths[kColumns];
  std::memcpy(lengths, packed, kHeader);
  const char* at = packed + kHeader;
  // A text starts after the header and all texts before it: with first lengths 2 and 5, column 2
  // starts 7 bytes past the header.
  for (int i = 0; i < column; ++i) at += lengths[i];
  return {at, lengths[column]};
}

namespace {

// The name is column 0, so it follows the header directly and only the first length is needed.
std::string_view name_of(const char* packed) {
  Length length;
  std::memcpy(&length, packed, sizeof length);
  return {packed + kHeader, length};
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c; }

bool starts_with_ignoring_case(std::string_view name, std::wstring_view prefix, bool prefix_ascii) {
  if (prefix_ascii && is_ascii(name)) {
    // Most names: no conversion needed.
    if (name.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (ascii_lower(static_cast<wchar_t>(name[i])) != ascii_lower(prefix[i])) return false;
    }
    return true;
  }
  const std::wstring shown = listing_text_for_display(name);
  // Only the first prefix.size() characters are compared, so the size test must come first.
  return shown.size() >= prefix.size() &&
         CompareStringOrdinal(shown.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

// Looks only at the first shown rows. With 10 rows and start 7 it tries 7 to 9 and then, if wrap
// is set, 0 to 6; a start past the end is pulled back to the count.
std::optional<std::size_t> RomRowStore::find_system(std::wstring_view prefix, std::size_t start,
                                                    std::size_t shown, bool wrap) const {
  if (prefix.empty()) return std::nullopt;
  const bool prefix_ascii =
      std::all_of(prefix.begin(), prefix.end(), [](wchar_t c) { return c < 0x80; });
  std::lock_guard lock(mutex_);
  const std::size_t count = std::min(shown, rows_.size());
  if (count == 0) return std::nullopt;
  start = std::min(start, count);
  const auto search = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
    for (std::size_t row = from; row < to; ++row) {
      const std::string_view name = name_of(rows_[row]);
      // Compares with the row before even at the start of a range, so a search that begins inside
      // a system skips the rest of it. This relies on a system's rows being adjacent.
      if (row > 0 && name == name_of(rows_[row - 1])) continue;  // not a system's first row
      if (starts_with_ignoring_case(name, prefix, prefix_ascii)) return row;
    }
    return std::nullopt;
  };
  if (auto found = search(start, count)) return found;
  if (wrap) return search(0, start);
  return std::nullopt;
}

void RomRowStore::clear() {
  std::lock_guard lock(mutex_);
  rows_.clear();
  rows_.shrink_to_fit();
  blocks_.clear();
  oversized_.clear();
  // Marks the current block as full, since blocks_ is now empty.
  block_used_ = kBlockSize;
}

}  // namespace mess2rc
