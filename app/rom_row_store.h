// The ROM list's rows, kept by the main window for its virtual list view.
// The conversion pass adds rows on the worker thread while the window reads
// them on its own; a run over a current emulator's listing gives hundreds of
// thousands of rows, so each row is one packed run of six texts in large
// blocks, not six strings. Each text is kept with its length, since a value
// of the listing may hold any byte, NUL included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion_view.h"

namespace mess2rc {

class RomRowStore {
 public:
  static constexpr int kColumns = 6;

  // position counts from 1; rows arrive in order, so this is an append.
  void insert(std::int64_t position, const RomListRow& row);
  std::size_t size() const;
  // Column 0..5 of a row; empty past the end. The text stays valid until
  // clear(): blocks never move once written.
  std::string_view text(std::size_t row, int column) const;
  void clear();

  // Type-ahead: among the first `shown` rows, the first one at or after
  // start (going on from the top when wrap is set) that begins a system (the
  // first of its rows) whose name, as the list shows it, begins with prefix
  // in any letter case; nothing when there is none.
  std::optional<std::size_t> find_system(std::wstring_view prefix, std::size_t start,
                                         std::size_t shown, bool wrap) const;

 private:
  char* allocate(std::size_t size);

  static constexpr std::size_t kBlockSize = 1 << 20;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> oversized_;
  std::size_t block_used_ = kBlockSize;  // no block yet
  std::vector<const char*> rows_;
};

}  // namespace mess2rc
