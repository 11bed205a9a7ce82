#include "conversion/conversion_pass.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include "base/error.h"
#include "conversion/data_file.h"
#include "conversion/line_source.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::game_rows;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_bytes;
using testing::RecordingView;
using testing::ScratchDir;
using testing::write_bytes;

// Two systems; the second has no description line of its own and keeps the
// first one's, as the listing is read line by line.
const std::string listing =
    "<?xml version=\"1.0\"?>\r\n"
    "<mame build=\"0.251\">\r\n"
    "\t<machine name=\"abc\" sourcefile=\"abc.cpp\">\r\n"
    "\t\t<description>Abc Console</description>\r\n"
    "\t\t<rom name=\"abc.bin\" size=\"1024\" crc=\"0f1e2d3c\" sha1=\"00\"/>\r\n"
    "\t\t<rom name=\"abc2.bin\" merge=\"xyz.bin\" size=\"2048\" crc=\"11111111\"/>\r\n"
    "\t</machine>\r\n"
    "\t<machine name=\"def\" cloneof=\"abc\">\r\n"
    "\t\t<rom name=\"def.bin\" size=\"16\" status=\"nodump\"/>\r\n"
    "\t</machine>\r\n"
    "</mame>\r\n";

// Each row starts with the separator byte \xAC, and an absent value leaves its field empty:
// abc.bin has no merge and def.bin no crc, hence the doubled separators. The crc comes before the
// size here, the other way round from the listing. The literals are split after \xAC because a
// following a, b or A would be read as part of the hex escape.
const std::string expected_rows =
    "\xAC"
    "abc\xAC"
    "Abc Console\xAC"
    "abc\xAC"
    "Abc Console\xAC"
    "abc.bin\xAC"
    "0f1e2d3c\xAC"
    "1024\xAC"
    "Abc Console\xAC\xAC\r\n"
    "\xAC"
    "abc\xAC"
    "Abc Console\xAC"
    "abc\xAC"
    "Abc Console\xAC"
    "abc2.bin\xAC"
    "11111111\xAC"
    "2048\xAC"
    "Abc Console\xAC"
    "xyz.bin\xAC\r\n"
    "\xAC"
    "def\xAC"
    "Abc Console\xAC"
    "def\xAC"
    "Abc Console\xAC"
    "def.bin\xAC\xAC"
    "16\xAC"
    "Abc Console\xAC\xAC\r\n";

class ConversionPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // save_datafile refuses a folder without datas, so it has to exist before a test runs.
    testing::make_dir(romcenter.file("datas"));
    write_bytes(listing_path(work.path()), listing);
  }
  std::string data_file() const { return data_file_path(romcenter.path()); }

  ScratchDir romcenter;
  ScratchDir work;
  RecordingView view;
};

TEST_F(ConversionPass, WritesTheDataFileAndReportsEveryLineAndRow) {
  const ConversionResult result = save_datafile(view, romcenter.path(), work.path());

  EXPECT_EQ(read_bytes(data_file()), std::string(data_file_header()) + expected_rows);
  // All 11 lines of the listing count, the XML declaration and the end tags included, while its 3
  // ROM lines give the 3 rows.
  EXPECT_EQ(result.lines_read, 11);
  EXPECT_EQ(result.rows_written, 3);
  EXPECT_EQ(result.data_file, data_file());

  // The listing is read once: its bytes are the bar's range, and each line
  // tells how far into them it ends.
  const auto size = static_cast<std::int64_t>(listing.size());
  EXPECT_EQ(view.progress_max, size);
  // One past each LF, so both bytes of a CR LF belong to the line they end: the first line has 21
  // characters and ends at 23.
  std::vector<std::int64_t> line_ends;
  for (std::size_t at = listing.find('\n'); at != std::string::npos;
       at = listing.find('\n', at + 1))
    line_ends.push_back(static_cast<std::int64_t>(at + 1));
  EXPECT_EQ(view.values, line_ends);
  // The whole sequence is compared, so an added, missing or moved call fails. The bar gets its
  // range before anything is saved, and the list is enabled again as the last step. Lines and rows
  // are kept in the view's values and rows, not here.
  EXPECT_THAT(view.events, ElementsAre("enable_list", "min 0", "extract_mark", "unit listing_bytes",
                                       "max " + std::to_string(size), "repaint", "repaint",
                                       "save_mark", "enable_list"));

  ASSERT_EQ(view.rows.size(), 3u);
  const std::vector<std::string> file_rows = game_rows(read_bytes(data_file()));
  ASSERT_EQ(file_rows.size(), 3u);
  // The list shows NA for a ROM without a merge attribute, where the data file leaves the field
  // empty.
  const std::vector<std::string> clone_of = {"NA", "xyz.bin", "NA"};
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& row = view.rows[k];
    // Positions in the list count from 1.
    EXPECT_EQ(row.position, static_cast<std::int64_t>(k + 1));
    EXPECT_EQ(row.texts[1], clone_of[k]);
    // Row k of the list and of the file come from the same ROM line.
    EXPECT_THAT(file_rows[k], HasSubstr("\xAC" + row.texts[3] + "\xAC" + row.texts[5] + "\xAC" +
                                        row.texts[4] + "\xAC"));
  }
  // def has no description line and shows the one of abc. A missing crc is an empty text here, not
  // NA.
  EXPECT_THAT(view.rows[2].texts, ElementsAre("def", "NA", "Abc Console", "def.bin", "16", ""));
}

