// An arbitrary byte string as a whole listing: written to a file and converted
// as the command line does, then held against the plain model of
// listing_model.h, which reads the same bytes without the production code:
// converted or refused (and why), the data file's bytes, the list, the
// progress, the separator warnings, the earlier data file kept on a refusal.
// The line splitting and the completeness rule are also held against the
// model with tiny blocks and a tiny line limit, where every block boundary
// and every cut line falls somewhere new.
//
// An input that starts with the byte 0x7F is stretched past the pass's line
// limit: the rest, with its second byte repeated listing_line_limit times
// inserted at a place the first byte picks. No fuzzer writes 4 MiB inputs by
// itself, and that is where the pass cuts lines.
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

#include "base/error.h"
#include "base/file_io.h"
#include "conversion/compressed_listing.h"
#include "conversion/conversion_pass.h"
#include "conversion/conversion_view.h"
#include "conversion/data_file.h"
#include "conversion/line_source.h"
#include "conversion/listing_end.h"
#include "fuzz/listing_model.h"

namespace {

namespace fs = std::filesystem;
using namespace mess2rc;
using listing_model::Pass;

void check(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "conversion_fuzzer: the pass and the model disagree: %s\n", rule);
  std::abort();
}

class Recorder : public ConversionView {
 public:
  void show_extract_mark() override {}
  void enable_rom_list() override {}
  void set_progress_min(std::int64_t) override {}
  void set_progress_max(std::int64_t v) override { max = v; }
  void set_progress_value(std::int64_t v) override {
    in_order = in_order && v >= last_value && v <= max;
    last_value = v;
    ++values;
  }
  void repaint_window() override {}
  void add_rom_row(std::int64_t position, const RomListRow& row) override {
    in_order = in_order && position == static_cast<std::int64_t>(rows.size()) + 1;
    rows.push_back(std::string(row.machine_name) + '|' + std::string(row.clone_of) + '|' +
                   std::string(row.description) + '|' + std::string(row.rom_name) + '|' +
                   std::string(row.rom_size) + '|' + std::string(row.rom_crc));
  }
  void show_save_mark() override {}

