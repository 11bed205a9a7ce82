// Reads an input in blocks. A regular file is read on a second thread, one
// block ahead of the consumer, so that the system's reads overlap with the
// work on the block before: the pass reads the whole listing twice. A pipe or
// a terminal is read in the caller's thread, since a read there may wait for
// ever and the thread could then never be joined.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/file_io.h"

namespace mess2rc {

class BlockReader {
 public:
  // Each block is followed by `padding` bytes that the consumer may use.
  BlockReader(InputFile& input, std::size_t block_size, std::size_t padding = 0);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // The next block, empty at the end of the input; valid until the next call.
  // Rethrows a read failure of the input.
  std::span<char> next();

 private:
  void read_ahead();

  InputFile& input_;
  std::size_t block_size_;
  std::vector<char> buffers_[2];
  std::size_t sizes_[2] = {0, 0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t produced_ = 0;  // blocks read
  std::uint64_t taken_ = 0;     // blocks handed to the consumer
  std::uint64_t released_ = 0;  // blocks the consumer is done with
  bool stopping_ = false;
  bool at_end_ = false;
  bool ahead_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace mess2rc
