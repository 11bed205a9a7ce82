// Older listings through the whole pass with clone and BIOS links, and with
// their text written as Windows-1252.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/printable.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

std::string fixture(const std::string& name) {
  return std::string(MESS2RC_CONVERSION_DATA) + std::string(path_separator) + name;
}

// The expected game rows, written with '|' for the separator byte.
std::string rows(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    for (const char c : line) out += c == '|' ? field_separator : c;
    out += "\r\n";
  }
  return out;
}

struct Converted {
  ConversionResult result;
  std::string rows;
};

Converted convert(const std::string& listing, bool links, TextEncoding text) {
  testing::ScratchDir dir;
  testing::RecordingView view;
  Converted c;
  ConversionOptions options;
  options.listing = fixture(listing);
  options.output = dir.file("out.dat");
  options.links = links;
  options.text = text;
  c.result = convert_listing(view, options);
  c.rows = testing::read_bytes(options.output).substr(data_file_header().size());
  return c;
}

// MESS of 2004 names its systems <game>: a clone names its parent, and a
// clone whose parent has no ROM (a cartridge-only system) still names it.
TEST(LinksAndText, MessListingOfGameLines) {
  const Converted linked = convert("mess-0.88.xml", true, TextEncoding::as_listed);
  EXPECT_EQ(linked.rows,
            rows({
                "|nes|Nintendo Entertainment System (NTSC)|nes|Nintendo Entertainment System "
                "(NTSC)|nespal.pal|2d1b3b3a|192|||",
                "|nes|Famicom|famicom|Famicom|nespal.pal|2d1b3b3a|192|nes|nespal.pal|",
                "|nes|Famicom|famicom|Famicom|disksys.rom|5e607dcf|8192|nes||",
                "|a2600|Atari 2600 (PAL)|a2600p|Atari 2600 (PAL)|pal.bin||16|||",
                "|coco|Color Computer|coco|Color Computer|bas10.rom|00b50aaa|8192|||",
                "|coco|Color Computer 2|coco2|Color Computer 2|bas12.rom|54368805|8192|coco||",
                "|coco|Color Computer 2|coco2|Color Computer 2|extbas11.rom|a82a6254|8192|coco||",
            }));
  EXPECT_EQ(linked.result.rows_written, 7);

  // Without links each system stands alone, under its own name.
  const Converted plain = convert("mess-0.88.xml", false, TextEncoding::as_listed);
  const std::vector<std::string> plain_rows =
      testing::game_rows(std::string(data_file_header()) + plain.rows);
  ASSERT_EQ(plain_rows.size(), 7u);
  EXPECT_EQ(plain_rows[1] + "\r\n",
            rows({"|famicom|Famicom|famicom|Famicom|nespal.pal|2d1b3b3a|192|Famicom|nespal.pal|"}));
}

// MAME of 2010: clones and a BIOS system, with its text as listed and then as
// Windows-1252.
TEST(LinksAndText, MameListingWithBiosAndText) {
  const std::vector<std::string_view> common = {
      "|puckman|PuckMan (Japan set 1, Probably Bootleg)|puckman|PuckMan (Japan set 1, Probably "
      "Bootleg)|namcopac.6e|fee263b3|4096|||",
      "|puckman|PuckMan (Japan set 1, Probably Bootleg)|puckman|PuckMan (Japan set 1, Probably "
      "Bootleg)|82s123.7f|2fc650bd|32|||",
      "|puckman|Pac-Man (Midway)|pacman|Pac-Man (Midway)|pacman.6e|c1e6ab10|4096|puckman||",
      "|puckman|Pac-Man (Midway)|pacman|Pac-Man (Midway)|82s123.7f|2fc650bd|32|puckman|82s123.7f|",
      "|neogeo|Neo-Geo|neogeo|Neo-Geo|sp-s2.sp1|9036d879|131072|||",
      "|neogeo|Neo-Geo|neogeo|Neo-Geo|vs-bios.rom|f0e8f27d|131072|||",
      "|neogeo|Neo-Geo|neogeo|Neo-Geo|sfix.sfix|c2ea0cfd|131072|||",
      "|mslug|Metal Slug - Super Vehicle-001|mslug|Metal Slug - Super "
      "Vehicle-001|sp-s2.sp1|9036d879|131072|neogeo|sp-s2.sp1|",
      "|mslug|Metal Slug - Super Vehicle-001|mslug|Metal Slug - Super "
      "Vehicle-001|201-p1.p1|08d8daa5|2097152|neogeo||",
  };
  const auto with = [&](std::initializer_list<std::string_view> last) {
    std::string all;
    for (std::string_view row : common) all += rows({row});
    return all + rows(last);
  };

  const Converted linked = convert("mame-0.139.xml", true, TextEncoding::as_listed);
  EXPECT_EQ(
      linked.rows,
      with({"|cookbib|Cookie &amp; Bibi|cookbib|Cookie &amp; Bibi|u52.bin|65134893|262144|||",
            "|cookbib|Cookie &amp; Bibi 2 &#8212; Attach&#xE9; &#x2603;&#172;|cookbib2|Cookie "
            "&amp; Bibi 2 &#8212; Attach&#xE9; &#x2603;&#172;|caf\xC3\xA9.bin|2df2a367|262144|"
            "cookbib||"}));
  EXPECT_TRUE(linked.result.split_rows == 0);
  EXPECT_EQ(linked.result.lossy_values, 0);

  // The snowman, which Windows-1252 lacks, and the reference to the not sign,
  // which would be the separator byte, are written as '?': one value lost
  // characters, and no row is cut.
  const Converted both = convert("mame-0.139.xml", true, TextEncoding::windows_1252);
  EXPECT_EQ(both.rows,
            with({"|cookbib|Cookie & Bibi|cookbib|Cookie & Bibi|u52.bin|65134893|262144|||",
                  "|cookbib|Cookie & Bibi 2 \x97 Attach\xE9 ??|cookbib2|Cookie & Bibi 2 "
                  "\x97 Attach\xE9 ??|caf\xE9.bin|2df2a367|262144|cookbib||"}));
  EXPECT_TRUE(both.result.split_rows == 0);
  EXPECT_EQ(both.result.lossy_values, 1);
  EXPECT_EQ(both.result.first_lossy_line, 68);
}

// What a terminal, a message box or the changes window would act on, or
// show in another order, is written out; other text stands as it is.
TEST(Printable, EscapesWhatWouldMoveOrTurnText) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain ASCII, Жора, 漢字, 🎮", "plain ASCII, Жора, 漢字, 🎮"},
      {"a\nb\tc\x1b[2J", "a\\x0ab\\x09c\\x1b[2J"},
      {"\x7f and \xc2\x85 (NEL)", "\\x7f and \\u0085 (NEL)"},
      {"bad \xff byte, cut \xe2\x82", "bad \\xff byte, cut \\xe2\\x82"},
      {"a2600\u202etxt.dat", "a2600\\u202etxt.dat"},
      {"\u2066isolate\u2069 \u200fmark \u061c", "\\u2066isolate\\u2069 \\u200fmark \\u061c"},
      {"\u2028 and \u20ac stay", "\u2028 and \u20ac stay"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace mess2rc
