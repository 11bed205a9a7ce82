// A read-only view of part of a regular file: the system's own cached pages,
// seen in place, with no copy into a buffer of ours. Platform code lives in
// file_window_posix.cpp and file_window_win.cpp.
//
// A file cut short under a view would make reading the lost pages fail with
// a signal (POSIX) or an exception (Windows) that ends the program. Reading a
// view is guarded instead: the lost pages read as zeros, and lost_pages()
// tells the reader that what it read is not the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/file_io.h"

namespace mess2rc {

class FileWindow {
 public:
  explicit FileWindow(const InputFile& file);
  ~FileWindow();
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // Views size bytes from offset, which must be a multiple of granularity(),
  // in place of the view before. Null when the system will not (a file system
  // that cannot, an address space too full); nothing is viewed then.
  const char* map(std::uint64_t offset, std::size_t size);
  void unmap();

  // Some page of a view was gone from the file when it was read.
  bool lost_pages() const { return lost_pages_.load(); }

  // What an offset must be a multiple of.
  static std::size_t granularity();

  struct Guard;

 private:
  // Keeps the view and shows it to the fault handler; returns base.
  const char* guard(char* base, std::size_t size);

  std::intptr_t file_;
  std::intptr_t mapping_ = 0;  // Windows: the file mapping object
  Guard* guard_ = nullptr;     // where the fault handler finds the view
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::atomic<bool> lost_pages_{false};
};

}  // namespace mess2rc