// A lone CR that ends the file at a block's end reads as a CR LF until the
// next block says otherwise; there is none, and the bar still ends at the
// file's size, not past it.
TEST_F(ConversionPass, TheLastLineEndsTheBarAtTheFilesSize) {
  const std::string head = "<?xml version=\"1.0\"?>\r<mame build=\"x\">\r\t<machine name=\"a\">\r";
  const std::string tail = "\t\t<rom name=\"r\" size=\"1\"/>\r\t</machine>\r</mame>\r";
  const std::string filler_start = "\t\t<sample name=\"", filler_end = "\"/>\r";
  const std::string text = head + filler_start +
                           std::string(listing_block_size - head.size() - tail.size() -
                                           filler_start.size() - filler_end.size(),
                                       'x') +
                           filler_end + tail;
  ASSERT_EQ(text.size(), listing_block_size);
  write_bytes(listing_path(work.path()), text);
  save_datafile(view, romcenter.path(), work.path());
  ASSERT_EQ(view.values.size(), 7u);
  EXPECT_EQ(view.progress_max, static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(view.values.back(), view.progress_max);
}

TEST_F(ConversionPass, ReplacesAnEarlierFileWholeAndLeavesNoTemporaryFile) {
  write_bytes(data_file(), std::string(data_file_header()) + std::string(5000, 'x'));
  save_datafile(view, romcenter.path(), work.path());
  EXPECT_EQ(read_bytes(data_file()), std::string(data_file_header()) + expected_rows);
  EXPECT_THAT(testing::list_dir(romcenter.file("datas")), ElementsAre("Mess bios v0.88.dat"));
}

// A listing still being written is read as it grows; the extraction mark
// and the bar's maximum come only once its writer has ended.
TEST_F(ConversionPass, ReadsTheListingAsItsWriterWritesIt) {
  const std::size_t half = listing.size() / 2;
  write_bytes(listing_path(work.path()), listing.substr(0, half));
  class AppendingWriter final : public ListingWriter {
   public:
    explicit AppendingWriter(std::function<void()> finish) : finish_(std::move(finish)) {}
    bool wait_for_end(std::chrono::milliseconds) override {
      if (finish_) std::exchange(finish_, nullptr)();
      return true;
    }

   private:
    std::function<void()> finish_;
  } writer([&] {
    EXPECT_THAT(view.events, Not(Contains("extract_mark")));
    std::ofstream(listing_path(work.path()), std::ios::binary | std::ios::app)
        << listing.substr(half);
  });
  save_datafile(view, romcenter.path(), work.path(), &writer);
  EXPECT_THAT(view.events, Contains("extract_mark"));
  EXPECT_EQ(view.progress_max, static_cast<std::int64_t>(listing.size()));
  EXPECT_EQ(read_bytes(data_file()), std::string(data_file_header()) + expected_rows);
}

TEST_F(ConversionPass, FailuresNameThePathAndKeepTheEarlierDataFile) {
  const std::string earlier = "earlier data file\r\n";
  write_bytes(data_file(), earlier);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string romcenter_dir;
    std::string message;
  } cases[] = {
      {"no datas folder", [] {}, work.path(), "has no datas folder"},
      {"no listing", [&] { std::remove(listing_path(work.path()).c_str()); }, romcenter.path(),
       listing_path(work.path())},
      {"empty listing", [&] { write_bytes(listing_path(work.path()), ""); }, romcenter.path(),
       "GameList.xml is incomplete (it is empty): the data file was not changed"},
      {"listing of line ends", [&] { write_bytes(listing_path(work.path()), "\r\n\n"); },
       romcenter.path(), "GameList.xml is incomplete (it holds only blanks and line ends)"},
      {"listing cut short",
       [&] { write_bytes(listing_path(work.path()), listing.substr(0, listing.size() - 9)); },
       romcenter.path(), "GameList.xml is incomplete (it ends before </mame>): the data file"},
      {"text after the listing",
       [&] { write_bytes(listing_path(work.path()), listing + "<mame>\r\n"); }, romcenter.path(),
       "GameList.xml is incomplete (text follows its end tag </mame>)"},
      // Only a listing of systems with ROM images replaces a data file.
      {"a listing without ROM images",
       [&] {
         write_bytes(listing_path(work.path()),
                     "<mame build=\"0.251\">\n<machine name=\"x\">\n</machine>\n</mame>\n");
       },
       romcenter.path(), "GameList.xml holds no ROM image (no line of a rom element)"},
      {"another ROM manager's data file",
       [&] {
         write_bytes(listing_path(work.path()),
                     "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"a\">\n"
                     "<rom name=\"a.bin\" size=\"1\" crc=\"00000000\"/>\n</game>\n"
                     "</datafile>\n");
       },
       romcenter.path(),
       "GameList.xml is a ROM manager's data file (its root element is datafile), not an "
       "emulator's -listxml listing: the data file was not changed"},
      {"a web page",
       [&] { write_bytes(listing_path(work.path()), "<!DOCTYPE html>\n<html>\n</html>\n"); },
       romcenter.path(), "GameList.xml is a web page (its root element is html)"},
      {"a folder in the listing's place",
       [&] {
         std::remove(listing_path(work.path()).c_str());
         testing::make_dir(listing_path(work.path()));
       },
       romcenter.path(), "folder"},
  };
  for (const Case& c : cases) {
    c.arrange();
    RecordingView failing;
    try {
      save_datafile(failing, c.romcenter_dir, work.path());
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
    EXPECT_EQ(read_bytes(data_file()), earlier) << c.what;
    EXPECT_THAT(testing::list_dir(romcenter.file("datas")), ElementsAre("Mess bios v0.88.dat"))
        << c.what;
    EXPECT_EQ(std::count(failing.events.begin(), failing.events.end(), "save_mark"), 0) << c.what;
  }
}

// A line that runs on for hundreds of megabytes (a sparse file, a device of
// zeros) holds neither a stop nor a refusal back until its end: a stop is
// seen between blocks, and a line before the root element that passes the
// line limit is refused once the limit is read.
TEST_F(ConversionPass, ALineThatRunsOnHoldsNothingBack) {
  const std::uint64_t size = std::uint64_t{256} << 20;
  const struct {
    const char* what;
    const char* start;
    const char* message;
  } cases[] = {
      {"a stop", "<mame>\n<machine name=\"a\">\n", "the conversion was stopped"},
      {"no root element", "",
       "is incomplete (a line before its root element is longer than 4 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = listing_path(work.path());
    write_bytes(path, c.start);
    std::filesystem::resize_file(std::filesystem::u8path(path), size);
    class StopOnceAsked : public RecordingView {
     public:
      bool stop_requested() const override { return ++asked > 3; }
      mutable int asked = 0;
    } stopping;
    RecordingView& used = *c.start ? stopping : view;
    const std::string message = [&] {
      try {
        save_datafile(used, romcenter.path(), work.path());
      } catch (const Error& e) {
        return std::string(e.what());
      }
      return std::string("no error");
    }();
    EXPECT_THAT(message, HasSubstr(c.message));
    // Far short of the line's end.
    ASSERT_FALSE(used.values.empty());
    EXPECT_LT(*std::max_element(used.values.begin(), used.values.end()), 16 << 20);
  }
}

TEST_F(ConversionPass, ConvertsToAnyOutputFile) {
  ConversionOptions options;
  options.listing = listing_path(work.path());
  options.output = work.file("out.dat");
  const ConversionResult result = convert_listing(view, options);
  EXPECT_EQ(result.data_file, options.output);
  EXPECT_EQ(read_bytes(options.output), std::string(data_file_header()) + expected_rows);
}

#ifndef _WIN32
TEST_F(ConversionPass, WritesDevicesAndPipesInPlace) {
  ConversionOptions options;
  options.listing = listing_path(work.path());
  options.output = "/dev/null";
  convert_listing(view, options);
  EXPECT_FALSE(testing::is_regular_file_at("/dev/null"));

  const std::string fifo = work.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO is opened without waiting, so its reader comes first: the rows
  // fit in its buffer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  options.output = fifo;
  convert_listing(view, options);
  std::string received(1 << 16, '\0');
  const ssize_t got = read(reader, received.data(), received.size());
  close(reader);
  ASSERT_GT(got, 0);
  received.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(received, std::string(data_file_header()) + expected_rows);
  // With no reader, it is refused at once rather than waited on for good.
  try {
    convert_listing(view, options);
    ADD_FAILURE() << "a FIFO without a reader was written";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("it is a FIFO that no program reads"));
  }
  EXPECT_THAT(testing::list_dir(work.path()), ElementsAre("GameList.xml", "pipe"));
}
#endif

// Every row that a value splits is reported, wherever the value comes from:
// the system's line, its description (for all its rows, and only its own), a
// ROM's line, or the second byte of a character's UTF-8 form written as it
// stands. Decoded, the same character becomes "?" and splits nothing.
TEST_F(ConversionPass, WarnsOfTheSeparatorByteInsideAValue) {
  struct Case {
    const char* name;
    std::string listing;
    TextEncoding text;
    std::vector<std::int64_t> warned;
  };
  const std::string roms = "<rom name=\"r\" size=\"1\"/>\n<rom name=\"s\" size=\"1\"/>\n";
  const std::string clean = "<machine name=\"c\">\n<description>C</description>\n" + roms;
  const std::string not_sign =
      "<mame>\n<machine name=\"a\">\n<description>x\xC2\xACy</description>\n" + roms + "</mame>\n";
  const Case cases[] = {
      {"system name",
       "<mame>\n<machine name=\"a\xAC"
       "b\">\n" +
           roms + clean + "</mame>\n",
       TextEncoding::as_listed,
       {3, 4}},
      {"description",
       "<mame>\n<machine name=\"a\">\n<description>x\xACy</description>\n" + roms + clean +
           "</mame>\n",
       TextEncoding::as_listed,
       {4, 5}},
      {"one ROM",
       "<mame>\n<machine name=\"a\">\n<rom name=\"r\xAC\" size=\"1\"/>\n" + roms + "</mame>\n",
       TextEncoding::as_listed,
       {3}},
      {"not sign in UTF-8, as listed", not_sign, TextEncoding::as_listed, {4, 5}},
      {"not sign in UTF-8, as Windows shows it", not_sign, TextEncoding::windows_1252, {}},
  };
  for (const Case& c : cases) {
    write_bytes(listing_path(work.path()), c.listing);
    ConversionOptions options;
    options.listing = listing_path(work.path());
    options.output = work.file("out.dat");
    options.text = c.text;
    const ConversionResult result = convert_listing(view, options);
    EXPECT_EQ(result.split_rows, static_cast<std::int64_t>(c.warned.size())) << c.name;
    EXPECT_EQ(result.first_split_line, c.warned.empty() ? 0 : c.warned.front()) << c.name;
  }
  EXPECT_THAT(game_rows(read_bytes(work.file("out.dat")))[0], HasSubstr("\xACx?y\xAC"));
}

}  // namespace
}  // namespace mess2rc
