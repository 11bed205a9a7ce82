// Ctrl+C, a closed terminal or a plain kill: instead of dying on the spot,
// the command line is told (on another thread), stops the emulator and
// unwinds, so that no temporary data file or work file stays behind.
#pragma once

namespace mess2rc {

void watch_for_interrupts(void (*on_interrupt)());

}  // namespace mess2rc
