#include "conversion/data_file_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_io.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using ::testing::HasSubstr;
using testing::read_bytes;
using testing::RecordingView;
using testing::ScratchDir;
using testing::write_bytes;

// A listing of systems given as "name|description|rom:crc:size,rom:crc:size".
std::string listing_of(const std::vector<std::string>& systems) {
  // The text needs both bars in each system and both colons in each ROM, because the positions
  // found are used unchecked. Values go in unescaped, so they must not hold XML's special
  // characters.
  std::string text = "<?xml version=\"1.0\"?>\n<mame build=\"0.251\">\n";
  for (const std::string& s : systems) {
    const std::size_t a = s.find('|');
    const std::size_t b = s.find('|', a + 1);
    text += "\t<machine name=\"" + s.substr(0, a) + "\">\n\t\t<description>" +
            s.substr(a + 1, b - a - 1) + "</description>\n";
    std::string roms = s.substr(b + 1);
    while (!roms.empty()) {
      const std::size_t comma = roms.find(',');
      const std::string rom = roms.substr(0, comma);
      // After the last ROM the rest must be set to empty by hand: npos + 1 wraps to 0, so substr
      // would give back the same text and the loop would not end.
      roms = comma == std::string::npos ? "" : roms.substr(comma + 1);
      // In "a1:00000001:16" the colons are at 2 and 11, so the CRC is the 8 characters from 3 and
      // the size is what follows 11. The size is given last but written first.
      const std::size_t c1 = rom.find(':');
      const std::size_t c2 = rom.find(':', c1 + 1);
      text += "\t\t<rom name=\"" + rom.substr(0, c1) + "\" size=\"" + rom.substr(c2 + 1) +
              "\" crc=\"" + rom.substr(c1 + 1, c2 - c1 - 1) + "\"/>\n";
    }
    text += "\t</machine>\n";
  }
  return text + "</mame>\n";
}

// Each test gets a fresh directory, so its first conversion finds no earlier file unless the test
// writes one.
class Changes : public ::testing::Test {
 protected:
  // Converts the listing over the data file, as a run replacing it does.
  ConversionResult convert(const std::string& listing) {
    write_bytes(work.file("listing.xml"), listing);
    ConversionOptions options;
    options.listing = work.file("listing.xml");
    options.output = data_file;
    RecordingView view;
    return convert_listing(view, options);
  }
  // Must stay declared before data_file, whose initializer calls it: members are initialized in
  // order of declaration.
  ScratchDir work;
  const std::string data_file = work.file("out.dat");
};

// The new file is compared while it is written, block by block: changes at
// its start, in its middle and at its end are all found.
TEST_F(Changes, ANewFileOfManyBlocksIsComparedWhole) {
  // Builds systems of three ROMs each, where the two given indexes get another CRC for their first
  // ROM; -1 matches no index. Counting from 100000 keeps the names equally long, so the order by
  // number is also the order by text.
  const auto systems = [](int count, int changed_a, int changed_b) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
      const std::string n = "system" + std::to_string(100000 + i);
      const std::string crc = i == changed_a || i == changed_b ? "ffffffff" : "00000001";
      list.push_back(n + "|The system " + n + "|" + n + "a:" + crc + ":16," + n + "b:00000002:16," +
                     n + "c:00000003:16");
    }
    return list;
  };
  convert(listing_of(systems(20000, -1, -1)));
  // Guards the premise of the test: 60000 rows of 128 bytes are about 7.3 MiB. With a smaller file
  // the comparison could pass without crossing a block.
  ASSERT_GT(read_bytes(data_file).size(), std::size_t{4} << 20) << "several blocks";
  std::vector<std::string> second = systems(20001, 2, 10000);
  // Of indexes 0 to 20000 this drops 19999, the last one the first file had, and keeps 20000,
  // which is new: one system removed and one added, both at the end of the file.
  second.erase(second.end() - 2);  // the last system of the first, and one added
  const DataFileChanges c = convert(listing_of(second)).changes;
  ASSERT_EQ(c.outcome, DataFileChanges::Outcome::compared) << c.reason;
  // A changed CRC counts as one ROM removed and one added. The two changed systems give 2 of each,
  // and the system added and the one removed bring 3 ROMs apiece, hence 5 and 5.
  EXPECT_EQ(changes_summary(c),
            "1 system added, 1 removed, 2 changed since the earlier data file\n"
            "5 ROMs added, 5 removed\n");
}

