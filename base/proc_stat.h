// One process as Linux's /proc/<pid>/stat tells it. The keeper reads the file
// itself (capture/keeper_posix.cpp), the Wine watchdog through Wine's drive
// for / (capture/wine_processes_win.cpp): both parse it here.
#pragma once

#include <cstdint>
#include <string_view>

namespace mess2rc {

struct ProcStat {
  unsigned long pid = 0;
  char state = 0;  // 'R', 'S', ..., 'Z' (a zombie), 'X' (dead)
  unsigned long parent = 0;
  unsigned long group = 0;    // the process group
  unsigned long session = 0;  // the session
  std::uint64_t started = 0;  // clock ticks after boot: the process's start
  bool ended() const { return state == 'Z' || state == 'X'; }
};

// "<pid> (<name>) <state> <parent> <group> <session> ... <starttime> ...":
// the name may hold anything, spaces and ')' too, so the fields are counted
// from its last ')'. False for text of any other shape. Allocates nothing
// (the keeper calls it where it may not).
bool parse_proc_stat(std::string_view text, ProcStat& stat);

}  // namespace mess2rc
