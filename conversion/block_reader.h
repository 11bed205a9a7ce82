// Reads an input in blocks. A regular file is read on a second thread, one
// block ahead of the consumer, so that the system's reads overlap with the
// work on the block before. A pipe or a terminal is read in the caller's
// thread, since a read there may wait for ever and the thread could then
// never be joined.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/file_io.h"

namespace mess2rc {

// Where the line splitter and the line count take their blocks from.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // The next block, empty at the end of the input; valid until the next call.
  virtual std::span<const char> next() = 0;
};

class BlockReader final : public BlockSource {
 public:
  BlockReader(InputFile& input, std::size_t block_size);
  // A regular file's bytes from `start` up to `limit` at most, read by
  // position (the file's own position is left as it is); one block ahead
  // when `ahead`.
  BlockReader(InputFile& input, std::size_t block_size, std::uint64_t start, std::uint64_t limit,
              bool ahead);
  // Blocks that `produce` fills (up to its second argument's bytes; 0 at the
  // end; it may throw), one block ahead on a second thread when `ahead`:
  // only for work that cannot wait for ever, since the thread must be joined.
  BlockReader(std::function<std::size_t(char*, std::size_t)> produce, std::size_t block_size,
              bool ahead);
  ~BlockReader() override;
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Rethrows a read failure of the input.
  std::span<const char> next() override;

 private:
  void start_reading();
  void read_ahead();
  std::size_t read_block(char* buffer);

  InputFile* input_ = nullptr;
  std::function<std::size_t(char*, std::size_t)> produce_;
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
  bool positional_ = false;
  std::uint64_t position_ = 0;  // positional: where the next block starts
  std::uint64_t limit_ = 0;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace mess2rc
