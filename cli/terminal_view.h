// A run as the command line shows it on standard error, when that is a
// terminal: while the emulator works, one live line (what runs, the seconds
// since it started, the listing written so far); then the conversion's
// progress bar. Each is redrawn in place, as wide as the terminal is at that
// moment, and never as wide as its last column, so that it cannot wrap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/run.h"
#include "conversion/run_report.h"

namespace mess2rc {

class TerminalView : public RunView {
 public:
  // emulator: the emulator's path, named on the live line.
  TerminalView(bool show_progress, const std::atomic<bool>& interrupted, std::string emulator = {})
      : show_progress_(show_progress), interrupted_(interrupted), emulator_(std::move(emulator)) {}

  void show_extract_mark() override {}
  void enable_rom_list() override {}
  void set_progress_min(std::int64_t value) override { min_ = value; }
  void set_progress_max(std::int64_t value) override { max_ = value; }
  void set_progress_unit(ProgressUnit unit) override { unit_ = unit; }
  void set_progress_value(std::int64_t value) override;
  void repaint_window() override {}
  void add_rom_row(std::int64_t, const RomListRow&) override {}
  void show_save_mark() override {}
  bool stop_requested() const override { return interrupted_.load(std::memory_order_relaxed); }
  void emulator_running(std::chrono::milliseconds elapsed, std::uint64_t listing_bytes) override;
  void waiting_for_other_run(const std::string& folder) override;

  // Any other progress text, cut at the left to the terminal's width.
  void show_text(const std::string& text);

  // The terminal's width now (80 when it does not say).
  int columns() const;

  // Removes the line drawn last, so that the closing line starts on a clean
  // line.
  void finish();

 private:
  void draw(const std::string& text, int columns);

  bool show_progress_;
  const std::atomic<bool>& interrupted_;
  std::string emulator_;
  std::mutex mutex_;
  int drawn_columns_ = 0;  // how much of the line the last drawing covered
  std::int64_t min_ = 0;
  std::int64_t max_ = -1;  // unknown until the listing is opened (a pipe's, ever)
  ProgressUnit unit_ = ProgressUnit::lines;
  std::uint64_t calls_ = 0;  // calls with a value in bytes (the lines, for a listing's)
  std::chrono::steady_clock::time_point last_draw_{};
};

// The texts drawn, for a terminal `columns` wide; each fits in columns - 1.
// lines: the lines read so far, told beside a bar over the listing's bytes.
std::string progress_line(std::int64_t value, std::int64_t min, std::int64_t max, int columns,
                          ProgressUnit unit = ProgressUnit::lines, std::int64_t lines = 0);
// A software-list run's bar over all its lists, then the one being read
// (file, its name escaped), cut at the left as the width requires.
std::string softlist_progress_line(double fraction, const std::string& file, int columns);
std::string emulator_line(const std::string& emulator, std::chrono::milliseconds elapsed,
                          std::uint64_t listing_bytes, int columns);

// Writes a report's notes and warnings to standard error, a line each after
// the program's name (a warning marked so), names escaped as on any line, and
// returns its summary lines, each ending in a line feed, for the closing
// lines.
std::string tell_report(const std::vector<ReportLine>& lines);

}  // namespace mess2rc
