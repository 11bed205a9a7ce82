/*
 * Feeds small made-up listings to ListingEnd and checks the reason it gives for calling one
 * incomplete. Each case is written to a scratch file, read back through InputFile and LineSource,
 * and passed on line by line together with the flag for a line cut short; an empty reason stands
 * for a complete listing. One table varies the block size, to show that the verdict does not hang
 * on where a read ends, and the other holds lines longer than listing_line_limit. The last test
 * fixes the wording built from a path and a reason.
 */
#include "conversion/listing_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "conversion/line_source.h"
#include "support/test_support.h"

namespace mess2rc {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::write_bytes;

// What the pass's check says about a file, fed as the pass reads it (with
// blocks small enough that every line end falls across one somewhere).
std::string reason_fed_line_by_line(const std::string& path, std::size_t block_size) {
  InputFile input(path);
  LineSource lines(input, block_size);
  ListingEnd end;
  std::string_view line;
  while (lines.next(line)) end.feed(line, lines.cut_short());
  // The two answers must agree on every run, so the tables need to state the reason alone.
  EXPECT_EQ(end.complete(), end.reason().empty());
  return end.reason();
}

// The name mame stands three times in these declarations, yet none is a start tag: fed alone, this
// text must give "it has no root element".
const std::string doctype =
    "<?xml version=\"1.0\"?>\r\n"
    "<!DOCTYPE mame [\r\n"
    "<!ELEMENT mame (machine+)>\r\n"
    "\t<!ATTLIST mame build CDATA #IMPLIED>\r\n"
    "]>\r\n";

// The end tag counts when it has a line to itself after the root's line, with blanks allowed
// around it, so <mame></mame> on one line is still unfinished. After it, blanks and line ends may
// follow, but a form feed is already text. The name comes from the listing itself: a file holding
// just "<ma" is said to end before </ma>.
TEST(ListingEnd, TellsWhyAListingIsIncomplete) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // empty: complete
  } cases[] = {
      {"a whole listing",
       doctype + "<mame build=\"1\">\r\n<machine name=\"a\">\r\n</machine>\r\n</mame>\r\n", ""},
      {"no final line end", "<mame>\n</mame>", ""},
      {"lone CR line ends", "<mame>\r</mame>\r", ""},
      {"blanks around the end tag and blank lines after it",
       "<mame>\n \t</mame \t>\t \n\n \t\n\r\n", ""},
      {"names with _ and :", "<_a:b-1.c>\n</_a:b-1.c>\n", ""},
      {"a comment before the root, even one holding a tag",
       "<!-- <fake> -->\n<!--\n<fake2>\n-->\n<?pi <fake3>?>\n<mame>\n</mame>\n", ""},
      {"empty", "", "it is empty"},
      {"only line ends", "\n\r\n\r", "it holds only blanks and line ends"},
      {"only blanks", "  \t\n\t", "it holds only blanks and line ends"},
      {"only the declaration and a DOCTYPE", doctype, "it has no root element"},
      {"a start tag needs a letter, _ or :", "<1a>\n</1a>\n", "it has no root element"},
      {"an end tag but no start tag", "</mame>\n", "it has no root element"},
      {"an unclosed comment hides the rest", "<!-- \n<mame>\n</mame>\n", "it has no root element"},
      {"cut inside an element", doctype + "<mame>\n<machine name=\"a\">\n",
       "it ends before </mame>"},
      {"cut inside the end tag", "<mame>\n</mam", "it ends before </mame>"},
      {"cut inside the root's start tag", "<ma", "it ends before </ma>"},
      {"another element's end tag", "<mame>\n</machine>\n", "it ends before </mame>"},
      {"a longer name", "<mame>\n</mamex>\n", "it ends before </mame>"},
      {"text after the end tag on its line", "<mame>\n</mame> x\n", "it ends before </mame>"},
      {"root and end on one line", "<mame></mame>\n", "it ends before </mame>"},
      {"a self-closed root", "<mame/>\n", "it ends before </mame>"},
      {"an element after the end tag", "<mame>\n</mame>\n<mame/>\n",
       "text follows its end tag </mame>"},
      {"a form feed after the end tag", "<mame>\n</mame>\n\f\n",
       "text follows its end tag </mame>"},
      {"two listings", "<mame>\n</mame>\n<mame>\n</mame>\n", "text follows its end tag </mame>"},
  };
  ScratchDir dir;
  const std::string path = dir.file("listing.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(path, c.bytes);
    // With one byte to a block, the CR and LF of each pair arrive in separate reads; with three,
    // tags and pairs are split at shifting places.
    for (std::size_t block : {std::size_t{1}, std::size_t{3}, listing_block_size})
      EXPECT_EQ(reason_fed_line_by_line(path, block), c.reason) << "block size " << block;
  }
}

// A line past the line limit reaches the pass cut short: its kept start must
// not pass for the end tag, and a cut before the root hides where it starts.
TEST(ListingEnd, LinesCutShortAreNeverTheEndTag) {
  // Sixteen more than the limit, so a line holding this run is cut whatever else is on it. The
  // reasons below spell the limit as 4 MiB, and a new limit would touch them too.
  const std::string blanks(listing_line_limit + 16, ' ');
  // In the first case the kept part is </mame> and blanks, which looks just like a good end tag;
  // the cut_short() flag alone tells them apart. A long line inside the root does no harm, because
  // the end tag still comes whole on a later line.
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"junk beyond the cut on the end tag's line", "<mame>\n</mame>" + blanks + "junk\n",
       "it ends before </mame>"},
      {"an end tag after megabytes of blanks", "<mame>\n" + blanks + "</mame>\n",
       "it ends before </mame>"},
      {"a root beyond the cut", "<!--" + blanks + "-->  <mame>\n</mame>\n",
       "a line before its root element is longer than 4 MiB"},
      {"a long line inside the root", "<mame>\n<x a=\"" + blanks + "\"/>\n</mame>\n", ""},
      {"junk after the end tag beyond megabytes of blanks", "<mame>\n</mame>\n" + blanks + "junk\n",
       "text follows its end tag </mame>"},
      {"a root after megabytes of blanks", blanks + "\n<mame>\n</mame>\n",
       "a line before its root element is longer than 4 MiB"},
  };
  ScratchDir dir;
  const std::string path = dir.file("listing.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(path, c.bytes);
    EXPECT_EQ(reason_fed_line_by_line(path, listing_block_size), c.reason);
  }
}

TEST(ListingEnd, TheMessageNamesTheListingAndTheReason) {
  // The reason goes into the brackets as it stands, which is why reasons are worded to read on
  // after "is incomplete".
  EXPECT_THAT(incomplete_listing_message("a.xml", "it is empty"),
              "the listing a.xml is incomplete (it is empty): the data file was not changed");
}

}  // namespace
}  // namespace mess2rc
