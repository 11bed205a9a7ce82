// The conversion pass as the command line shows it: a progress bar on
// standard error, drawn only when standard error is a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "conversion/conversion_view.h"

namespace mess2rc {

class TerminalView : public ConversionView {
 public:
  TerminalView(bool show_progress, const std::atomic<bool>& interrupted)
      : show_progress_(show_progress), interrupted_(interrupted) {}

  void show_extract_mark() override {}
  void enable_rom_list() override {}
  void set_progress_min(std::int64_t value) override { min_ = value; }
  void set_progress_max(std::int64_t value) override { max_ = value; }
  void set_progress_value(std::int64_t value) override;
  void repaint_window() override {}
  void add_rom_row(std::int64_t, const RomListRow&) override {}
  void show_save_mark() override {}
  bool stop_requested() const override { return interrupted_.load(std::memory_order_relaxed); }

  // Removes the bar, so that the closing line starts on a clean line.
  void finish();

 private:
  void draw(std::int64_t value);

  bool show_progress_;
  const std::atomic<bool>& interrupted_;
  bool drawn_ = false;
  std::int64_t min_ = 0;
  std::int64_t max_ = -1;  // unknown until the listing is counted
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace mess2rc
