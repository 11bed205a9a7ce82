// A listing converted in parts side by side gives what the whole pass gives:
// the same data file, counts, warnings and errors, wherever it is cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "conversion/conversion_pass.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using testing::read_bytes;
using testing::RecordingView;
using testing::ScratchDir;
using testing::write_bytes;

// The terminal's kind of view: no rows, progress a part at a time.
class PartsView : public RecordingView {
 public:
  bool shows_each_row() const override { return false; }
  void set_progress_part(std::int64_t bytes, std::int64_t lines) override {
    parts.emplace_back(bytes, lines);
    if (after_first_part && parts.size() == 1) after_first_part();
  }
  bool stop_requested() const override {
    return stop_after_parts > 0 && parts.size() >= stop_after_parts;
  }

  std::vector<std::pair<std::int64_t, std::int64_t>> parts;
  std::size_t stop_after_parts = 0;
  std::function<void()> after_first_part;
};

// Systems of every kind the pass meets: with and without a description line
// of their own (one without keeps the one before, so no part starts there),
// parents and BIOSes, values beyond Windows-1252, the separator byte in a
// value, a lossy description with no ROM, lines the reader ignores, blanks.
std::string systems(int count, const std::string& eol) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "\t<machine name=\"m" + n + "\"" + (i % 3 == 1 ? " cloneof=\"m0\" romof=\"m0\"" : "") +
            " sourcefile=\"s.cpp\">" + eol;
    if (i % 5 != 4) {
      const std::string description = i % 11 == 3 ? "Жора " + n : "System " + n;
      text += "\t\t<description>" + description + "</description>" + eol;
    }
    text += "\t\t<year>1984</year>" + eol;
    if (i % 13 == 6) {  // no ROM: its lossy description is never written
      text += "\t</machine>" + eol;
      continue;
    }
    for (int r = 0; r < 1 + i % 3; ++r) {
      const std::string rom = i % 17 == 8 && r == 0 ? "a\xC2\xAC"
                                                      "b"
                                                    : "r" + std::to_string(r);
      text += "\t\t<rom name=\"" + rom + ".bin\"" + (r == 1 ? " merge=\"p.bin\"" : "") +
              " size=\"" + std::to_string(1024 * (r + 1)) + "\" crc=\"0000000" + std::to_string(r) +
              "\"/>" + eol;
    }
    text += "\t\t<device_ref name=\"z80\"/>" + eol;
    if (i % 7 == 2) text += eol;
    text += "\t</machine>" + eol;
  }
  return text;
}

std::string listing_of(int count, const std::string& eol, const std::string& tail = {}) {
  return "<?xml version=\"1.0\"?>" + eol + "<!-- a comment -->" + eol + "<mame build=\"0.251\">" +
         eol + systems(count, eol) + "</mame>" + eol + tail;
}

struct Outcome {
  std::string data_file;
  std::string error;
  std::int64_t lines = 0;
  std::int64_t rows = 0;
  std::int64_t lossy_values = 0;
  std::int64_t first_lossy_line = 0;
  std::vector<std::int64_t> separator_lines;
  bool operator==(const Outcome&) const = default;
};

struct Converted {
  Outcome outcome;
  std::size_t parts = 0;  // progress calls by part
};

// part_size 0: the whole pass, as the wizard's view has it.
Converted convert(const std::string& listing, bool links, TextEncoding text,
                  std::size_t part_size) {
  // One place for every run, which its messages name.
  static const ScratchDir dir;
  write_bytes(dir.file("listing.xml"), listing);
  remove_file(dir.file("out.dat"));
  ConversionOptions options;
  options.listing = dir.file("listing.xml");
  options.output = dir.file("out.dat");
  options.links = links;
  options.text = text;
  options.part_size = part_size;
  Converted converted;
  Outcome& out = converted.outcome;
  options.on_separator_in_value = [&](std::int64_t line) { out.separator_lines.push_back(line); };
  RecordingView whole;
  PartsView in_parts;
  ConversionView& view = part_size == 0 ? static_cast<ConversionView&>(whole) : in_parts;
  try {
    const ConversionResult result = convert_listing(view, options);
    out.data_file = read_bytes(options.output);
    out.lines = result.lines_read;
    out.rows = result.rows_written;
    out.lossy_values = result.lossy_values;
    out.first_lossy_line = result.first_lossy_line;
  } catch (const Error& e) {
    out.error = e.what();
  }
  converted.parts = in_parts.parts.size();
  if (!in_parts.parts.empty() && out.error.empty()) {
    // The last part tells the whole file and all its lines.
    EXPECT_EQ(in_parts.parts.back().first, static_cast<std::int64_t>(listing.size()));
    EXPECT_EQ(in_parts.parts.back().second, out.lines);
  }
  return converted;
}

