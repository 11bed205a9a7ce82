// An arbitrary byte string as a whole listing: written to a file and converted
// as the command line does, then checked against a plain reading of the same
// bytes (split by hand, each line through the reader). Also splits the bytes
// with tiny blocks and a tiny line limit, where every block boundary and every
// cut line falls somewhere new.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion_pass.h"
#include "conversion/conversion_view.h"
#include "conversion/data_file.h"
#include "base/error.h"
#include "base/file_io.h"
#include "conversion/line_source.h"
#include "conversion/listing_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace mess2rc;

void check(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "conversion_fuzzer: broken rule: %s\n", rule);
  std::abort();
}

class Recorder : public ConversionView {
 public:
  void show_extract_mark() override {}
  void enable_rom_list() override {}
  void set_progress_min(std::int64_t) override {}
  void set_progress_max(std::int64_t v) override { max = v; }
  void set_progress_value(std::int64_t v) override {
    check(v == ++values, "progress values go 1, 2, ... one per line");
  }
  void repaint_window() override {}
  void add_rom_row(std::int64_t position, const RomListRow& row) override {
    check(position == static_cast<std::int64_t>(rows.size()) + 1, "list rows are numbered from 1");
    rows.push_back(std::string(row.machine_name) + '|' + std::string(row.clone_of) + '|' +
                   std::string(row.description) + '|' + std::string(row.rom_name) + '|' +
                   std::string(row.rom_size) + '|' + std::string(row.rom_crc));
  }
  void show_save_mark() override {}

  std::int64_t max = -1;
  std::int64_t values = 0;
  std::vector<std::string> rows;
};

// A line ends at CR LF, a lone CR or a lone LF; a last line without an end
// still counts.
std::vector<std::string_view> split_by_hand(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.push_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

// The data file's lines after the header, without their CR LF.
std::vector<std::string> game_rows_of(const std::string& bytes) {
  const std::string_view header = data_file_header();
  check(bytes.compare(0, header.size(), header) == 0, "the data file starts with the header");
  std::vector<std::string> rows;
  std::size_t pos = header.size();
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", pos);
    check(end != std::string::npos, "every row ends in CR LF");
    rows.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  return rows;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const fs::path& work_dir() {
  static const fs::path dir = [] {
    const fs::path shm = "/dev/shm";  // no disk flush per input
    fs::path d = (fs::is_directory(shm) ? shm : fs::temp_directory_path()) /
                 ("mess2rc-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void check_line_source(const std::string& path, std::string_view bytes,
                       const std::vector<std::string_view>& lines) {
  // Tiny blocks, but not so tiny that a big input takes thousands of reads.
  const std::size_t block = std::max<std::size_t>(1 + bytes.size() % 7, bytes.size() / 64);
  const std::size_t limit = 1 + bytes.size() % 5;
  InputFile input(path);
  LineSource source(input, block, limit);
  std::string_view line;
  std::size_t k = 0;
  while (source.next(line)) {
    check(k < lines.size(), "no more lines than by hand (small blocks)");
    const std::string_view whole = lines[k++];
    check(line == whole.substr(0, limit), "a line is the hand-split one, cut at the limit");
    check(source.cut_short() == (whole.size() > limit), "a line is flagged cut short when it is");
  }
  check(k == lines.size() && source.bytes_read() == bytes.size(), "every line and byte read");
  InputFile again(path);
  const LineCount count = count_input_lines(again, block);
  check(count.lines == static_cast<std::int64_t>(lines.size()) && count.bytes == bytes.size(),
        "counting agrees with splitting (small blocks)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path listing = work_dir() / "GameList.xml";
  const fs::path output = work_dir() / "out.dat";
  {
    std::ofstream out(listing, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::error_code ignored;
  fs::remove(output, ignored);

  Recorder view;
  ConversionOptions options;
  options.listing = listing.string();
  options.output = output.string();
  std::vector<std::int64_t> separator_lines;
  options.on_separator_in_value = [&](std::int64_t line) { separator_lines.push_back(line); };
  ConversionResult result;
  try {
    result = convert_listing(view, options);
  } catch (const Error&) {
    check(size == 0, "only an empty listing fails");
    check(!fs::exists(output), "a failed run writes no data file");
    return 0;
  }

  const std::vector<std::string_view> lines = split_by_hand(bytes);
  const auto n = static_cast<std::int64_t>(lines.size());
  check(result.lines_read == n && view.max == n && view.values == n,
        "progress maximum and last value are the number of lines");

  // The same lines through the reader, one entry for the pass.
  ListingEntry entry;
  std::vector<std::string> expected_rows, expected_list;
  std::vector<std::int64_t> expected_separator_lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineKind kind = read_listing_line(lines[i], entry);
    if (!is_rom_line(kind)) continue;
    expected_rows.push_back(format_game_row(entry, kind));
    const std::string clone_of = kind == LineKind::rom_with_merge ? entry.merge_name : "NA";
    expected_list.push_back(entry.machine_name + '|' + clone_of + '|' + entry.description + '|' +
                            entry.rom_name + '|' + entry.rom_size + '|' + entry.rom_crc);
    std::size_t separators = 0;
    for (const char c : expected_rows.back()) separators += c == field_separator;
    if (separators != 10) expected_separator_lines.push_back(static_cast<std::int64_t>(i) + 1);
  }
  check(game_rows_of(read_file(output)) == expected_rows, "the data file holds the expected rows");
  check(view.rows == expected_list, "the list holds the expected rows");
  check(result.rows_written == static_cast<std::int64_t>(expected_rows.size()), "rows counted");
  check(separator_lines == expected_separator_lines, "the separator warnings name the lines");

  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(work_dir())) entries += e.is_regular_file() ? 1 : 0;
  check(entries == 2, "no temporary file is left beside the data file");

  check_line_source(listing.string(), bytes, lines);
  return 0;
}
