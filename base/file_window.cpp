/*
 * Keeps a table of 16 entries in which a fault handler looks up the view that holds an address.
 * Constructing a window claims an entry, guard() publishes a view in it, and release_guard()
 * empties it for reuse.
 */
#include "base/file_window_guard.h"

namespace mess2rc {
namespace {

FileWindow::Guard guards[16];

}  // namespace

FileWindow::Guard* take_guard() {
  for (FileWindow::Guard& guard : guards) {
    bool free = false;
    if (guard.taken.compare_exchange_strong(free, true)) return &guard;
  }
  return nullptr;
}

void release_guard(FileWindow::Guard* guard) {
  guard->base.store(nullptr);
  guard->size.store(0);
  guard->lost.store(nullptr);
  guard->replaced.store(false);
  // Cleared last, so that no other window can claim the entry while it is still being emptied.
  guard->taken.store(false);
}

FileWindow::FileWindow(const InputFile& file) : file_(file.native_handle()) {
  guard_views();
  guard_ = take_guard();
}

const char* FileWindow::guard(char* base, std::size_t size) {
  base_ = base;
  size_ = size;
  guard_->lost.store(&lost_pages_);
  guard_->size.store(size);
  // base goes last: guard_holding() passes over an entry while it is null, and by now size and
  // lost are set.
  guard_->base.store(base);
  return base;
}

FileWindow::Guard* guard_holding(const void* address) {
  const char* at = static_cast<const char*>(address);
  for (FileWindow::Guard& guard : guards) {
    const char* base = guard.base.load();
    if (base && at >= base && at < base + guard.size.load()) return &guard;
  }
  return nullptr;
}

}  // namespace mess2rc