TEST(ListingParts, GiveWhatTheWholePassGivesWhereverTheListingIsCut) {
  const std::string long_value(5 << 20, 'x');
  const std::string whole = listing_of(300, "\n");
  const struct {
    const char* name;
    std::string listing;
    bool cut;  // whether it can be cut at all
  } cases[] = {
      {"LF", whole, true},
      {"CR LF", listing_of(300, "\r\n"), true},
      {"CR only: no part starts after an LF", listing_of(300, "\r"), false},
      {"cut short", whole.substr(0, whole.size() * 7 / 10), true},
      {"text after the end tag", listing_of(300, "\n", "<more/>\n"), true},
      {"blanks after the end tag", listing_of(300, "\n", "\n  \n\t\n"), true},
      {"an end tag in the middle", listing_of(150, "\n") + systems(150, "\n") + "</mame>\n", true},
      {"a value line past the line limit in a late part",
       listing_of(0, "\n").substr(0, listing_of(0, "\n").rfind("</mame>")) + systems(100, "\n") +
           "\t<machine name=\"long\">\n\t\t<description>L</description>\n\t\t<rom name=\"" +
           long_value + "\"/>\n\t</machine>\n" + systems(100, "\n") + "</mame>\n",
       true},
      {"a description of 300 KB in each of 20 rows, thrice",
       listing_of(0, "\n").substr(0, listing_of(0, "\n").rfind("</mame>")) + systems(150, "\n") +
           [] {
             std::string big;
             for (int k = 0; k < 3; ++k) {
               big += "\t<machine name=\"big" + std::to_string(k) + "\">\n\t\t<description>" +
                      std::string(300 << 10, 'd') + "</description>\n";
               for (int r = 0; r < 20; ++r)
                 big += "\t\t<rom name=\"b" + std::to_string(r) + "\" size=\"1\" crc=\"1\"/>\n";
               big += "\t</machine>\n";
             }
             return big;
           }() +
           systems(150, "\n") + "</mame>\n",
       true},
      {"a software list",
       "<?xml version=\"1.0\"?>\n<softwarelist name=\"nes\">\n" + systems(100, "\n") +
           "</softwarelist>\n",
       true},
  };
  for (const auto& c : cases) {
    for (const bool links : {false, true}) {
      const TextEncoding text = links ? TextEncoding::windows_1252 : TextEncoding::as_listed;
      const Outcome expected = convert(c.listing, links, text, 0).outcome;
      for (const std::size_t part_size : {std::size_t{1}, std::size_t{700}, std::size_t{20000}}) {
        SCOPED_TRACE(std::string(c.name) + (links ? ", links and Windows-1252" : "") +
                     ", parts of " + std::to_string(part_size) + " bytes");
        const Converted got = convert(c.listing, links, text, part_size);
        EXPECT_EQ(got.outcome, expected) << got.outcome.error << " / " << expected.error;
        if (c.cut && part_size == 1 && expected.error.empty()) {
          EXPECT_GT(got.parts, 100u);
        }
      }
    }
  }
}

TEST(ListingParts, TheWholePassFindsWhatTheCasesCheck) {
  // The table above compares like with like only if the whole pass meets
  // each thing it is there for.
  const Outcome lossy = convert(listing_of(300, "\n"), true, TextEncoding::windows_1252, 0).outcome;
  EXPECT_EQ(lossy.error, "");
  EXPECT_GT(lossy.lossy_values, 0);
  const Outcome plain = convert(listing_of(300, "\n"), false, TextEncoding::as_listed, 0).outcome;
  EXPECT_FALSE(plain.separator_lines.empty());
  const std::string whole = listing_of(300, "\n");
  EXPECT_NE(convert(whole.substr(0, whole.size() * 7 / 10), false, TextEncoding::as_listed, 0)
                .outcome.error,
            "");
}

TEST(ListingParts, AStopBetweenPartsLeavesTheDataFileAsItWas) {
  ScratchDir dir;
  write_bytes(dir.file("listing.xml"), listing_of(300, "\n"));
  write_bytes(dir.file("out.dat"), "earlier");
  ConversionOptions options;
  options.listing = dir.file("listing.xml");
  options.output = dir.file("out.dat");
  options.part_size = 100;
  PartsView view;
  view.stop_after_parts = 3;
  try {
    convert_listing(view, options);
    ADD_FAILURE() << "no stop";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "the conversion was stopped; the data file was not changed");
  }
  EXPECT_EQ(view.parts.size(), 3u);
  EXPECT_EQ(read_bytes(dir.file("out.dat")), "earlier");
}

TEST(ListingParts, AListingThatChangesWhileItIsReadIsToldSo) {
  const std::string listing = listing_of(300, "\n");
  // Cut short (the parts after the cut read short), then grown (each part
  // reads its whole share, and only the file's size tells).
  for (const std::string& changed : {listing.substr(0, listing.size() / 2), listing + listing}) {
    ScratchDir dir;
    write_bytes(dir.file("listing.xml"), listing);
    ConversionOptions options;
    options.listing = dir.file("listing.xml");
    options.output = dir.file("out.dat");
    options.part_size = 100;
    PartsView view;
    view.after_first_part = [&] { write_bytes(options.listing, changed); };
    try {
      convert_listing(view, options);
      ADD_FAILURE() << "converted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("changed while it was read (its size went from " +
                                           std::to_string(listing.size()) + " to " +
                                           std::to_string(changed.size()) + " bytes)"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace mess2rc
