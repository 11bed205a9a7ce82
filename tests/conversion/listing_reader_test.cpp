#include "conversion/listing_reader.h"

#include <gtest/gtest.h>

namespace mess2rc {
namespace {

TEST(LineTag, TakesFourCharactersAfterTheFirstAngleBracket) {
  struct Case {
    std::string_view line, tag;
  } cases[] = {
      {"<machine name=\"a\">", "mach"},
      {"    <rom name=\"a\"/>", "rom "},
      {"\t\t<rom name=\"a\"/>", "rom "},
      {"  <desc>x</desc>  ", "desc"},
      {"abcdef", "abcd"},       // no "<": the line's own first four
      {"ab", "ab"},             // shorter than four
      {"  <ro  ", "ro"},        // trailing spaces go before the four are taken
      {"x<rom", "rom"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(line_tag(c.line), c.tag) << "line: " << c.line;
}

TEST(QuotedValue, PairsQuotesInOrder) {
  const std::string_view line = R"(<a x="one" y="" z="three">)";
  EXPECT_EQ(quoted_value(line, 1), "one");
  EXPECT_EQ(quoted_value(line, 2), "");
  EXPECT_EQ(quoted_value(line, 3), "three");
  EXPECT_EQ(quoted_value(line, 4), "");
  EXPECT_EQ(quoted_value(R"(<a x="unclosed)", 1), "");
}

struct ReadCase {
  const char* what;
  std::string_view line;
  LineKind kind;
  ListingEntry after;  // starting from `before` below
};

const ListingEntry before{"sys", "Sys Desc", "old.bin", "10", "deadbeef", "oldmerge"};

TEST(ReadListingLine, ClassifiesAndUpdatesTheEntry) {
  const ReadCase cases[] = {
      {"machine line with three attributes", R"(	<machine name="abc" sourcefile="abc.c" cloneof="x">)",
       LineKind::machine, {"abc", "Sys Desc", "old.bin", "10", "deadbeef", "oldmerge"}},
      {"machine line without quotes", "<machine>", LineKind::machine,
       {"", "Sys Desc", "old.bin", "10", "deadbeef", "oldmerge"}},
      {"description", "\t\t<description>Abc &amp; Co</description>", LineKind::description,
       {"sys", "Abc &amp; Co", "old.bin", "10", "deadbeef", "oldmerge"}},
      {"empty description", "<description></description>", LineKind::description,
       {"sys", "", "old.bin", "10", "deadbeef", "oldmerge"}},
      {"description without >", "<desc", LineKind::description,
       {"sys", "", "old.bin", "10", "deadbeef", "oldmerge"}},
      {"description with no < after >", "<description>open ended", LineKind::description,
       {"sys", "open ended", "old.bin", "10", "deadbeef", "oldmerge"}},
      {"rom without merge, three more attributes",
       R"(<rom name="a.bin" size="1024" crc="0f1e2d3c" sha1="ab" region="r" offset="0"/>)",
       LineKind::rom_without_merge, {"sys", "Sys Desc", "a.bin", "1024", "0f1e2d3c", "oldmerge"}},
      {"rom with merge, three more attributes",
       R"(<rom name="a.bin" merge="b.bin" size="1024" crc="0f1e2d3c" sha1="ab" region="r" offset="0"/>)",
       LineKind::rom_with_merge, {"sys", "Sys Desc", "a.bin", "1024", "0f1e2d3c", "b.bin"}},
      {"rom without crc", R"(<rom name="a.bin" size="16" status="nodump"/>)",
       LineKind::rom_without_merge, {"sys", "Sys Desc", "a.bin", "16", "", "oldmerge"}},
      {"file name holding the word merge is not a merge line",
       R"(<rom name="MeRgE.bin" size="16" crc="12345678"/>)", LineKind::rom_without_merge,
       {"sys", "Sys Desc", "MeRgE.bin", "16", "12345678", "oldmerge"}},
      {"bios attribute before the size",
       R"(<rom name="b.rom" bios="v1" size="8192" crc="aabbccdd" sha1="00"/>)",
       LineKind::rom_without_merge, {"sys", "Sys Desc", "b.rom", "8192", "aabbccdd", "oldmerge"}},
      {"blanks around =, and the first of a repeated name counts",
       "<rom name = \"x\"\tsize=\t\"2\" crc=\"c\" name=\"y\"/>", LineKind::rom_without_merge,
       {"sys", "Sys Desc", "x", "2", "c", "oldmerge"}},
      {"scan stops at the first non-attribute, keeping what it read",
       R"(<rom name="x" size="2" junk crc="c"/>)", LineKind::rom_without_merge,
       {"sys", "Sys Desc", "x", "2", "", "oldmerge"}},
      {"names compare with case", R"(<rom NAME="x" Size="2" crc="c"/>)",
       LineKind::rom_without_merge, {"sys", "Sys Desc", "", "", "c", "oldmerge"}},
      {"values are copied byte for byte", "<rom name=\" a&lt;b \xE9\xAC \" size=\"1\"/>",
       LineKind::rom_without_merge, {"sys", "Sys Desc", " a&lt;b \xE9\xAC ", "1", "", "oldmerge"}},
  };
  for (const ReadCase& c : cases) {
    ListingEntry entry = before;
    EXPECT_EQ(read_listing_line(c.line, entry), c.kind) << c.what;
    EXPECT_EQ(entry.machine_name, c.after.machine_name) << c.what;
    EXPECT_EQ(entry.description, c.after.description) << c.what;
    EXPECT_EQ(entry.rom_name, c.after.rom_name) << c.what;
    EXPECT_EQ(entry.rom_size, c.after.rom_size) << c.what;
    EXPECT_EQ(entry.rom_crc, c.after.rom_crc) << c.what;
    EXPECT_EQ(entry.merge_name, c.after.merge_name) << c.what;
  }
}

TEST(ReadListingLine, IgnoredLinesLeaveTheEntryAlone) {
  const std::string_view lines[] = {
      "<!DOCTYPE mame [",  "</machine>", "<Description>X</Description>",
      "<romset>",          "<rom>",      "",
      "<?xml version=\"1.0\"?>", "\t<device_ref name=\"z80\"/>", "   ",
  };
  for (std::string_view line : lines) {
    ListingEntry entry = before;
    EXPECT_EQ(read_listing_line(line, entry), LineKind::ignored) << line;
    EXPECT_EQ(entry.machine_name, before.machine_name) << line;
    EXPECT_EQ(entry.description, before.description) << line;
    EXPECT_EQ(entry.rom_name, before.rom_name) << line;
  }
}

TEST(ReadListingLine, TabsAndSpacesIndentAlike) {
  for (std::string_view indent : {"", "  ", "\t", "\t \t"}) {
    ListingEntry entry;
    const std::string line = std::string(indent) + R"(<rom name="a" size="1" crc="2"/>)";
    EXPECT_EQ(read_listing_line(line, entry), LineKind::rom_without_merge) << "[" << indent << "]";
    EXPECT_EQ(entry.rom_name, "a");
  }
}

}  // namespace
}  // namespace mess2rc
