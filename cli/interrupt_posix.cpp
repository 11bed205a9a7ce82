#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "base/error.h"
#include "cli/interrupt.h"

namespace mess2rc {

void watch_for_interrupts(void (*on_interrupt)()) {
  // Blocked in every thread (the read-ahead threads inherit the mask) and
  // taken by one that waits for them; the emulator starts with none blocked.
  static sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal_number);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &signals, &before);
  try {
    std::thread([on_interrupt] {
      int signal_number = 0;
      while (sigwait(&signals, &signal_number) == 0) on_interrupt();
    }).detach();
  } catch (const std::system_error& e) {
    // Without the watching thread a blocked Ctrl+C would go unheard.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw Error(std::string("cannot start the thread that watches for Ctrl+C: ") + e.what() +
                " (the system has not enough memory or threads left); the data file was not "
                "changed");
  }
}

void interrupt_cleanup_done() {}

}  // namespace mess2rc
