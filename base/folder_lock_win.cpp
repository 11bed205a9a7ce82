#include <windows.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/folder_lock.h"
#include "base/path.h"
#include "base/text.h"

namespace mess2rc {

FolderLock::FolderLock(const std::string& path, const std::function<void()>& on_wait,
                       const std::function<bool()>& stop_requested) {
  // A device or a pipe is written in place, never replaced: no lock.
  if (path == "-" || path.empty() || (path_exists(path) && !is_regular_file(path))) return;
  const std::string folder = folder_of(path);
  FileIdentity identity;
  if (!file_identity(folder, identity)) return;
  const std::wstring name = L"Local\\mess2rc-folder-" + std::to_wstring(identity.volume) + L"-" +
                            std::to_wstring(identity.file);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex) return;
  DWORD got = WaitForSingleObject(mutex, 0);
  if (got == WAIT_TIMEOUT) {
    if (on_wait) on_wait();
    // The mutex tells no one of a stop: it is asked a few times a second.
    while ((got = WaitForSingleObject(mutex, 200)) == WAIT_TIMEOUT) {
      if ((stop_requested && stop_requested()) || blocking_waits_ended()) {
        CloseHandle(mutex);
        throw Error("stopped while it waited for the other run into " + folder +
                    " to end; the data file was not changed");
      }
    }
  }
  // WAIT_ABANDONED: the other run ended without letting go (it was killed);
  // the mutex is ours all the same.
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

FolderLock::~FolderLock() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace mess2rc
