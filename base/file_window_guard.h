// The views a fault handler may find a fault in, shared by the platforms.
#pragma once

#include <atomic>
#include <cstddef>

#include "base/file_window.h"

namespace mess2rc {

struct FileWindow::Guard {
  std::atomic<bool> taken{false};
  std::atomic<char*> base{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<std::atomic<bool>*> lost{nullptr};
  std::atomic<bool> replaced{false};  // the view's pages are now plain zeros
};

// Installs, once per process, the handler that keeps a view's lost pages
// from ending the program (each platform has its own).
void guard_views();
// A free entry, or null when as many views are already open (not guarded
// then, so not viewed: the file is read instead).
FileWindow::Guard* take_guard();
void release_guard(FileWindow::Guard* guard);
// The entry whose view holds address; null when none does. Safe in a signal
// handler: atomics only.
FileWindow::Guard* guard_holding(const void* address);

}  // namespace mess2rc
