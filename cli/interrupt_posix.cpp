#include <pthread.h>
#include <signal.h>

#include <thread>

#include "cli/interrupt.h"

namespace mess2rc {

void watch_for_interrupts(void (*on_interrupt)()) {
  // Blocked in every thread (the read-ahead threads inherit the mask) and
  // taken by one that waits for them; the emulator starts with none blocked.
  static sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal_number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([on_interrupt] {
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) == 0) on_interrupt();
  }).detach();
}

void interrupt_cleanup_done() {}

}  // namespace mess2rc
