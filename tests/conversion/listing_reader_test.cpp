/*
 * Checks how one line of a listing is classified and what it changes in a ListingEntry that is
 * carried from line to line. Since the entry outlives the line, much of the checking is about what
 * must be replaced, what must be cleared and what must stay. The quick filter surely_ignored is
 * held against the reader itself, so that skipping a line cannot lose data. Further tests cover
 * the name patterns of a selection, the flags and ROM status it goes by, and the values taken for
 * the XML data file.
 */
#include "conversion/listing_reader.h"

#include <gtest/gtest.h>

#include "conversion/selection.h"

namespace mess2rc {
namespace {

// `after` is the whole expected entry and not just the changes, so a field the line should have
// left alone is checked as well.
struct ReadCase {
  const char* what;
  std::string_view line;
  LineKind kind;
  ListingEntry after;  // starting from `before` below
};

// Every field has its own non-empty value, so one that is wrongly cleared, overwritten or swapped
// shows up. The values are given by position: a member put among these first eight in ListingEntry
// would shift them here and in the table below.
const ListingEntry before{"sys", "Sys Desc", "old.bin", "10", "deadbeef", "oldmerge", "par", "bio"};

// Compares the eight fields that `before` fills. The flags, the ROM status and SHA-1, the year,
// the maker and the disk values are not compared here; later tests look at them one by one.
void expect_entry(const ListingEntry& entry, const ListingEntry& expected, const char* what) {
  EXPECT_EQ(entry.machine_name, expected.machine_name) << what;
  EXPECT_EQ(entry.description, expected.description) << what;
  EXPECT_EQ(entry.rom_name, expected.rom_name) << what;
  EXPECT_EQ(entry.rom_size, expected.rom_size) << what;
  EXPECT_EQ(entry.rom_crc, expected.rom_crc) << what;
  EXPECT_EQ(entry.merge_name, expected.merge_name) << what;
  EXPECT_EQ(entry.clone_of, expected.clone_of) << what;
  EXPECT_EQ(entry.rom_of, expected.rom_of) << what;
}

// A ROM line replaces name, size and CRC even when an attribute is missing: the nodump line
// without a crc must leave it empty, or the ROM would take "deadbeef" from the one before. The
// merge name differs: a line without one keeps "oldmerge", so merge_name belongs to the current
// ROM just when the kind is rom_with_merge. Broken description lines still count as descriptions,
// with the text up to the line's end or none.
TEST(ReadListingLine, ClassifiesAndUpdatesTheEntry) {
  const ReadCase cases[] = {
      {"description",
       "\t\t<description>Abc &amp; Co</description>",
       LineKind::description,
       {"sys", "Abc &amp; Co", "old.bin", "10", "deadbeef", "oldmerge", "par", "bio"}},
      {"empty description",
       "<description></description>",
       LineKind::description,
       {"sys", "", "old.bin", "10", "deadbeef", "oldmerge", "par", "bio"}},
      {"description without >",
       "<desc",
       LineKind::description,
       {"sys", "", "old.bin", "10", "deadbeef", "oldmerge", "par", "bio"}},
      {"description with no < after >",
       "<description>open ended",
       LineKind::description,
       {"sys", "open ended", "old.bin", "10", "deadbeef", "oldmerge", "par", "bio"}},
      {"rom without merge, three more attributes",
       R"(<rom name="a.bin" size="1024" crc="0f1e2d3c" sha1="ab" region="r" offset="0"/>)",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", "a.bin", "1024", "0f1e2d3c", "oldmerge", "par", "bio"}},
      {"rom with merge, three more attributes",
       R"(<rom name="a.bin" merge="b.bin" size="1024" crc="0f1e2d3c" sha1="ab" region="r" offset="0"/>)",
       LineKind::rom_with_merge,
       {"sys", "Sys Desc", "a.bin", "1024", "0f1e2d3c", "b.bin", "par", "bio"}},
      {"rom without crc",
       R"(<rom name="a.bin" size="16" status="nodump"/>)",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", "a.bin", "16", "", "oldmerge", "par", "bio"}},
      {"file name holding the word merge is not a merge line",
       R"(<rom name="MeRgE.bin" size="16" crc="12345678"/>)",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", "MeRgE.bin", "16", "12345678", "oldmerge", "par", "bio"}},
      {"bios attribute before the size",
       R"(<rom name="b.rom" bios="v1" size="8192" crc="aabbccdd" sha1="00"/>)",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", "b.rom", "8192", "aabbccdd", "oldmerge", "par", "bio"}},
      {"blanks around =, and the first of a repeated name counts",
       "<rom name = \"x\"\tsize=\t\"2\" crc=\"c\" name=\"y\"/>",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", "x", "2", "c", "oldmerge", "par", "bio"}},
      {"scan stops at the first non-attribute, keeping what it read",
       R"(<rom name="x" size="2" junk crc="c"/>)",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", "x", "2", "", "oldmerge", "par", "bio"}},
      {"names compare with case",
       R"(<rom NAME="x" Size="2" crc="c"/>)",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", "", "", "c", "oldmerge", "par", "bio"}},
      {"values are copied byte for byte",
       "<rom name=\" a&lt;b \xE9\xAC \" size=\"1\"/>",
       LineKind::rom_without_merge,
       {"sys", "Sys Desc", " a&lt;b \xE9\xAC ", "1", "", "oldmerge", "par", "bio"}},
  };
  for (const ReadCase& c : cases) {
    // The reader writes into the entry, so each case starts from a new copy.
    ListingEntry entry = before;
    EXPECT_EQ(read_listing_line(c.line, entry), c.kind) << c.what;
    expect_entry(entry, c.after, c.what);
  }
}

// A system line sets the name, cloneof and romof of the system, read by name
// like a ROM line's values, and nothing else; each system has its own links.
TEST(ReadListingLine, SystemLinesReadTheirAttributesByName) {
  // The three strings are what the line must leave in machine_name, clone_of and rom_of; an
  // attribute that is not on the line must come out empty, or a system would inherit the parent of
  // the one before.
  struct Case {
    const char* what;
    std::string_view line;
    std::string name, clone_of, rom_of;
  } cases[] = {
      {"machine with three attributes, clearing romof",
       "\t<machine name=\"abc\" sourcefile=\"abc.c\" cloneof=\"x\">", "abc", "x", ""},
      {"name not first", R"(<machine sourcefile="a.c" name="coco">)", "coco", "", ""},
      {"no attributes clears all three", "<machine>", "", "", ""},
      {"game of an older listing", R"(	<game name="mslug" sourcefile="neogeo.c" romof="neogeo">)",
       "mslug", "", "neogeo"},
      {"clone and BIOS, in any order",
       R"(<game romof="puckman" name="pacman" cloneof="puckman" sourcefile="pacman.c">)", "pacman",
       "puckman", "puckman"},
      {"game then a tab", "<game\tname=\"t\">", "t", "", ""},
      {"game then >", "<game>", "", "", ""},
      {"game then /", R"(<game/>)", "", "", ""},
      {"game at the line's end", "  <game", "", "", ""},
      {"the first of a repeated name counts",
       R"(<machine name="a" cloneof="c" name="b" cloneof="d">)", "a", "c", ""},
      {"a machine line without <", R"(machine name="m" romof="r")", "m", "", "r"},
  };
  for (const Case& c : cases) {
    ListingEntry entry = before;
    EXPECT_EQ(read_listing_line(c.line, entry), LineKind::machine) << c.what;
    // Taken from `before` with three fields changed, so the description and the ROM values must
    // survive a system line. A system without a description of its own therefore still has the
    // earlier one in the entry.
    ListingEntry expected = before;
    expected.machine_name = c.name;
    expected.clone_of = c.clone_of;
    expected.rom_of = c.rom_of;
    expect_entry(entry, expected, c.what);
  }
}

// Mostly near misses of names the reader knows: another case, a longer name such as romset or
// gamelist, a bare <rom>, a tag inside a comment. "game" without its "<" is ignored too, though
// the same slip is accepted for "machine" in the test above.
TEST(ReadListingLine, IgnoredLinesLeaveTheEntryAlone) {
  const std::string_view lines[] = {
      "<!DOCTYPE mame [",
      "</machines>",
      "<Description>X</Description>",
      "<romset>",
      "<rom>",
      "",
      "<?xml version=\"1.0\"?>",
      "\t<device_ref name=\"z80\"/>",
      "   ",
      // Only the element named exactly "game" is a system of an older listing.
      "<gamelist>",
      "<game_info name=\"x\">",
      "<Game name=\"x\">",
      "game name=\"x\"",
      "<!-- <game name=\"x\"> -->",
      "</gamelist>",
      "<yearly>1996</yearly>",
      "<diskarea name=\"cdrom\">",
  };
  for (std::string_view line : lines) {
    ListingEntry entry = before;
    EXPECT_EQ(read_listing_line(line, entry), LineKind::ignored) << line;
    // The temporary string lives until the end of this full expression, so the pointer stays good
    // for the whole call.
    expect_entry(entry, before, std::string(line).c_str());
  }
}

TEST(ReadListingLine, TabsAndSpacesIndentAlike) {
  for (std::string_view indent : {"", "  ", "\t", "\t \t"}) {
    // Starts empty, so the name checked below can have come from this line alone.
    ListingEntry entry;
    const std::string line = std::string(indent) + R"(<rom name="a" size="1" crc="2"/>)";
    EXPECT_EQ(read_listing_line(line, entry), LineKind::rom_without_merge) << "[" << indent << "]";
    EXPECT_EQ(entry.rom_name, "a");
  }
}

// The pass skips, without reading them, the lines surely_ignored names: it
// must name only lines the reader ignores, and the common ones among them.
TEST(SurelyIgnored, NamesOnlyLinesTheReaderIgnores) {
  // The two answers do not weigh the same. True is a promise that the reader would ignore the
  // line; false means no more than that the reader must look, as with <gamelist>, which is false
  // here and ignored all the same. A short start such as "<mach" must be false, while "<romset>"
  // can be told from a ROM line and is true.
  const struct {
    std::string_view line;
    bool surely_ignored;
  } cases[] = {
      {"\t\t<rom name=\"a\" size=\"1\" crc=\"2\"/>", false},
      {" \t<machine name=\"x\">", false},
      {"<game name=\"x\">", false},
      {"\t<description>X</description>", false},
      {"<mach", false},                          // too short to tell: the reader decides
      {"<rom", false},                           //
      {"machine name=\"x\"", false},             // no "<": its own first four count
      {"x<rom name=\"a\" size=\"1\"/>", false},  // text before the "<"
      {"<gamelist>", false},                     // read and ignored by the reader
      {"\t\t<dipvalue name=\"Off\" value=\"0\"/>", true},
      {"\t\t<device_ref name=\"z80\"/>", true},
      {"\t</machine>", false},  // a system's end, for the XML data file
      {"\t\t<disk name=\"hd\"/>", false},
      {"<Description>X</Description>", true},
      {"<romset>", true},
      {"<rom>", true},
      {"<!-- <rom name=\"a\"/> -->", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(surely_ignored(c.line), c.surely_ignored) << c.line;
    ListingEntry entry;
    // Checked in this direction alone: a wrong true would silently drop a system or a ROM, while a
    // needless false costs just the time to read the line.
    if (surely_ignored(c.line)) {
      EXPECT_EQ(read_listing_line(c.line, entry), LineKind::ignored) << c.line;
    }
  }
}

}  // namespace
}  // namespace mess2rc

namespace mess2rc {
namespace {

// --systems takes the shells' patterns; a system's name is matched whole,
// byte for byte.
TEST(MatchesPattern, TakesTheShellsPatterns) {
  // Some cases settle finer points. "*b" against "mslugbb" needs the star to take the first b as
  // well, so a matcher has to go back after a first try fails. A "]" right after "[" belongs to
  // the set, "!" and "^" both negate, and a "[" that is not closed stands for itself. The run of
  // stars against nine a's must end in a plain no.
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"coco*", "coco", true},
      {"coco*", "coco3h", true},
      {"coco*", "xcoco", false},
      {"*b", "mslugb", true},
      {"*b", "mslugbb", true},
      {"*b", "mslug", false},
      {"c?c?", "coco", true},
      {"c?c?", "coc", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"[a-c]*", "b2", true},
      {"[a-c]*", "d2", false},
      {"[!a-c]*", "d2", true},
      {"[^a]*", "a2", false},
      {"a[]]b", "a]b", true},
      {"a[b", "a[b", true},
      {"*a*a*a*b", "aaaaaaaab", true},
      {"*a*a*a*b", "aaaaaaaaa", false},
      {"Coco", "coco", false},
      {"ti99*4a", "ti99_4a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_pattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// A system's kind comes from its line's attributes, by name, whatever their
// order; a ROM's status too.
TEST(ReadListingLine, ReadsTheKindsASelectionLeavesOut) {
  // One entry serves the whole test on purpose: the checks are about what one line leaves behind
  // for the next.
  ListingEntry entry;
  ASSERT_EQ(read_listing_line("\t<machine name=\"z80\" isdevice=\"yes\" runnable=\"no\">", entry),
            LineKind::machine);
  EXPECT_TRUE(entry.is_device);
  EXPECT_FALSE(entry.is_bios);
  // isdevice is absent here and isbios says "no"; both must read as false, the first in spite of
  // the device line just before.
  ASSERT_EQ(read_listing_line("<machine ismechanical=\"yes\" isbios=\"no\" name=\"p\">", entry),
            LineKind::machine);
  EXPECT_FALSE(entry.is_device) << "each system line sets all three";
  EXPECT_FALSE(entry.is_bios);
  EXPECT_TRUE(entry.is_mechanical);
  ASSERT_EQ(read_listing_line("<game name=\"neogeo\" isbios=\"yes\">", entry), LineKind::machine);
  EXPECT_TRUE(entry.is_bios);
  ASSERT_EQ(read_listing_line("<rom name=\"a\" size=\"1\" status=\"nodump\"/>", entry),
            LineKind::rom_without_merge);
  EXPECT_EQ(entry.rom_status, "nodump");
  EXPECT_TRUE(never_dumped(entry));
  // A ROM line without a status must empty the field. If "nodump" stayed, each ROM after a never
  // dumped one would be taken for never dumped too.
  ASSERT_EQ(read_listing_line("<rom name=\"a\" size=\"1\" crc=\"00000001\"/>", entry),
            LineKind::rom_without_merge);
  EXPECT_EQ(entry.rom_status, "");
  EXPECT_FALSE(never_dumped(entry));
}

}  // namespace
}  // namespace mess2rc

namespace mess2rc {
namespace {

// What the XML data file takes beyond a RomCenter 2 row: a system's year,
// maker and end, whether it is a "game", a ROM's SHA-1, and its disks.
TEST(ReadListingLine, ReadsWhatTheXmlDataFileTakes) {
  // Carried through all the lines below, as the pass would do, so values from lines of different
  // kinds add up in one entry.
  ListingEntry entry;
  EXPECT_EQ(read_listing_line("\t\t<year>1996</year>", entry), LineKind::year);
  EXPECT_EQ(entry.year, "1996");
  EXPECT_EQ(read_listing_line("<manufacturer>Nazca &amp; SNK</manufacturer>", entry),
            LineKind::manufacturer);
  EXPECT_EQ(entry.manufacturer, "Nazca &amp; SNK") << "kept as the listing escapes it";
  EXPECT_EQ(read_listing_line("<rom name=\"a\" size=\"1\" crc=\"2\" sha1=\"ab\"/>", entry),
            LineKind::rom_without_merge);
  EXPECT_EQ(entry.rom_sha1, "ab");
  // Disk values have fields of their own, apart from the ROM's, and are found by name like them:
  // merge stands before sha1 here.
  EXPECT_EQ(read_listing_line("\t\t<disk name=\"hd\" merge=\"m\" sha1=\"cd\" status=\"baddump\" "
                              "region=\"ide\"/>",
                              entry),
            LineKind::disk);
  EXPECT_EQ(entry.disk_name, "hd");
  EXPECT_EQ(entry.disk_merge, "m");
  EXPECT_EQ(entry.disk_sha1, "cd");
  EXPECT_EQ(entry.disk_status, "baddump");
  // Either closing tag ends a system, whichever element the listing uses.
  EXPECT_EQ(read_listing_line("\t</machine>", entry), LineKind::machine_end);
  EXPECT_EQ(read_listing_line("</game>", entry), LineKind::machine_end);
  // is_game follows the element's name and is set anew by each system line: true after <game>,
  // then false again after <machine>.
  ASSERT_EQ(read_listing_line("<game name=\"coco\">", entry), LineKind::machine);
  EXPECT_TRUE(entry.is_game);
  ASSERT_EQ(read_listing_line("<machine name=\"coco\">", entry), LineKind::machine);
  EXPECT_FALSE(entry.is_game);
  // This takes a value straight from a tag without an entry, and blanks and brackets inside the
  // quotes belong to the value.
  EXPECT_EQ(attribute_value("<mame build=\"0.251 (unknown)\" debug=\"no\">", "build"),
            "0.251 (unknown)");
}

}  // namespace
}  // namespace mess2rc
