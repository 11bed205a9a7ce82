// What the tests share: a scratch folder, whole-file reads and writes, and a
// ConversionView that records every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/conversion_view.h"

namespace mess2rc::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with name by the platform's separator.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
void make_dir(const std::string& path);
bool is_regular_file_at(const std::string& path);
// Names of the entries of a folder, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);

// Whether the process that writes the heartbeat file (a stand-in emulator,
// or a script, that put its process id on the file's first line) has ended,
// or ends within limit: a wait on the process itself, not on the file. False
// when the file names no process.
bool heartbeat_writer_ends(const std::string& heartbeat, std::chrono::milliseconds limit);

struct RecordedRow {
  std::int64_t position;
  std::vector<std::string> texts;
};

class RecordingView : public ConversionView {
 public:
  void show_extract_mark() override { events.push_back("extract_mark"); }
  void enable_rom_list() override { events.push_back("enable_list"); }
  void set_progress_min(std::int64_t v) override { events.push_back("min " + std::to_string(v)); }
  void set_progress_max(std::int64_t v) override {
    progress_max = v;
    events.push_back("max " + std::to_string(v));
  }
  void set_progress_unit(ProgressUnit unit) override {
    events.push_back(unit == ProgressUnit::listing_bytes      ? "unit listing_bytes"
                     : unit == ProgressUnit::compressed_bytes ? "unit compressed_bytes"
                                                              : "unit lines");
  }
  void set_progress_value(std::int64_t v) override { values.push_back(v); }
  void repaint_window() override { events.push_back("repaint"); }
  void add_rom_row(std::int64_t position, const RomListRow& row) override {
    rows.push_back(
        {position,
         {std::string(row.machine_name), std::string(row.clone_of), std::string(row.description),
          std::string(row.rom_name), std::string(row.rom_size), std::string(row.rom_crc)}});
  }
  void show_save_mark() override { events.push_back("save_mark"); }

  std::vector<std::string> events;  // every call but values and rows, in order
  std::vector<std::int64_t> values;
  std::vector<RecordedRow> rows;
  std::int64_t progress_max = -1;
};

// The game rows of a data file (the lines after the ten header lines),
// without their CR LF.
std::vector<std::string> game_rows(const std::string& data_file_bytes);

}  // namespace mess2rc::testing
