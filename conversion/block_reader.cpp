/*
 * Hands an input to its consumer block by block, either read directly in next() or filled in
 * advance by a second thread into two alternating buffers. The two threads meet through three
 * counters under one mutex: read_ahead() raises produced_, next() raises taken_ and, one call
 * later, released_. An empty block marks the end in both modes, and a failure caught on the thread
 * is carried over to the consumer.
 */
#include "conversion/block_reader.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace mess2rc {

BlockReader::BlockReader(InputFile& input, std::size_t block_size)
    : input_(&input),
      block_size_(block_size),
      buffers_{std::vector<char>(block_size),
               std::vector<char>(input.is_regular_file() ? block_size : 0)},
      ahead_(input.is_regular_file()) {
  // Comes last, since the thread uses the buffers and counters at once.
  start_reading();
}

BlockReader::BlockReader(InputFile& input, std::size_t block_size, std::uint64_t start,
                         std::uint64_t limit, bool ahead)
    : input_(&input),
      block_size_(block_size),
      buffers_{std::vector<char>(block_size), std::vector<char>(ahead ? block_size : 0)},
      ahead_(ahead),
      positional_(true),
      position_(start),
      limit_(std::max(start, limit)) {
  start_reading();
}

BlockReader::BlockReader(std::function<std::size_t(char*, std::size_t)> produce,
                         std::size_t block_size, bool ahead)
    : produce_(std::move(produce)),
      block_size_(block_size),
      buffers_{std::vector<char>(block_size), std::vector<char>(ahead ? block_size : 0)},
      ahead_(ahead) {
  start_reading();
}

void BlockReader::start_reading() {
  if (!ahead_) return;
  try {
    thread_ = std::thread([this] { read_ahead(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process or memory limit): read in the caller's
    // thread instead, only without the overlap.
    ahead_ = false;
  }
}

BlockReader::~BlockReader() {
  if (!ahead_) return;
  {
    // Set under the mutex, so that the thread cannot miss it between testing its condition and
    // going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BlockReader::read_ahead() {
  for (std::uint64_t block = 0;; ++block) {
    {
      std::unique_lock lock(mutex_);
      // Two buffers: block n may be read once block n - 2 is released.
      changed_.wait(lock, [&] { return stopping_ || block < released_ + 2; });
      if (stopping_) return;
    }
    // Filled without the lock: the wait above ensures that the consumer has let go of this buffer.
    std::vector<char>& buffer = buffers_[block % 2];
    std::size_t n = 0;
    std::exception_ptr failure;
    try {
      n = read_block(buffer.data());
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      sizes_[block % 2] = n;
      failure_ = failure;
      produced_ = block + 1;
    }
    changed_.notify_all();
    // A failure leaves n at 0 as well, so the thread ends after either.
    if (n == 0) return;
  }
}

std::size_t BlockReader::read_block(char* buffer) {
  if (produce_) return produce_(buffer, block_size_);
  if (!positional_) return input_->read(buffer, block_size_);
  // Cannot wrap below zero, as the constructor raises limit_ to at least start: start 100 with
  // limit 50 asks for 0 bytes.
  const std::size_t size =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, limit_ - position_));
  const std::size_t got = input_->read_full_at(position_, buffer, size);
  position_ += got;
  return got;
}

std::span<const char> BlockReader::next() {
  if (!ahead_) {
    if (at_end_) return {};
    const std::size_t n = read_block(buffers_[0].data());
    at_end_ = n == 0;
    return {buffers_[0].data(), n};
  }
  std::unique_lock lock(mutex_);
  if (at_end_) return {};
  // Asking again gives back the block before: the second call sets released_ to 1, which lets
  // block 2 overwrite buffer 0 while block 1 is handed out.
  released_ = taken_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return produced_ > taken_; });
  const std::size_t index = taken_ % 2;
  ++taken_;
  if (failure_) {
    at_end_ = true;  // the thread has stopped: a later call must not wait for it
    std::rethrow_exception(failure_);
  }
  if (sizes_[index] == 0) at_end_ = true;
  return {buffers_[index].data(), sizes_[index]};
}

}  // namespace mess2rc