  std::int64_t max = -1;
  std::int64_t values = 0;  // how many were told
  std::int64_t last_value = 0;
  bool in_order = true;  // progress values rise up to the maximum; list positions 1, 2, ...
  std::vector<std::string> rows;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The listing and the data file of each input, removed when the run ends
// (up to 4 MiB each, in memory on /dev/shm); a crash leaves them to look at.
class WorkDir {
 public:
  WorkDir() {
    const fs::path shm = "/dev/shm";  // no disk flush per input
    path_ = (fs::is_directory(shm) ? shm : fs::temp_directory_path()) /
            ("mess2rc-fuzz-" + std::to_string(getpid()));
    fs::create_directory(path_);
  }
  ~WorkDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& work_dir() {
  static const WorkDir dir;
  return dir.path();
}

// The line source and the completeness rule with tiny blocks and a tiny line
// limit, against the model's splitting and rule with the same limit.
void check_small_limits(const std::string& path, std::string_view bytes) {
  // Tiny blocks, but not so tiny that a big input takes thousands of reads.
  const std::size_t block = std::max<std::size_t>(1 + bytes.size() % 7, bytes.size() / 64);
  const std::size_t limit = 1 + bytes.size() % 5;
  const std::vector<listing_model::Line> expected = listing_model::split_lines(bytes, limit);
  InputFile input(path);
  LineSource source(input, block, limit);
  ListingEnd end;
  std::string_view line;
  std::size_t k = 0;
  while (source.next(line)) {
    check(k < expected.size(), "no more lines than the model's (small blocks)");
    check(line == expected[k].kept, "a line is the model's, cut at the limit");
    check(source.cut_short() == expected[k].cut, "a line is flagged cut short when it is");
    end.feed(line, source.cut_short());
    ++k;
  }
  check(k == expected.size() && source.bytes_read() == bytes.size(), "every line and byte read");
  check(end.reason() == listing_model::incomplete_reason(expected),
        "complete or not, and why (lines cut short)");
}

std::string stretched(std::string_view data) {
  if (data.size() < 3 || data[0] != '\x7f') return std::string(data);
  const std::string_view rest = data.substr(3);
  const std::size_t at = static_cast<unsigned char>(data[1]) % (rest.size() + 1);
  return std::string(rest.substr(0, at)) + std::string(listing_line_limit, data[2]) +
         std::string(rest.substr(at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = stretched(std::string_view(reinterpret_cast<const char*>(data), size));
  // The model knows plain listings; one that starts as a compressed stream
  // or an archive does is read through the library instead, and one that
  // starts as a form mess2rc does not read is refused by its name.
  if (compression_of(bytes) != Compression::none || !unread_form_of(bytes).empty()) return 0;
  const fs::path listing = work_dir() / "GameList.xml";
  const fs::path output = work_dir() / "out.dat";
  write_file(listing, bytes);
  // An earlier data file of ours, which a refused listing must leave as it
  // was (another program's would be kept aside).
  const std::string earlier = std::string(data_file_header()) + "an earlier row\r\n";
  write_file(output, earlier);

  Recorder view;
  ConversionOptions options;
  options.listing = listing.string();
  options.output = output.string();
  std::string error;
  ConversionResult result;
  try {
    result = convert_listing(view, options);
  } catch (const Error& e) {
    error = e.what();
  }

  const Pass expected = listing_model::convert(bytes, listing_line_limit);
  switch (expected.outcome) {
    case Pass::Outcome::converted:
      check(error.empty(), "a complete listing is converted");
      check(read_file(output) == std::string(data_file_header()) + expected.data_file,
            "the data file's bytes");
      check(result.lines_read == expected.lines, "lines read");
      check(result.rows_written == static_cast<std::int64_t>(expected.list.size()), "rows counted");
      break;
    case Pass::Outcome::incomplete:
      check(error.find(" is incomplete (" + expected.reason + "): the data file was not changed") !=
                std::string::npos,
            "an incomplete listing is refused, with its reason");
      break;
    case Pass::Outcome::not_one_a_line:
      check(error.find(" is not written one element a line, as the emulator writes it (its end "
                       "tag </") != std::string::npos,
            "a listing on one line is refused as such");
      break;
    case Pass::Outcome::cut_value_line:
      check(
          error.starts_with("line " + std::to_string(expected.failed_line) + " of the listing ") &&
              error.find("longer than") != std::string::npos,
          "a machine, description or ROM line cut short is refused, naming its line");
      break;
    case Pass::Outcome::not_a_listing:
      check(error.find("not an emulator's -listxml listing: the data file was not changed") !=
                std::string::npos,
            "another document is refused at its root element");
      break;
    case Pass::Outcome::no_rom:
      check(error.find(" holds no ROM image") != std::string::npos,
            "a listing without a ROM line is refused");
      break;
  }
  if (expected.outcome != Pass::Outcome::converted)
    check(read_file(output) == earlier, "a refused listing leaves the earlier data file");

  const std::int64_t max = bytes.empty() ? -1 : static_cast<std::int64_t>(bytes.size());
  check(view.max == max, "the progress maximum is the listing's size");
  check(view.in_order && view.values == expected.lines, "one progress value per line read");
  check(expected.outcome != Pass::Outcome::converted || view.last_value == max,
        "the last line's progress value is the listing's size");
  check(view.rows == expected.list, "the list's rows");
  check(!error.empty() ||
            (result.split_rows == static_cast<std::int64_t>(expected.separator_lines.size()) &&
             result.first_split_line ==
                 (expected.separator_lines.empty() ? 0 : expected.separator_lines.front())),
        "the rows a reader would split, counted, and the first's line");

  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(work_dir())) entries += e.is_regular_file() ? 1 : 0;
  check(entries == 2, "no temporary file is left beside the data file");

  check_small_limits(listing.string(), bytes);

  return 0;
}
