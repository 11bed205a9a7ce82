// The last resort when the system has too little memory (or threads) even to
// throw an exception: that ends in std::terminate, by default an abort with a
// core dump and no word the user can act on. It can happen before main (the
// option parser's static objects) and in any thread.
#include <exception>
#include <new>

#ifdef _WIN32
#include <io.h>
#define MESS2RC_WRITE _write
#else
#include <unistd.h>
#define MESS2RC_WRITE ::write
#endif

#include <cstdlib>
#include <cstring>

namespace {

void write_error(const char* text) {
  (void)!MESS2RC_WRITE(2, text, static_cast<unsigned>(std::strlen(text)));
}

// Nothing here may allocate: the lack of memory is what brought us here.
[[noreturn]] void on_terminate() {
  write_error("mess2rc-cli: the run stopped: the system has not enough memory or threads left");
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      write_error(" (");
      write_error(e.what());
      write_error(")");
    } catch (...) {
    }
  }
  // The data file is replaced by a rename as the last step, so a run that
  // gets here has not replaced it (or has finished it); a run folder left
  // behind is removed by the next run.
  write_error("\n");
  std::_Exit(1);
}

// Set before any other static object of the program is made.
struct InstallTerminateHandler {
  InstallTerminateHandler() { std::set_terminate(on_terminate); }
};
__attribute__((init_priority(101))) const InstallTerminateHandler install_terminate_handler;

}  // namespace