// Where the new file repeats the earlier one's bytes, its systems are taken
// as the earlier ones; the comparison of rows resumes at the start of the
// system in which the files part, wherever that is.
TEST_F(Changes, TheRepeatedStartOfTheFilesIsTakenWithoutLoss) {
  const std::vector<std::string> base = {
      "alpha|Alpha|a1:00000001:16,a2:00000002:16",
      "bravo|Bravo|b1:00000003:16",
      "charlie|Charlie|c1:00000004:16",
  };
  struct Case {
    const char* name;
    std::vector<std::string> next;
    const char* summary;
  } cases[] = {
      {"the same", base, "no change since the earlier data file\n"},
      {"a ROM more at the end of a system, where the next began",
       {base[0], "bravo|Bravo|b1:00000003:16,b2:00000009:16", base[2]},
       "0 systems added, 0 removed, 1 changed since the earlier data file\n"
       "1 ROM added, 0 removed\n"},
      {"a ROM more at the very end",
       {base[0], base[1], "charlie|Charlie|c1:00000004:16,c2:00000009:16"},
       "0 systems added, 0 removed, 1 changed since the earlier data file\n"
       "1 ROM added, 0 removed\n"},
      {"a system more at the end",
       {base[0], base[1], base[2], "delta|Delta|d1:00000005:16"},
       "1 system added, 0 removed, 0 changed since the earlier data file\n"
       "1 ROM added, 0 removed\n"},
      {"the last system gone",
       {base[0], base[1]},
       "0 systems added, 1 removed, 0 changed since the earlier data file\n"
       "0 ROMs added, 1 removed\n"},
      {"the first system's last ROM changed",
       {"alpha|Alpha|a1:00000001:16,a2:0000000f:16", base[1], base[2]},
       "0 systems added, 0 removed, 1 changed since the earlier data file\n"
       "1 ROM added, 1 removed\n"},
      {"a system listed again after the part that repeats",
       {base[0], base[1], base[2], base[0]},
       "no change since the earlier data file\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(data_file);
    convert(listing_of(base));
    const DataFileChanges changes = convert(listing_of(c.next)).changes;
    EXPECT_EQ(changes_summary(changes), c.summary) << c.name;
  }
}

TEST_F(Changes, SystemsAndRomsAddedRemovedAndChanged) {
  const ConversionResult first = convert(listing_of({
      "alpha|Alpha|a1:00000001:16,a2:00000002:16",
      "bravo|Bravo|b1:00000003:16",
      "charlie|Charlie|c1:00000004:16",
      "delta|Delta (old)|d1:00000005:16",
      "echo|Echo|e1:00000006:16",
      "oldname|Renamed|r1:00000007:16",
  }));
  // Having no earlier file is an outcome of its own, with an empty summary, unlike a file that is
  // there but cannot be compared.
  EXPECT_EQ(first.changes.outcome, DataFileChanges::Outcome::no_earlier_file);
  EXPECT_EQ(changes_summary(first.changes), "");

  const ConversionResult second = convert(listing_of({
      "alpha|Alpha|a1:00000001:16,a2:00000002:16",      // the same
      "charlie|Charlie|c1:00000004:16,c2:00000008:16",  // a ROM more
      "delta|Delta (new)|d1:00000005:16",               // only its description
      "echo|Echo|e1:000000ff:16",                       // a ROM's CRC
      "foxtrot|Foxtrot|f1:00000009:16",                 // new
      "newname|Renamed|r1:00000007:16",                 // renamed
  }));
  const DataFileChanges& c = second.changes;
  ASSERT_EQ(c.outcome, DataFileChanges::Outcome::compared) << c.reason;
  // A rename is not recognized: oldname counts as removed and newname as added, each with its ROM.
  // Added ROMs are c2, the new e1, f1 and r1; removed ones are b1, the old e1 and r1. The delta
  // system changes with no ROM counted, since only its description differs.
  EXPECT_EQ(changes_summary(c),
            "2 systems added, 2 removed, 3 changed since the earlier data file\n"
            "4 ROMs added, 3 removed\n");
  // The list runs by system name, with the three marks mixed. A changed system shows its new
  // description, a removed one the description it had.
  EXPECT_EQ(changes_list(c),
            "- bravo\tBravo\n"
            "~ charlie\tCharlie\n"
            "~ delta\tDelta (new)\n"
            "~ echo\tEcho\n"
            "+ foxtrot\tFoxtrot\n"
            "+ newname\tRenamed\n"
            "- oldname\tRenamed\n");
  // The prefix goes between the mark and the name. The 16 characters compared are 2 for the mark
  // and blank, 6 for the prefix, 5 for the name, the tab and 2 of the description.
  EXPECT_EQ(changes_list(c, "a2600/").substr(0, 16), "- a2600/bravo\tBr");

  const ConversionResult third = convert(listing_of({
      "alpha|Alpha|a1:00000001:16,a2:00000002:16",
      "charlie|Charlie|c1:00000004:16,c2:00000008:16",
      "delta|Delta (new)|d1:00000005:16",
      "echo|Echo|e1:000000ff:16",
      "foxtrot|Foxtrot|f1:00000009:16",
      "newname|Renamed|r1:00000007:16",
  }));
  // An unchanged file still gets a summary line, while its list is empty.
  EXPECT_EQ(changes_summary(third.changes), "no change since the earlier data file\n");
  EXPECT_EQ(changes_list(third.changes), "");

  const ConversionResult one = convert(listing_of({"alpha|Alpha|a1:00000001:16"}));
  // Only alpha stays, and it counts as changed because it lost a2. The 7 ROMs removed are a2, c1,
  // c2, d1, e1, f1 and r1.
  EXPECT_EQ(changes_summary(one.changes),
            "0 systems added, 5 removed, 1 changed since the earlier data file\n"
            "0 ROMs added, 7 removed\n");
}

// Whatever the earlier file holds, the new one is written and the summary
// says why it was not compared.
TEST_F(Changes, AnEarlierFileNotOursIsNotComparedAndTheRunGoesOn) {
  const std::string listing = listing_of({"alpha|Alpha|a1:00000001:16", "bravo|B|b1:00000002:1"});
  write_bytes(work.file("ours.dat"), "");
  {
    ConversionOptions options;
    options.listing = work.file("l.xml");
    options.output = work.file("ours.dat");
    write_bytes(options.listing, listing);
    RecordingView view;
    convert_listing(view, options);
  }
  const std::string ours = read_bytes(work.file("ours.dat"));
  const std::string header(data_file_header());
  const std::string sep = "\xAC";
  // Another program's file (its first bytes are not those of our header) is
  // kept aside rather than compared: reason "kept".
  const struct {
    std::string earlier;
    const char* reason;
  } cases[] = {
      {"",
       "is not a data file as mess2rc writes it (it ends within the ten lines of RomCenter "
       "settings that start one)"},
      {header.substr(0, 40), "it ends within the ten lines of RomCenter settings"},
      {"not a data file at all\n", "kept"},
      {"[CREDITS]\r\nAuthor=someone else\r\n" + header.substr(header.find("Version")), "kept"},
      {header.substr(0, header.size() - 3) + "x\r\n", "kept"},
      {ours.substr(0, ours.size() - 5), "is cut short (its last line has no end)"},
      {header + sep + "a" + sep + "b" + sep + "c\r\n",
       "its line 11 is not a row of nine fields (a value may hold the separator byte)"},
      {header + sep + "a" + sep + "b" + sep + "a" + sep + "b" + sep + "r" + sep + "0" + sep + "1" +
           sep + "b" + sep + "x" + sep + "y" + sep + "\r\n",
       "its line 11 is not a row of nine fields"},
      {header + std::string(9, '\xAC') + sep + "\n", "its line 11 does not end in CR LF"},
      {ours + ours.substr(header.size()), "holds the system alpha in two places"},
      {std::string(3 << 20, 'x'), "kept"},
      {header + std::string(3 << 20, 'x'), "has a line longer than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    write_bytes(data_file, c.earlier);
    const ConversionResult result = convert(listing);
    EXPECT_EQ(read_bytes(data_file), ours);
    if (std::string_view(c.reason) == "kept") {
      EXPECT_EQ(result.kept_file, data_file + ".from-another-program");
      EXPECT_TRUE(read_bytes(result.kept_file) == c.earlier);
      EXPECT_EQ(result.changes.outcome, DataFileChanges::Outcome::no_earlier_file);
      EXPECT_TRUE(remove_file(result.kept_file));
      continue;
    }
    EXPECT_EQ(result.kept_file, "");
    EXPECT_EQ(result.changes.outcome, DataFileChanges::Outcome::not_compared);
    EXPECT_THAT(changes_summary(result.changes),
                HasSubstr(std::string("could not compare with the earlier data file: the earlier "
                                      "data file ")));
    EXPECT_THAT(result.changes.reason, HasSubstr(c.reason));
    EXPECT_TRUE(result.changes.systems.empty());
  }
  // A data file written with the links compares with one written without
  // them as changed rows: field 8 names the BIOS instead of the description.
  write_bytes(data_file, ours);
  {
    ConversionOptions options;
    options.listing = work.file("l.xml");
    options.output = data_file;
    options.links = true;
    write_bytes(options.listing,
                listing_of({"alpha|Alpha|a1:00000001:16", "bravo|B|b1:00000002:1"}));
    RecordingView view;
    const ConversionResult r = convert_listing(view, options);
    EXPECT_EQ(changes_summary(r.changes),
              "0 systems added, 0 removed, 2 changed since the earlier data file\n"
              "0 ROMs added, 0 removed\n");
  }
}

// A UTF-8 character whose last byte is the separator's (€ is E2 82 AC, ¬
// C2 AC) is written as it stands, and read back as part of its value, not
// as a separator: the files are compared all the same.
TEST_F(Changes, ACharacterHoldingTheSeparatorByteIsCompared) {
  convert(
      listing_of({"alpha|Alpha 5 \xE2\x82\xAC|a1:00000001:16", "bravo|B \xC2\xAC|b1:00000002:1"}));
  const ConversionResult same = convert(
      listing_of({"alpha|Alpha 5 \xE2\x82\xAC|a1:00000001:16", "bravo|B \xC2\xAC|b1:00000002:1"}));
  EXPECT_EQ(changes_summary(same.changes), "no change since the earlier data file\n");
  const ConversionResult changed = convert(
      listing_of({"alpha|Alpha 6 \xE2\x82\xAC|a1:00000001:16", "bravo|B \xC2\xAC|b1:00000002:1"}));
  EXPECT_EQ(changes_summary(changed.changes),
            "0 systems added, 0 removed, 1 changed since the earlier data file\n"
            "0 ROMs added, 0 removed\n");
}

// A comparison holds so much of each file and of the changes, and ends
// unfinished once asked to stop; either way the files are not compared, and
// the reason says why.
TEST_F(Changes, AComparisonIsBoundedAndStops) {
  convert(listing_of({"alpha|Alpha|a1:00000001:16", "bravo|B|b1:00000002:1"}));
  const std::string earlier = work.file("earlier.dat");
  write_bytes(earlier, read_bytes(data_file));
  std::vector<std::string> systems = {"alpha|Alpha|a1:00000001:16"};
  for (int i = 10; i < 22; ++i)
    systems.push_back("new" + std::to_string(i) + "|N|n1:000000" + std::to_string(i) + ":1");
  convert(listing_of(systems));
  std::atomic<int> asked{0};
  const struct {
    const char* what;
    std::size_t max_held;
    std::function<bool()> stop;
    const char* reason;
  } cases[] = {
      {"the earlier file's systems", 40, {}, "the earlier data file holds more systems than"},
      // The earlier file's two systems fit; the change of thirteen does not.
      {"the changes", 150, {}, "the new data file holds more systems than"},
      {"a stop", max_compared_bytes, [&] { return ++asked > 0; }, "the comparison was stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EarlierDataFile compared(earlier, std::string(data_file_header()), false, c.stop, c.max_held);
    const DataFileChanges changes = compared.compare_with(data_file);
    EXPECT_EQ(changes.outcome, DataFileChanges::Outcome::not_compared);
    EXPECT_THAT(changes.reason, HasSubstr(c.reason));
    EXPECT_TRUE(changes.systems.empty());
  }
  EarlierDataFile whole(earlier, std::string(data_file_header()), false, [] { return false; });
  EXPECT_EQ(changes_summary(whole.compare_with(data_file)),
            "12 systems added, 1 removed, 0 changed since the earlier data file\n"
            "12 ROMs added, 1 removed\n");
}

}  // namespace
}  // namespace mess2rc
