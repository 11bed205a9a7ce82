/*
 * Finds the lines that the inline loop of LineSource::next leaves: those that run across blocks,
 * lie in a block's tail, pass the limit or end in a CR at the block's edge. next_slow takes blocks
 * from refill and line ends from next_line_end, and shares pos_, mask_ and mask_base_ with the
 * inline loop, so that either goes on where the other stopped. A line that lies within one block
 * is given as a view of it, while one that spans blocks is gathered in carry_, which is emptied
 * only at the next call.
 */
#include "conversion/line_source.h"

#include <algorithm>
#include <cstring>

namespace mess2rc {
namespace {

using line_source_detail::line_end_mask;
using line_source_detail::mask_width;

int lowest_bit(std::uint64_t mask) { return __builtin_ctzll(mask); }

}  // namespace

LineSource::LineSource(InputFile& input, std::size_t block_size, std::size_t line_limit)
    : reader_(std::make_unique<BlockReader>(input, block_size)),
      blocks_(*reader_),
      line_limit_(line_limit) {}

// The block source is held by reference, so it must outlive this object.
LineSource::LineSource(BlockSource& blocks, std::size_t line_limit)
    : blocks_(blocks), line_limit_(line_limit) {}

// Needs end_ - base to be at most 64: in a 70-byte block, base 64 copies 6 bytes and leaves 58
// zeros.
std::uint64_t LineSource::tail_mask(std::size_t base) const {
  // The block's last bytes, followed by bytes that hold no line end.
  char tail[mask_width] = {};
  std::memcpy(tail, block_ + base, end_ - base);
  return line_end_mask(tail);
}

// With a limit of 10 and 8 bytes carried, 5 more add only 2 and mark the line cut; filling the
// limit exactly does not.
void LineSource::keep(const char* data, std::size_t size) {
  const std::size_t room = line_limit_ - carry_.size();
  if (size > room) {
    size = room;
    carry_cut_short_ = true;
  }
  carry_.append(data, size);
}

bool LineSource::refill() {
  if (on_block_) on_block_();
  const std::span<const char> block = blocks_.next();
  const std::size_t n = block.size();
  block_ = block.data();
  bytes_read_ += n;
  pos_ = 0;
  end_ = n;
  mask_base_ = 0;
  mask_ = 0;
  if (n == 0) return false;
  mask_ = n >= mask_width ? line_end_mask(block_) : tail_mask(0);
  return true;
}

// Uses up the bit of the end it returns, so the caller must move pos_ past it; end_ means that the
// block holds no more.
std::size_t LineSource::next_line_end() {
  for (;;) {
    while (mask_ != 0) {
      const std::size_t at = mask_base_ + static_cast<std::size_t>(lowest_bit(mask_));
      mask_ &= mask_ - 1;
      if (at >= pos_) return at;  // an LF already taken as part of CR LF is passed over
    }
    mask_base_ += mask_width;
    if (mask_base_ >= end_) {
      mask_base_ = end_;
      return end_;
    }
    mask_ = end_ - mask_base_ >= mask_width ? line_end_mask(block_ + mask_base_)
                                            : tail_mask(mask_base_);
  }
}

bool LineSource::next_slow(std::string_view& line) {
  if (clear_carry_) {
    carry_.clear();
    clear_carry_ = false;
  }
  for (;;) {
    if (pos_ == end_) {
      if (!at_end_ && refill()) continue;
      at_end_ = true;
      if (!carrying_) return false;
      carrying_ = false;
      clear_carry_ = true;
      line = carry_;
      cut_short_ = carry_cut_short_;
      carry_cut_short_ = false;
      return true;
    }
    const char* data = block_;
    // Checked only once a byte is there to look at, since the LF may open the next block.
    if (pending_cr_) {
      pending_cr_ = false;
      if (data[pos_] == '\n') ++pos_;
      continue;
    }
    const std::size_t e = next_line_end();
    if (skipping_) {
      pos_ = e;
      if (e == end_) continue;
      skipping_ = false;
      pass_line_end(e);
      continue;
    }
    if (e == end_) {
      keep(data + pos_, end_ - pos_);
      pos_ = end_;
      // A line of just the limit waits here: if the next block opens with its end, it is given
      // whole.
      if (!carry_cut_short_) {
        carrying_ = true;
        continue;
      }
      // The limit is reached: the line is given now, and the rest of it
      // passed over as it comes.
      carrying_ = false;
      clear_carry_ = true;
      skipping_ = true;
      line = carry_;
      cut_short_ = true;
      carry_cut_short_ = false;
      return true;
    }
    if (carrying_) {
      keep(data + pos_, e - pos_);
      carrying_ = false;
      clear_carry_ = true;
      line = carry_;
      cut_short_ = carry_cut_short_;
      carry_cut_short_ = false;
    } else {
      const std::size_t length = e - pos_;
      cut_short_ = length > line_limit_;
      line = std::string_view(data + pos_, cut_short_ ? line_limit_ : length);
    }
    pass_line_end(e);
    return true;
  }
}

// The LF's bit may stay in mask_; next_line_end drops it as lying before pos_.
void LineSource::pass_line_end(std::size_t at) {
  pos_ = at + 1;
  if (block_[at] != '\r') return;
  // CR LF is one end; a CR at the block's end, its LF perhaps in the next.
  if (pos_ == end_)
    pending_cr_ = true;
  else if (block_[pos_] == '\n')
    ++pos_;
}

}  // namespace mess2rc
