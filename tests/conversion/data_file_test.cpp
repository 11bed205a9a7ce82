/*
 * Pins the data file's format byte by byte: the fixed header, the rows made from a listing entry,
 * and the paths the file and its listing get. Single rows are formatted first, with and without
 * links, then checked for values that would break a row apart. The row writer is then driven as a
 * conversion would drive it, line by line over one shared entry, with text conversion and a count
 * of the values that lost characters.
 */
#include "conversion/data_file.h"

#include <gtest/gtest.h>

namespace mess2rc {
namespace {

// The uneven blanks around the equal signs and at the end of the author line are part of the
// format. They matter beyond looks: an earlier data file whose header differs is not compared with
// the new one.
TEST(DataFile, HeaderIsTheTenFixedLines) {
  EXPECT_EQ(data_file_header(),
            "[CREDITS]\r\nAuthor=By Quorbel \r\nVersion =For RomCenter 2.61\r\n"
            "Comment= MESS v0.88 bios.\r\n[DAT]\r\nversion = 2.00\r\n[EMULATOR]\r\n"
            "refname =Mame\r\nversion=Mess\r\n[GAMES]\r\n");
}

TEST(DataFile, GameRowsPutTheFieldsInRomCenterOrder) {
  // The entry holds the size before the CRC, as its initializer shows, but the row has the CRC in
  // field 6 and the size in field 7.
  ListingEntry entry{"abc", "Abc Console", "abc.bin", "1024", "0f1e2d3c", "xyz.bin"};
  // The line's kind decides about field 9, not the entry: the merge name is set here and still
  // left out. The literals are cut after each separator because a hex escape takes in all hex
  // digits that follow, so "\xACabc" would be one escape.
  EXPECT_EQ(format_game_row(entry, LineKind::rom_without_merge),
            "\xAC"
            "abc\xAC"
            "Abc Console\xAC"
            "abc\xAC"
            "Abc Console\xAC"
            "abc.bin\xAC"
            "0f1e2d3c\xAC"
            "1024\xAC"
            "Abc Console\xAC\xAC");
  EXPECT_EQ(format_game_row(entry, LineKind::rom_with_merge),
            "\xAC"
            "abc\xAC"
            "Abc Console\xAC"
            "abc\xAC"
            "Abc Console\xAC"
            "abc.bin\xAC"
            "0f1e2d3c\xAC"
            "1024\xAC"
            "Abc Console\xAC"
            "xyz.bin\xAC");
  // A missing CRC leaves its field empty but keeps both separators, so the size stays in field 7.
  entry.rom_crc.clear();
  EXPECT_NE(format_game_row(entry, LineKind::rom_without_merge)
                .find("abc.bin\xAC\xAC"
                      "1024"),
            std::string::npos);

  // The text already there shows that rows are added and not assigned. The CR LF comes from
  // appending; the formatted row alone has none.
  std::string out = "x";
  append_game_row(out, entry, LineKind::rom_with_merge);
  std::string expected = "x";
  expected += format_game_row(entry, LineKind::rom_with_merge);
  expected += "\r\n";
  EXPECT_EQ(out, expected);
}

// With links, field 1 names the parent (the system itself when it has none)
// and field 8 the BIOS; the other fields stay.
TEST(DataFile, LinksNameTheParentAndTheBios) {
  struct Case {
    const char* what;
    // An empty link means the system has none. Then field 1 falls back to the system's own name,
    // while field 8 stays empty and does not fall back to the description.
    std::string clone_of, rom_of, row;
  } cases[] = {
      {"a clone with a BIOS", "abcp", "bios",
       "\xAC"
       "abcp\xAC"
       "Abc Console\xAC"
       "abc\xAC"
       "Abc Console\xAC"
       "abc.bin\xAC"
       "0f1e2d3c\xAC"
       "1024\xAC"
       "bios\xAC"
       "xyz.bin\xAC"},
      {"a parent with a BIOS", "", "bios",
       "\xAC"
       "abc\xAC"
       "Abc Console\xAC"
       "abc\xAC"
       "Abc Console\xAC"
       "abc.bin\xAC"
       "0f1e2d3c\xAC"
       "1024\xAC"
       "bios\xAC"
       "xyz.bin\xAC"},
      {"standing alone", "", "",
       "\xAC"
       "abc\xAC"
       "Abc Console\xAC"
       "abc\xAC"
       "Abc Console\xAC"
       "abc.bin\xAC"
       "0f1e2d3c\xAC"
       "1024\xAC\xAC"
       "xyz.bin\xAC"},
  };
  for (const Case& c : cases) {
    const ListingEntry entry{"abc",      "Abc Console", "abc.bin",  "1024",
                             "0f1e2d3c", "xyz.bin",     c.clone_of, c.rom_of};
    // For the clone only field 1 takes the parent's name; fields 2 to 4 keep the clone's own name
    // and description.
    EXPECT_EQ(format_game_row(entry, LineKind::rom_with_merge, true), c.row) << c.what;
    // Without links the system's own links change nothing.
    EXPECT_EQ(format_game_row(entry, LineKind::rom_with_merge),
              format_game_row(
                  ListingEntry{"abc", "Abc Console", "abc.bin", "1024", "0f1e2d3c", "xyz.bin"},
                  LineKind::rom_with_merge))
        << c.what;
  }
}

TEST(DataFile, RowSplitsOnAStraySeparatorOrLineEnd) {
  ListingEntry entry{"abc", "Abc", "abc.bin", "1", "2", ""};
  EXPECT_FALSE(row_splits(format_game_row(entry, LineKind::rom_without_merge)));
  std::string with_end;
  append_game_row(with_end, entry, LineKind::rom_without_merge);
  // The CR LF that closes the row is no split, so a row can be checked before or after its end is
  // added.
  EXPECT_FALSE(row_splits(with_end));
  // The last value ends in CR LF itself, but the description is followed by further fields, so
  // that line end falls inside the row and counts.
  for (const char* value : {"a\xAC"
                            "b",
                            "a\nb", "a\rb", "a\r\n"}) {
    entry.description = value;
    EXPECT_TRUE(row_splits(format_game_row(entry, LineKind::rom_without_merge))) << value;
  }
}

// The writer converts each value as its line is read, and counts a value that
// lost characters once, in the first row that holds it, however many follow.
TEST(DataFile, RowWriterConvertsAndCountsLossyValuesOnce) {
  struct Line {
    std::int64_t number;
    const char* text;
  };
  // The numbers are handed to the writer as they are, and start at 2 so that a reported line
  // cannot be mistaken for a count from 0 or 1.
  const Line listing[] = {
      {2, "<game name=\"b\xCE\xB2\" cloneof=\"p\xE2\x98\x83\" romof=\"&#x2603;\">"},
      {3, "<description>Caf\xC3\xA9 &amp; \xE2\x98\x83</description>"},
      {4, "<rom name=\"a.bin\" size=\"1\" crc=\"2\"/>"},
      {5, "<rom name=\"\xE2\x98\x83.bin\" merge=\"m\xE2\x98\x83\" size=\"1\" crc=\"2\"/>"},
  };
  struct Case {
    bool links;
    TextEncoding text;
    // Counts values and not rows or characters: the description fills three fields of both ROM
    // rows, yet adds one.
    std::int64_t lossy_values;
    std::string last_row;
  } cases[] = {
      {false, TextEncoding::as_listed, 0,
       "\xAC"
       "b\xCE\xB2\xAC"
       "Caf\xC3\xA9 &amp; \xE2\x98\x83\xAC"
       "b\xCE\xB2\xAC"
       "Caf\xC3\xA9 &amp; \xE2\x98\x83\xAC\xE2\x98\x83.bin\xAC"
       "2\xAC"
       "1\xAC"
       "Caf\xC3\xA9 &amp; \xE2\x98\x83\xAC"
       "m\xE2\x98\x83\xAC\r\n"},
      // name, description, the second ROM's name and merge value
      {false, TextEncoding::windows_1252, 4,
       "\xAC"
       "b?\xAC"
       "Caf\xE9 & ?\xAC"
       "b?\xAC"
       "Caf\xE9 & ?\xAC?.bin\xAC"
       "2\xAC"
       "1\xAC"
       "Caf\xE9 & ?\xAC"
       "m?\xAC\r\n"},
      // and cloneof and romof, now written
      {true, TextEncoding::windows_1252, 6,
       "\xAC"
       "p?\xAC"
       "Caf\xE9 & ?\xAC"
       "b?\xAC"
       "Caf\xE9 & ?\xAC?.bin\xAC"
       "2\xAC"
       "1\xAC"
       "?\xAC"
       "m?\xAC\r\n"},
  };
  for (const Case& c : cases) {
    // A new writer for each case, because its count and first lossy line add up over its life.
    GameRowWriter writer(c.links, c.text);
    // Must outlive the loop over the lines: a ROM's row needs the name and description read from
    // the lines before it.
    ListingEntry entry;
    std::string row;
    for (const Line& line : listing) {
      const LineKind kind = read_listing_line(line.text, entry);
      // Every line goes to the writer, not just those of ROMs, and before its row is appended, so
      // that the converted values are ready for the row.
      writer.take_line(kind, entry, line.number);
      row.clear();
      if (is_rom_line(kind)) writer.append_row(row, entry, kind);
    }
    EXPECT_EQ(row, c.last_row) << c.lossy_values;
    EXPECT_EQ(writer.lossy_values(), c.lossy_values);
    EXPECT_EQ(writer.first_lossy_line(), c.lossy_values ? 2 : 0);
  }
}

// One separator is added whatever the folder ends with, so a trailing one comes out doubled; the
// given text is not normalized.
TEST(DataFile, PathsJoinTheTextsAsTyped) {
#ifdef _WIN32
  EXPECT_EQ(data_file_path("C:\\RomCenter"), "C:\\RomCenter\\datas\\Mess bios v0.88.dat");
  EXPECT_EQ(data_file_path("C:\\RomCenter\\"), "C:\\RomCenter\\\\datas\\Mess bios v0.88.dat");
  EXPECT_EQ(listing_path("D:\\tools"), "D:\\tools\\GameList.xml");
#else
  EXPECT_EQ(data_file_path("/opt/rc"), "/opt/rc/datas/Mess bios v0.88.dat");
  EXPECT_EQ(data_file_path("/opt/rc/"), "/opt/rc//datas/Mess bios v0.88.dat");
  EXPECT_EQ(listing_path("/tmp/w"), "/tmp/w/GameList.xml");
#endif
}

}  // namespace
}  // namespace mess2rc
