// What the conversion pass shows while it runs. The wizard's main window
// implements it on its controls (app/main_window), the command line on its
// terminal (cli/), and the tests record every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mess2rc {

// The six texts of one ROM list row, in column order. The views stay valid
// only during the add_rom_row call that receives them.
struct RomListRow {
  std::string_view machine_name;
  std::string_view clone_of;  // the merge value, or "NA"
  std::string_view description;
  std::string_view rom_name;
  std::string_view rom_size;
  std::string_view rom_crc;
};

// What the progress values count: the listing's lines (read from a pipe,
// with no maximum), the bytes of the listing file taken so far (its lines
// are not counted first: each call is one more line), or, for a compressed
// listing, the bytes read of its file.
enum class ProgressUnit { lines, listing_bytes, compressed_bytes };

class ConversionView {
 public:
  virtual ~ConversionView() = default;

  virtual void show_extract_mark() = 0;
  virtual void enable_rom_list() = 0;
  virtual void set_progress_min(std::int64_t value) = 0;
  virtual void set_progress_max(std::int64_t value) = 0;
  // Called before the maximum is set when the values are not lines.
  virtual void set_progress_unit(ProgressUnit) {}
  // Called once per listing line: with 1, 2, ... N, or the bytes taken so
  // far (for the listing's bytes, up to the maximum with the last line).
  virtual void set_progress_value(std::int64_t value) = 0;
  virtual void repaint_window() = 0;
  // position counts from 1, in listing order.
  virtual void add_rom_row(std::int64_t position, const RomListRow& row) = 0;
  virtual void show_save_mark() = 0;

  // Asked between lines and once more before the data file replaces the old
  // one; true stops the pass with an error and leaves the old file as it was.
  virtual bool stop_requested() const { return false; }

  // Another run is writing into the data file's folder: this one waits for
  // it to end before it writes (see FolderLock). Told once.
  virtual void waiting_for_other_run(const std::string& folder) { (void)folder; }
};

}  // namespace mess2rc
