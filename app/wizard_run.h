// The wizard's side of a run, on the threads that do it: how far the run
// has got, kept in one record that the window reads when it syncs, and the
// rows, put into the window's row store as they come. The window only
// reads; nothing here touches a control.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/rom_row_store.h"
#include "capture/run.h"
#include "softlist/software_lists.h"

namespace mess2rc {

// How far a run has got, as the window shows it.
struct RunProgress {
  bool extract_mark = false;
  bool save_mark = false;
  bool list_enabled = false;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::int64_t value = 0;
  std::int64_t lines = 0;  // the values told: the lines read
  ProgressUnit unit = ProgressUnit::lines;
  bool counting = false;  // the bar's maximum is known
  // While the emulator works, before anything can be counted.
  bool emulator_reported = false;
  std::int64_t emulator_elapsed_ms = 0;
  std::uint64_t listing_bytes = 0;
  // Another run writes into the datas folder, named here: this one waits.
  bool waiting = false;
  std::string waiting_folder;
  // The software lists, read once the main data file is in place.
  bool lists_running = false;
  std::int64_t lists = 0;
  std::int64_t lists_ended = 0;
  std::string list_reading;  // the file name of the list last started
};

class WizardRun final : public RunView, public SoftwareListsView {
 public:
  // wake: asks the window to sync soon (from any thread).
  WizardRun(RomRowStore& rows, std::function<void()> wake);

  // A copy of the record, as it stands.
  RunProgress progress() const;
  // From the window: the run is to stop (the close question's Yes).
  void request_stop() { stop_requested_ = true; }
  // The worker's, before the software lists (and again before their XML
  // data files).
  void lists_starting();

  // What the lists did, for the end step; set by the worker before it tells
  // the window the run has ended.
  SoftwareListsResult lists_result;
  std::string lists_error;  // why no list was converted at all
  // The XML data files written after the RomCenter 2 ones ("both" data
  // files): the Mess one, and the software lists'.
  std::optional<ConversionResult> xml_result;
  std::optional<SoftwareListsResult> xml_lists_result;
  // The lists were stopped (Stop) after writing this many data files.
  std::optional<std::int64_t> lists_stopped_after;

  // RunView (the main data file).
  void show_extract_mark() override;
  void enable_rom_list() override;
  void set_progress_min(std::int64_t value) override;
  void set_progress_max(std::int64_t value) override;
  void set_progress_unit(ProgressUnit unit) override;
  void set_progress_value(std::int64_t value) override;
  void repaint_window() override { wake_(); }
  void add_rom_row(std::int64_t position, const RomListRow& row) override;
  void show_save_mark() override;
  bool stop_requested() const override { return stop_requested_; }
  void emulator_running(std::chrono::milliseconds elapsed, std::uint64_t listing_bytes) override;
  void waiting_for_other_run(const std::string& folder) override;

  // The view of a second pass over the same listing (the XML data file
  // after the RomCenter 2 one): its progress shows, its rows are in the
  // list already.
  ConversionView& second_pass() { return second_pass_; }
  SoftwareListsView& second_lists_pass() { return second_lists_pass_; }

  // SoftwareListsView. The rows of a list are kept until it has converted
  // whole, then go to the row store in one piece, so that the rows of lists
  // converted at the same time do not mix and a list that fails shows none.
  void list_started(std::size_t index, std::size_t count, const std::string& file) override;
  void list_row(std::size_t index, const SoftwareRow& row) override;
  void list_ended(std::size_t index, bool written) override;

 private:
  // Changes the record under its lock, then wakes the window.
  template <class Change>
  void change(Change&& apply);

  class SecondPass final : public ConversionView {
   public:
    explicit SecondPass(WizardRun& run) : run_(run) {}
    void show_extract_mark() override {}
    void enable_rom_list() override {}
    void set_progress_min(std::int64_t value) override { run_.set_progress_min(value); }
    void set_progress_max(std::int64_t value) override { run_.set_progress_max(value); }
    void set_progress_unit(ProgressUnit unit) override { run_.set_progress_unit(unit); }
    void set_progress_value(std::int64_t value) override { run_.set_progress_value(value); }
    void repaint_window() override { run_.repaint_window(); }
    void add_rom_row(std::int64_t, const RomListRow&) override {}
    void show_save_mark() override {}
    bool stop_requested() const override { return run_.stop_requested(); }
    void waiting_for_other_run(const std::string& folder) override {
      run_.waiting_for_other_run(folder);
    }

   private:
    WizardRun& run_;
  };

  class SecondListsPass final : public SoftwareListsView {
   public:
    explicit SecondListsPass(WizardRun& run) : run_(run) {}
    void list_started(std::size_t index, std::size_t count, const std::string& file) override {
      run_.list_started(index, count, file);
    }
    void list_ended(std::size_t index, bool) override { run_.list_ended(index, false); }
    bool stop_requested() const override { return run_.stop_requested(); }
    void waiting_for_other_run(const std::string& folder) override {
      run_.waiting_for_other_run(folder);
    }

   private:
    WizardRun& run_;
  };

  RomRowStore& rows_;
  std::function<void()> wake_;
  SecondPass second_pass_{*this};
  SecondListsPass second_lists_pass_{*this};
  std::atomic<bool> stop_requested_{false};
  mutable std::mutex mutex_;
  RunProgress progress_;
  // Told once for each line of the listing: kept apart from the record, so
  // that a line costs no lock.
  std::atomic<std::int64_t> value_{0};
  std::atomic<std::int64_t> lines_{0};
  std::atomic<bool> waiting_{false};
  std::map<std::size_t, std::vector<std::array<std::string, 6>>> pending_;  // under mutex_
};

}  // namespace mess2rc
