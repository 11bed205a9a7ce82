#include <windows.h>

#include <atomic>

#include "base/error.h"
#include "base/file_io.h"
#include "cli/interrupt.h"

namespace mess2rc {
namespace {

void (*interrupt_handler)() = nullptr;
HANDLE cleanup_done = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  interrupt_handler();
  // Windows ends the process as soon as we return from these (and after
  // some seconds in any case): wait here until the main thread has stopped
  // the emulator and removed the work files.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(cleanup_done, 20000);
  return TRUE;  // handled: the main thread unwinds and exits
}

}  // namespace

void watch_for_interrupts(void (*on_interrupt)()) {
  interrupt_handler = on_interrupt;
  cleanup_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!cleanup_done || !SetConsoleCtrlHandler(on_console_event, TRUE))
    throw Error("cannot watch for Ctrl+C: " + system_error_text(static_cast<int>(GetLastError())) +
                "; the data file was not changed");
}

void interrupt_cleanup_done() {
  if (cleanup_done) SetEvent(cleanup_done);
}

}  // namespace mess2rc
