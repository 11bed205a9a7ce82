#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "base/file_io.h"
#include "cli/interrupt.h"

namespace mess2rc {
namespace {

std::atomic<bool> cleanup_done{false};

// Sent to the run's thread to end a wait in a system call (an open of a
// FIFO, a read of a silent pipe): its handler does nothing, and is set
// without SA_RESTART, so the call fails with EINTR.
int wake_signal() { return SIGRTMIN; }

void on_wake(int) {}

}  // namespace

void watch_for_interrupts(void (*on_interrupt)()) {
  // Blocked in every thread (the read-ahead threads inherit the mask) and
  // taken by one that waits for them; the emulator starts with none blocked.
  static sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal_number);
  struct sigaction wake {};
  wake.sa_handler = on_wake;
  sigemptyset(&wake.sa_mask);
  sigaction(wake_signal(), &wake, nullptr);
  const pthread_t run_thread = pthread_self();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &signals, &before);
  try {
    std::thread([on_interrupt, run_thread] {
      int signal_number = 0;
      if (sigwait(&signals, &signal_number) != 0) return;
      on_interrupt();
      end_blocking_waits();
      // Every thread that may wait is woken, again and again until the run
      // has cleaned up: a wake that comes just before a call would start is
      // lost. A further signal is taken at once, and wakes them at once.
      while (!cleanup_done) {
        pthread_kill(run_thread, wake_signal());
        signal_waiting_threads(wake_signal());
        const timespec tick{0, 100'000'000};
        if (sigtimedwait(&signals, nullptr, &tick) > 0) on_interrupt();
      }
    }).detach();
  } catch (const std::system_error& e) {
    // Without the watching thread a blocked Ctrl+C would go unheard.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw Error(std::string("cannot start the thread that watches for Ctrl+C: ") + e.what() +
                " (the system has not enough memory or threads left); the data file was not "
                "changed");
  }
}

void interrupt_cleanup_done() { cleanup_done = true; }

}  // namespace mess2rc
