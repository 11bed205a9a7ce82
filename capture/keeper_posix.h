#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The last cover of a capture on Linux: should mess2rc be killed outright,
// a keeper process stops what the emulator started.
namespace mess2rc::keeper {

// A process known by its number and the time it started (clock ticks since
// boot), which tells it from a later one that got the same number.
struct Process {
  std::int64_t pid = 0;
  std::uint64_t started = 0;
};

// When the process started, or 0 once it has ended. Safe in a forked child.
std::uint64_t start_time_of(pid_t pid);

// Called, where given, between the checks of a process and the signal that
// stops it: a test puts another process at its number there.
using BeforeSignal = void (*)(pid_t pid);

// Where the run's processes were last looked for: processes that started
// since then and whose parent ended may be the run's without being known.
struct Orphans {
  pid_t parent = 0;  // who got them: the keeper's own parent, once ours ended
  std::uint64_t since = 0;
};

// Stops, then kills, every process of the user running that carries `mark`
// (a whole entry of its environment) and is one of `roots`, or descends from
// one (through the parents /proc shows), or is in a process group a root
// leads, or is one of `orphans`. Each is taken by a pidfd before it is
// checked and signalled through that pidfd, so a process that took the
// number of one that ended is never hit. Stopped first, none can start
// anything unseen while the others are found. Returns how many were killed.
// Uses no memory but its own mappings: safe in a forked copy of a process
// with threads.
int sweep(const char* mark, std::size_t mark_size, const Process* roots, std::size_t root_count,
          Orphans orphans = {}, BeforeSignal before_signal = nullptr);

// The time a process starting now would show (see start_time_of).
std::uint64_t now_as_start_time();

// In a child after fork (async-signal-safe calls only): default handling of
// every signal and an empty mask, whatever the parent set.
void default_signals();

// The keeper: a copy of this process (no program started, so nothing of the
// run shows in any command line) that learns the run's processes through a
// pipe only we write to and, once the pipe closes, however we ended, sweeps
// them with the run's mark.
struct Keeper {
  pid_t pid = -1;
  int pipe = -1;  // the write end; closing it sets the keeper to work
};

// Started before the emulator; a keeper that cannot start costs only this
// last cover, never the run. Only Linux has one (elsewhere no /proc tells
// who carries the mark); a kernel without pidfds (before 5.3) signals by
// number after the checks.
Keeper start(const std::string& mark);

// Tells the keeper of a process of the run; never blocks. Safe in a forked
// child. A process numbered 0 tells when the run's processes were last
// looked for (its start time); -1, that the run ends in order.
void record(int pipe, Process process);

// Tells the keeper that the run ends in order and closes the pipe: its
// sweep begins, and the run goes on meanwhile.
void release(Keeper& keeper);

// Releases the keeper, if that is not done, and awaits its sweep.
void finish(Keeper& keeper);

}  // namespace mess2rc::keeper
