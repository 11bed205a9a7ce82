/*
 * Gathers progress and rows from the threads of a run for the window to read. Most updates go
 * through change(), which edits the record under the mutex and then wakes the window; the value
 * and line count are atomics that progress() merges into its copy. Rows of the main data file go
 * straight to the row store, while those of a software list wait in pending_ until list_ended
 * passes them on or drops them.
 */
#include "app/wizard_run.h"

#include <utility>

namespace mess2rc {

// Keeps a reference to rows, so the store must outlive this object.
WizardRun::WizardRun(RomRowStore& rows, std::function<void()> wake)
    : rows_(rows), wake_(std::move(wake)) {}

template <class Change>
void WizardRun::change(Change&& apply) {
  {
    std::lock_guard lock(mutex_);
    apply(progress_);
  }
  // Runs after the lock is released: a wake that led straight to progress() on this thread would
  // otherwise lock mutex_ twice.
  wake_();
}

RunProgress WizardRun::progress() const {
  std::lock_guard lock(mutex_);
  RunProgress copy = progress_;
  copy.value = value_.load(std::memory_order_relaxed);
  copy.lines = lines_.load(std::memory_order_relaxed);
  return copy;
}

void WizardRun::lists_starting() {
  change([](RunProgress& p) {
    p.lists_running = true;
    p.lists_ended = 0;
  });
}

void WizardRun::show_extract_mark() {
  change([](RunProgress& p) { p.extract_mark = true; });
}

void WizardRun::enable_rom_list() {
  change([](RunProgress& p) { p.list_enabled = true; });
}

void WizardRun::set_progress_min(std::int64_t value) {
  // Does not wake the window, which sees the value at its next sync.
  std::lock_guard lock(mutex_);
  progress_.min = value;
}

void WizardRun::set_progress_max(std::int64_t value) {
  change([value](RunProgress& p) {
    p.max = value;
    p.counting = true;
  });
}

void WizardRun::set_progress_unit(ProgressUnit unit) {
  std::lock_guard lock(mutex_);
  progress_.unit = unit;
}

void WizardRun::set_progress_value(std::int64_t value) {
  // Once lines come, no other run is waited for.
  if (waiting_.load(std::memory_order_relaxed)) {
    // waiting_ mirrors progress_.waiting, so only the first line after a wait takes the lock.
    waiting_ = false;
    std::lock_guard lock(mutex_);
    progress_.waiting = false;
  }
  value_.store(value, std::memory_order_relaxed);
  // Only the worker tells values: no locked increment is needed.
  lines_.store(lines_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void WizardRun::add_rom_row(std::int64_t position, const RomListRow& row) {
  rows_.insert(position, row);
}

void WizardRun::show_save_mark() {
  change([](RunProgress& p) { p.save_mark = true; });
}

void WizardRun::emulator_running(std::chrono::milliseconds elapsed, std::uint64_t listing_bytes) {
  change([&](RunProgress& p) {
    p.emulator_elapsed_ms = elapsed.count();
    p.listing_bytes = listing_bytes;
    p.emulator_reported = true;
  });
}

void WizardRun::waiting_for_other_run(const std::string& folder) {
  waiting_ = true;
  change([&](RunProgress& p) {
    p.waiting = true;
    p.waiting_folder = folder;
  });
}

void WizardRun::list_started(std::size_t, std::size_t count, const std::string& file) {
  waiting_ = false;
  std::lock_guard lock(mutex_);
  progress_.waiting = false;
  progress_.lists = static_cast<std::int64_t>(count);
  // Keeps what follows the last separator: "hash/nes.xml" gives "nes.xml". Without a separator,
  // npos + 1 wraps to 0 and the whole name stays.
  progress_.list_reading = file.substr(file.find_last_of("\\/") + 1);
}

void WizardRun::list_row(std::size_t index, const SoftwareRow& row) {
  std::lock_guard lock(mutex_);
  // Keyed by index, so lists read at the same time stay apart. The fields are copied into strings
  // because they are kept beyond this call.
  pending_[index].push_back(
      {std::string(row.list_name),
       row.parent == row.software ? std::string("NA") : std::string(row.parent),
       std::string(row.description) + " (" + std::string(row.software) + ")",
       std::string(row.rom_name), std::string(row.size), std::string(row.crc)});
}

void WizardRun::list_ended(std::size_t index, bool written) {
  std::vector<std::array<std::string, 6>> rows;
  {
    std::lock_guard lock(mutex_);
    if (auto found = pending_.find(index); found != pending_.end()) {
      // Moved out under the lock and inserted after it, so other lists can go on adding rows
      // meanwhile.
      rows = std::move(found->second);
      pending_.erase(found);
    }
  }
  // A list that was not written loses its rows here but still counts as ended. The second lists
  // pass always reports false, so it adds no rows.
  if (written)
    for (const auto& row : rows)
      rows_.insert(INT64_MAX, {row[0], row[1], row[2], row[3], row[4], row[5]});
  change([](RunProgress& p) { ++p.lists_ended; });
}

}  // namespace mess2rc
