#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <mutex>

#include "base/file_window_guard.h"

namespace mess2rc {
namespace {

struct sigaction previous_bus_action {};
std::size_t page_size = 4096;

// A bus error in a view of ours is a page the file no longer holds: zeros
// take the place of the view from that page on, the view is marked, and the
// read that faulted reads them. Any other bus error goes where it went before.
void on_bus_error(int signal, siginfo_t* info, void* context) {
  if (info->si_code > 0) {  // raised by a fault, not sent by kill
    if (FileWindow::Guard* guard = guard_holding(info->si_addr)) {
      char* base = guard->base.load();
      const std::size_t size = guard->size.load();
      const std::size_t into = static_cast<std::size_t>(static_cast<char*>(info->si_addr) - base);
      char* from = base + into / page_size * page_size;
      if (mmap(from, size - static_cast<std::size_t>(from - base), PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        guard->replaced.store(true);
        if (std::atomic<bool>* lost = guard->lost.load()) lost->store(true);
        return;
      }
    }
  }
  const struct sigaction& previous = previous_bus_action;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // As the system would: a fault that comes back now ends the program.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    if (info->si_code <= 0) raise(signal);
  }
}

}  // namespace

void guard_views() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long size = sysconf(_SC_PAGESIZE);
    if (size > 0) page_size = static_cast<std::size_t>(size);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_bus_action);
  });
}

FileWindow::~FileWindow() {
  unmap();
  if (guard_) release_guard(guard_);
}

std::size_t FileWindow::granularity() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

const char* FileWindow::map(std::uint64_t offset, std::size_t size) {
  unmap();
  if (!guard_ || size == 0 ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return nullptr;
  void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, static_cast<int>(file_),
                    static_cast<off_t>(offset));
  if (view == MAP_FAILED) return nullptr;
  return guard(static_cast<char*>(view), size);
}

void FileWindow::unmap() {
  if (!base_) return;
  guard_->base.store(nullptr);
  munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
}

}  // namespace mess2rc
