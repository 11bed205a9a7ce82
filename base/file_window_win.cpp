#include <windows.h>

#include <mutex>

#include "base/file_window_guard.h"

namespace mess2rc {
namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// An in-page error in a view of ours is a page the system could not read
// from the file (a network share gone, a device failing): zeros take the
// place of the view, the view is marked, and the read that failed reads them.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  FileWindow::Guard* guard =
      guard_holding(reinterpret_cast<const void*>(record->ExceptionInformation[1]));
  if (!guard) return EXCEPTION_CONTINUE_SEARCH;
  char* base = guard->base.load();
  const std::size_t size = guard->size.load();
  if (!UnmapViewOfFile(base)) return EXCEPTION_CONTINUE_SEARCH;
  if (VirtualAlloc(base, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) != base)
    return EXCEPTION_CONTINUE_SEARCH;
  guard->replaced.store(true);
  if (std::atomic<bool>* lost = guard->lost.load()) lost->store(true);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void guard_views() {
  static std::once_flag once;
  std::call_once(once, [] { AddVectoredExceptionHandler(1, on_exception); });
}

FileWindow::~FileWindow() {
  unmap();
  if (mapping_) CloseHandle(as_handle(mapping_));
  if (guard_) release_guard(guard_);
}

std::size_t FileWindow::granularity() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

const char* FileWindow::map(std::uint64_t offset, std::size_t size) {
  unmap();
  if (!guard_ || size == 0) return nullptr;
  if (!mapping_) {
    // Made at the first view, not before: while it is open, no one may cut
    // the file short. Sized as the file is now, which views never pass.
    HANDLE mapping = CreateFileMappingW(as_handle(file_), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return nullptr;
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  }
  void* view = MapViewOfFile(as_handle(mapping_), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                             static_cast<DWORD>(offset), size);
  if (!view) return nullptr;
  return guard(static_cast<char*>(view), size);
}

void FileWindow::unmap() {
  if (!base_) return;
  guard_->base.store(nullptr);
  if (guard_->replaced.exchange(false))
    VirtualFree(base_, 0, MEM_RELEASE);
  else
    UnmapViewOfFile(base_);
  base_ = nullptr;
  size_ = 0;
}

}  // namespace mess2rc
