// Ctrl+C, a closed terminal or console, a plain kill: instead of dying on the
// spot, the command line is told (on another thread), stops the emulator and
// unwinds, so that no temporary data file or work file stays behind.
#pragma once

namespace mess2rc {

// Throws Error when the watch cannot be set up (no thread to be had).
void watch_for_interrupts(void (*on_interrupt)());

// Called once the run has cleaned up: Windows ends the process as soon as a
// handler for a closed console, a logoff or a shutdown returns, so that
// handler waits for this.
void interrupt_cleanup_done();

}  // namespace mess2rc
