#include <windows.h>

#include "cli/interrupt.h"

namespace mess2rc {
namespace {

void (*interrupt_handler)() = nullptr;

BOOL WINAPI on_console_event(DWORD) {
  interrupt_handler();
  return TRUE;  // handled: the main thread unwinds and exits
}

}  // namespace

void watch_for_interrupts(void (*on_interrupt)()) {
  interrupt_handler = on_interrupt;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace mess2rc
